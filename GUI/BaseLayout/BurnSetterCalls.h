// The burn-process setters a layout window's burn start calls, behind one small interface so that a
// test can record them; the engine's setters answer by default.
#pragma once

#include <cstdint>
#include <string>

#include "engine/burn/BurnProcess.h"
#include "engine/burn/cdtext/AudioCDText.h"
#include "engine/device/DeviceConnection.h"

struct FS_List;

namespace tvx::gui {

class BurnSetterCalls {
  public:
    virtual ~BurnSetterCalls() = default;
    virtual void SetDstDevice(std::uint32_t ref, std::uint32_t device) { BP_SetDstDevice(ref, device); }
    virtual void SetDataTree(std::uint32_t ref, FS_Tree* tree) { BP_SetDataTree(ref, tree); }
    virtual void SetSimulate(std::uint32_t ref, bool on) { BP_SetSimulate(ref, on); }
    virtual void SetDstImageFilePath(std::uint32_t ref, const char* path) {
        BP_SetDstImageFilePath(ref, path);
    }
    virtual void SetCloseDisc(std::uint32_t ref, bool on) { BP_SetCloseDisc(ref, on); }
    virtual void SetWriteSpeed(std::uint32_t ref, std::uint32_t speed) { BP_SetWriteSpeed(ref, speed); }
    virtual void SetDataDiscFormat(std::uint32_t ref, std::uint32_t format) {
        BP_SetDataDiscFormat(ref, format);
    }
    virtual void SetExpectCacheSize(std::uint32_t ref, std::uint32_t kb) { BP_SetExpectCacheSize(ref, kb); }
    virtual void SetThreadCreatorCallback(std::uint32_t ref, BP_ThreadCreatorProc creator) {
        BP_SetThreadCreatorCallback(ref, creator);
    }
    virtual void SetISO9660_XA(std::uint32_t ref, bool on) { BP_SetISO9660_XA(ref, on); }
    virtual void SetISO9660_Identifiers(std::uint32_t ref, const ISO9660Identifiers& ids) {
        BP_SetISO9660_Identifiers(ref, ids.volumeSet.c_str(), ids.system.c_str(), ids.publisher.c_str(),
                                  ids.dataPreparer.c_str());
    }
    virtual void SetISO9660_AppendAppleExt(std::uint32_t ref, bool on) {
        BP_SetISO9660_AppendAppleExt(ref, on);
    }
    virtual void SetSAO(std::uint32_t ref, bool on) { BP_SetSAO(ref, on); }
    virtual void SetBurnProof(std::uint32_t ref, bool on) { BP_SetBurnProof(ref, on); }
    // The audio-bearing discs' list and CD-Text.
    virtual void SetAudioList(std::uint32_t ref, FS_List* list) { BP_SetAudioList(ref, list); }
    virtual void SetDiscAudio_CDText(std::uint32_t ref, const AudioCDText* text) {
        BP_SetDiscAudio_CDText(ref, text);
    }
    virtual void SetEncodeCDText(std::uint32_t ref, bool on) { BP_SetEncodeCDText(ref, on); }
    // The disc copy's source.
    virtual void SetSrcDevice(std::uint32_t ref, std::uint32_t device) { BP_SetSrcDevice(ref, device); }
    virtual void SetSrcImageFilePath(std::uint32_t ref, const char* path) {
        BP_SetSrcImageFilePath(ref, path);
    }
    virtual void SetEjectSrcAfterFinishRead(std::uint32_t ref, bool on) {
        BP_SetEjectSrcAfterFinishRead(ref, on);
    }
};

// The simulate switch and where the burn goes: a test write is never asked of the image writer, and
// a drive's disc is closed when the close method asks for it.
inline void applyBurnTarget(BurnSetterCalls& calls, std::uint32_t ref, DC_DeviceRef writer, bool simulate,
                            const std::string& imagePath, int closeDiscMethod) {
    calls.SetSimulate(ref, simulate);
    if (writer == kDC_ImageDeviceRef) {
        calls.SetDstImageFilePath(ref, imagePath.c_str());
        calls.SetSimulate(ref, false);
    } else if (closeDiscMethod == 1) {
        calls.SetCloseDisc(ref, true);
    }
}

// The burn type of a layout kind for a writer: to an image file or to a drive.
inline std::uint32_t burnTypeFor(std::uint32_t kind, DC_DeviceRef writer) {
    return kind | (writer == kDC_ImageDeviceRef ? kBP_RouteToImage : kBP_RouteToDrive);
}

// The setters every window's burn start goes through: the engine's unless a test puts a recorder in
// front of them (nullptr: the engine's again).
void setBurnSetterCalls(BurnSetterCalls* calls);
BurnSetterCalls& burnSetterCalls();

}  // namespace tvx::gui

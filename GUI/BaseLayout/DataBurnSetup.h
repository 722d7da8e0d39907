// The burn-process settings of a data layout's burn, in the order the window gives them. The calls
// go through a small interface so that a test can record them; the engine's setters answer by
// default.
#pragma once

#include <cstdint>
#include <string>

#include "engine/burn/BurnProcess.h"
#include "engine/device/DeviceConnection.h"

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
    virtual void SetISO9660_AppendAppleExt(std::uint32_t ref, bool on) {
        BP_SetISO9660_AppendAppleExt(ref, on);
    }
    virtual void SetSAO(std::uint32_t ref, bool on) { BP_SetSAO(ref, on); }
    virtual void SetBurnProof(std::uint32_t ref, bool on) { BP_SetBurnProof(ref, on); }
    // The disc copy's source.
    virtual void SetSrcDevice(std::uint32_t ref, std::uint32_t device) { BP_SetSrcDevice(ref, device); }
    virtual void SetSrcImageFilePath(std::uint32_t ref, const char* path) {
        BP_SetSrcImageFilePath(ref, path);
    }
    virtual void SetEjectSrcAfterFinishRead(std::uint32_t ref, bool on) {
        BP_SetEjectSrcAfterFinishRead(ref, on);
    }
};

// What a data layout window burns with.
struct DataBurnSettings {
    DC_DeviceRef writer = 0;  // kDC_ImageDeviceRef: an image file
    FS_Tree* tree = nullptr;
    bool simulate = false;
    std::string imagePath;
    int closeDiscMethod = 0;  // 1: close the disc after the burn
    std::uint32_t speed = 0;
    std::uint32_t format = 2;
    std::uint32_t cacheKB = 0;
    bool xa = false;
    bool appleExt = true;
    bool sao = false;
    bool burnProof = false;
    BP_ThreadCreatorProc threadCreator = nullptr;
};

// 0x101 to an image file, 0x201 to a drive.
std::uint32_t dataBurnType(DC_DeviceRef writer);

// The setters in the window's order. An image file is never a test write (the later call wins);
// a drive's disc is closed only when asked, the engine's default leaving it open.
void applyDataBurnSettings(BurnSetterCalls& calls, std::uint32_t ref, const DataBurnSettings& s);

}  // namespace tvx::gui

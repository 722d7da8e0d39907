// The burn-process settings of the audio-bearing layouts (audio CD, mixed mode, CD Extra), in the
// order each window gives them. The calls go through the data layouts' recorder interface, grown by
// the three audio setters, so a test can record them.
#pragma once

#include <cstdint>

#include "GUI/DataLayout/DataBurnSetup.h"
#include "engine/burn/cdtext/AudioCDText.h"

struct FS_List;

namespace tvx::gui {

class AudioBurnSetterCalls : public BurnSetterCalls {
  public:
    virtual void SetAudioList(std::uint32_t ref, FS_List* list) { BP_SetAudioList(ref, list); }
    virtual void SetDiscAudio_CDText(std::uint32_t ref, const AudioCDText* text) {
        BP_SetDiscAudio_CDText(ref, text);
    }
    virtual void SetEncodeCDText(std::uint32_t ref, bool on) { BP_SetEncodeCDText(ref, on); }
};

// What an audio-bearing window burns with: the data settings (tree, format, XA unused by an audio
// CD) and the list with the disc's CD-Text.
struct AudioBurnSettings : DataBurnSettings {
    std::uint32_t kind = kBP_KindAudio;  // kBP_KindAudio, kBP_KindMixed or kBP_KindExtra
    FS_List* list = nullptr;
    const AudioCDText* discText = nullptr;
    bool encodeCDText = false;
};

// The burn type of a kind to a destination: 0x1NN to an image file, 0x2NN to a drive.
std::uint32_t audioBurnType(std::uint32_t kind, DC_DeviceRef writer);

// The setters in the order of `s.kind`'s window. An image file is never a test write; a drive's
// disc is closed only when asked. The Apple extension is never set: the engine's default holds.
void applyAudioBurnSettings(AudioBurnSetterCalls& calls, std::uint32_t ref, const AudioBurnSettings& s);

}  // namespace tvx::gui

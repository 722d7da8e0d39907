// The burn-process settings of the audio-bearing layouts (audio CD, mixed mode, CD Extra), in the
// order each window gives them, through the setters' interface (BurnSetterCalls).
#pragma once

#include <cstdint>

#include "GUI/BaseLayout/DataBurnSetup.h"
#include "engine/burn/cdtext/AudioCDText.h"

namespace tvx::gui {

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
void applyAudioBurnSettings(BurnSetterCalls& calls, std::uint32_t ref, const AudioBurnSettings& s);

}  // namespace tvx::gui

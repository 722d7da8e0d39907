// The user data of every node of an audio track list: plain malloc'd bytes that the layout
// window writes and the burn planning and the CD-Text builder read.
#pragma once

#include <cstdint>

#include "engine/burn/cdtext/AudioCDText.h"

struct AudioTrackUserData {
    AudioCDText cdText;        // first: the CD-Text builder reads only this
    std::uint32_t frameCount;  // length in 44.1 kHz frames (the reader's CD mode)
    std::uint32_t bBusy;       // the track is still being copied to disk
    std::uint32_t iconIndex;   // the list's small icon; never read by the engine
};

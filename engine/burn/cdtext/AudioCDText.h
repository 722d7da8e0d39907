// The five CD-Text strings of the disc or of one audio track, as the layout windows store them and
// the CD-Text builder reads them.
#pragma once

#include <cstddef>

inline constexpr std::size_t kAudioCDTextFieldSize = 160;

// Each field is a NUL-terminated UTF-8 text of at most 159 bytes; a field is empty when its first
// byte is 0. The order matches the CD-Text pack types 0x80 to 0x84.
struct AudioCDText {
    char cdTextTitle[kAudioCDTextFieldSize];
    char cdTextPerformer[kAudioCDTextFieldSize];
    char cdTextSongwriter[kAudioCDTextFieldSize];
    char cdTextComposer[kAudioCDTextFieldSize];
    char cdTextArranger[kAudioCDTextFieldSize];
};
static_assert(sizeof(AudioCDText) == 5 * kAudioCDTextFieldSize, "five packed 160-byte fields");

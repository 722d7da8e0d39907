// Texts of the data layouts (frame counts as times, dates) and the
// combined totals of a layout holding both a data tree and an audio list.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tvx::gui {

// The size text of the windows (SizeTexts.h); `blank` puts a blank before the unit, as the
// outlines and the totals of the layouts do.
std::string bytesToString(std::uint64_t bytes, bool blank = true);

// A length in 44.1 kHz frames as minutes and two-digit seconds ("75:00"; no hours).
std::string frameToTime(std::uint64_t frames);

inline constexpr std::int64_t kDataBytesPerSecond = 153600;  // 75 blocks of 2048 bytes
inline constexpr std::int64_t kAudioFramesPerSecond = 44100;

// A CD Extra's total as audio frames: the data counted in whole seconds.
inline std::int64_t combinedFrames(std::int64_t dataBytes, std::int64_t audioFrames) {
    return dataBytes / kDataBytesPerSecond * kAudioFramesPerSecond + audioFrames;
}
// A mixed-mode disc's total as bytes: the audio counted in whole seconds.
inline std::int64_t combinedBytes(std::int64_t dataBytes, std::int64_t audioFrames) {
    return audioFrames / kAudioFramesPerSecond * kDataBytesPerSecond + dataBytes;
}

// A calendar time by `format` in the C locale, whatever the user's locale ("%a %b %e %H:%M:%S
// %Y\n" gives the C library's asctime form).
std::string timeText(const std::tm& time, const char* format);

}  // namespace tvx::gui

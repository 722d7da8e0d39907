// Floating-point samples to integer PCM, the way sox converts them: full scale is 1.0, values are
// rounded to the nearest step, and anything past full scale clips to the largest sample of its
// sign (never wraps). NaN, which a damaged float file can hold, is silence.
#pragma once

#include <cmath>
#include <cstdint>

namespace tvx::audio {

inline std::int16_t floatToPcm16(float v) {
    const float s = v * 32768.0f;
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    if (std::isnan(s)) return 0;
    return std::int16_t(std::lrintf(s));
}

// Left-aligned 32-bit, as the decoder's integer reads deliver them.
inline std::int32_t floatToPcm32(float v) {
    const double s = double(v) * 2147483648.0;
    if (s >= 2147483647.0) return 2147483647;
    if (s <= -2147483648.0) return -2147483647 - 1;
    if (std::isnan(s)) return 0;
    return std::int32_t(std::llrint(s));
}

}  // namespace tvx::audio

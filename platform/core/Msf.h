// Minutes, seconds and frames: the CD's time addresses (75 frames a second) and the MMC mapping
// between them and logical block addresses, in one place for the engine, the drives and the tools.
#pragma once

#include <cstdint>

namespace tvx::msf {

inline constexpr std::int64_t kFramesPerSecond = 75;
inline constexpr std::int64_t kFramesPerMinute = 60 * kFramesPerSecond;  // 4500
// LBA 0 lies at 00:02:00 (MMC, the MSF address format).
inline constexpr std::int64_t kLbaZeroFrames = 2 * kFramesPerSecond;  // 150
// The lead-in is addressed from 90:00:00 on and stands for LBAs -450150 + the frames (MMC).
inline constexpr std::uint8_t kLeadInMinute = 90;
inline constexpr std::int64_t kLeadInLbaBase = 100 * kFramesPerMinute + kLbaZeroFrames;  // 450150

// The blocks between the last track of a closed CD session and the first track of the next: the
// lead-out (6750 after the first session, 2250 after later ones), the next lead-in (4500) and the
// first track's pregap (150).
inline constexpr std::int64_t kSecondSessionGap = 11400;
inline constexpr std::int64_t kLaterSessionGap = 6900;

struct Msf {
    std::uint8_t m = 0, s = 0, f = 0;
};

// Frames of a time given as plain numbers (wide enough for any byte values, signed or not).
constexpr std::int64_t framesOf(std::int64_t m, std::int64_t s, std::int64_t f) {
    return m * kFramesPerMinute + s * kFramesPerSecond + f;
}

// A count of frames (at least 0) as minutes, seconds and frames, each kept to a byte.
constexpr Msf msfOfFrames(std::int64_t frames) {
    if (frames < 0) frames = 0;
    return {static_cast<std::uint8_t>(frames / kFramesPerMinute),
            static_cast<std::uint8_t>((frames / kFramesPerSecond) % 60),
            static_cast<std::uint8_t>(frames % kFramesPerSecond)};
}

// The MMC address of a logical block: LBA 0 at 00:02:00, addresses below -150 in the lead-in at
// 90:00:00 and above.
constexpr Msf lbaToMsf(std::int32_t lba) {
    return msfOfFrames(lba >= -kLbaZeroFrames ? lba + kLbaZeroFrames : lba + kLeadInLbaBase);
}

// The logical block of an MMC address (the inverse of lbaToMsf).
constexpr std::int32_t msfToLba(std::uint8_t m, std::uint8_t s, std::uint8_t f) {
    const std::int64_t frames = framesOf(m, s, f);
    return static_cast<std::int32_t>(m >= kLeadInMinute ? frames - kLeadInLbaBase : frames - kLbaZeroFrames);
}

static_assert(msfToLba(0, 2, 0) == 0 && lbaToMsf(-1).s == 1 && lbaToMsf(-151).m == 99);

}  // namespace tvx::msf

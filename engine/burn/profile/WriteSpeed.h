// A write speed as the windows choose it: a multiple of the medium's 1x. Drives take and report
// speeds in kB/s; the conversions here are the only ones, with 1x defined once for each medium
// (platform/device/Mmc.h), and so is the speed slider's scale.
#pragma once

#include <cstdint>

#include "platform/device/Mmc.h"

enum class BP_Medium : std::uint8_t { CD, DVD };

class WriteSpeed {
  public:
    constexpr WriteSpeed() = default;  // 1x
    constexpr explicit WriteSpeed(std::uint16_t factor) : factor_(factor) {}

    constexpr std::uint16_t factor() const { return factor_; }

    // What a drive is asked for, kept to 16 bits: rounded up, so that a drive choosing the fastest
    // speed it has at or below the request gets the whole multiple (16x of a CD asks 2823 kB/s).
    constexpr std::uint16_t kilobytesPerSecond(BP_Medium medium) const {
        const std::uint64_t bytes = std::uint64_t(factor_) * oneX(medium);
        const std::uint64_t kb = (bytes + 999) / 1000;
        return kb > 0xFFFF ? std::uint16_t(0xFFFF) : std::uint16_t(kb);
    }

    // The multiple a speed a drive reports stands for, to the nearest: drives round 1x of a CD
    // either way (2816 and 2823 kB/s are both 16x).
    static constexpr WriteSpeed ofKilobytesPerSecond(std::uint32_t kBps, BP_Medium medium) {
        const std::uint64_t x = (std::uint64_t(kBps) * 1000 + oneX(medium) / 2) / oneX(medium);
        return WriteSpeed(x > 0xFFFF ? std::uint16_t(0xFFFF) : std::uint16_t(x));
    }

    // The speed slider's positions and the drive database's speed sets share one scale: step 0
    // stands for 1x, step n for 2n x.
    static constexpr WriteSpeed ofStep(int step) {
        return WriteSpeed(step <= 0 ? 1 : std::uint16_t(2 * step));
    }
    constexpr int step() const { return factor_ / 2; }

    friend constexpr bool operator==(WriteSpeed, WriteSpeed) = default;

  private:
    static constexpr std::uint64_t oneX(BP_Medium medium) {
        return medium == BP_Medium::DVD ? tvx::mmc::speed::kDVDOneXBytesPerSecond
                                        : tvx::mmc::speed::kCDOneXBytesPerSecond;
    }

    std::uint16_t factor_ = 1;
};

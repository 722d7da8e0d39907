// What the two drive-track readers share: their track types and the rule for unreadable blocks.
// A read failure inside a track is answered with an error; only a request that lies within the
// last 152 blocks of the track (where a disc written track at once keeps its run-out, which many
// drives cannot read) is delivered as zeros, and a request that failed because it reached into
// them is first cut back to end before them.
#pragma once

#include <cstdint>

#include "platform/core/Status.h"

inline constexpr std::uint32_t kDeviceTrackZeroTail = 152;

// Track types of the drive readers: audio, mode 1 data, mode 2 data.
inline constexpr std::uint8_t kDeviceTrackAudio = 0;
inline constexpr std::uint8_t kDeviceTrackMode1 = 8;
inline constexpr std::uint8_t kDeviceTrackMode2 = 9;

// Reads up to `want` blocks of a track that has `remaining` blocks left. `read(n)` answers the
// blocks it read (> 0) or the failure's status (<= 0; 0 means "nothing arrived" and is answered
// as `failure`); `zero(n)` fills n blocks with zeros. *got receives the blocks delivered.
template <class Read, class Zero>
tvx::Status readWithZeroTail(std::uint32_t want, std::uint32_t remaining, std::uint32_t* got,
                             tvx::Status failure, Read read, Zero zero) {
    *got = 0;
    std::int64_t r = read(want);
    if (r > 0) {
        *got = std::uint32_t(r);
        return tvx::kNoErr;
    }
    if (remaining <= kDeviceTrackZeroTail) {
        zero(want);
        *got = want;
        return tvx::kNoErr;
    }
    if (want > remaining - kDeviceTrackZeroTail) {
        const std::uint32_t cut = remaining - kDeviceTrackZeroTail;
        r = read(cut);
        if (r > 0) {
            *got = std::uint32_t(r);
            return tvx::kNoErr;
        }
    }
    return r < 0 ? tvx::Status(r) : failure;
}

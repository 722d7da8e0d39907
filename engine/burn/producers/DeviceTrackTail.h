// What the two drive-track readers share: their track types and the rule for unreadable blocks.
// A read failure inside a track is answered with an error. Only a request that lies within the
// last 152 blocks of the track (where a disc written track at once keeps its run-out, which many
// drives cannot read) is tried again more slowly, block by block, and the blocks that still fail
// are delivered as zeros and counted; a request that failed because it reached into them is first
// cut back to end before them.
#pragma once

#include <cstdint>

#include "platform/core/Status.h"
#include "platform/device/Mmc.h"

inline constexpr std::uint32_t kDeviceTrackZeroTail = 152;

// The drive readers give their tracks' types as MMC data block types (tvx::mmc::block): kRaw for
// audio, kMode1, kMode2.

// Reads up to `want` blocks of a track that has `remaining` blocks left. `read(at, n)` reads n
// blocks from `at` blocks into the request and answers the blocks it read (> 0) or the failure's
// status (<= 0; 0 means "nothing arrived" and is answered as `failure`); `zero(at, n)` fills n
// blocks from `at` with zeros; `slower(on)` turns the careful reading of the tail on and off again.
// *got receives the blocks delivered, *zeroed (added to) those of them that are zeros.
template <class Read, class Zero, class Slower>
tvx::Status readWithZeroTail(std::uint32_t want, std::uint32_t remaining, std::uint32_t* got,
                             std::uint32_t* zeroed, tvx::Status failure, Read read, Zero zero,
                             Slower slower) {
    *got = 0;
    std::int64_t r = read(0, want);
    if (r > 0) {
        *got = std::uint32_t(r);
        return tvx::kNoErr;
    }
    if (remaining <= kDeviceTrackZeroTail) {
        // Music at the end of a pressed or session-at-once track often reads at a lower speed; a
        // run-out written track at once never does and ends as silence.
        slower(true);
        for (std::uint32_t at = 0; at < want;) {
            const std::int64_t n = read(at, 1);
            if (n > 0) {
                at += std::uint32_t(n);
                continue;
            }
            zero(at, 1);
            ++*zeroed;
            ++at;
        }
        slower(false);
        *got = want;
        return tvx::kNoErr;
    }
    if (want > remaining - kDeviceTrackZeroTail) {
        const std::uint32_t cut = remaining - kDeviceTrackZeroTail;
        r = read(0, cut);
        if (r > 0) {
            *got = std::uint32_t(r);
            return tvx::kNoErr;
        }
    }
    return r < 0 ? tvx::Status(r) : failure;
}

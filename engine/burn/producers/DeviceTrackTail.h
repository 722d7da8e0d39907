// What the two drive-track readers share: their track types and the rule for unreadable blocks.
//
// The tail rule. A block that cannot be read ends the read with the failure's cause and the
// block's number, except in one case: a block that still fails with a medium error (an
// unrecovered read error, sense key 3) when read again alone and slowly, and that lies where a
// track may hold run-out rather than contents, is delivered as zeros and counted. Where that is:
// the last 152 blocks of a track (where a disc written track at once keeps its run-out, which many
// drives cannot read), and for a data track only those past the end of the volume its file system
// records (ISO 9660 volume space size, UDF partitions, HFS and HFS Plus total blocks; a data track
// with no volume found has no such blocks). A removed medium, a vanished drive, a drive that is not
// ready, a transport failure or any other sense ends the read as an error wherever it falls.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/Status.h"
#include "platform/device/Mmc.h"

inline constexpr std::uint32_t kDeviceTrackZeroTail = 152;
// Reads of a block at the slower speed before it counts as unreadable.
inline constexpr int kDeviceTrackSlowTries = 3;

// The drive readers give their tracks' types as MMC data block types (tvx::mmc::block): kRaw for
// audio, kMode1, kMode2.

// One read's answer: blocks read (> 0), or the failure, and whether it was a medium error.
struct DeviceTrackRead {
    std::int64_t blocks = 0;
    tvx::Status status = 0;
    bool medium = false;
};

// Reads up to `want` blocks of a track of `total` blocks from its block `position`. `read(at, n)`
// reads n blocks from `at` blocks into the request; `zero(at, n)` fills n blocks from `at` with
// zeros; `slower(on)` turns the careful reading on and off again; `zeroFrom()` answers the first
// block of the track (from its start) that may be zeros, asked only when a medium error needs it.
// *got receives the blocks delivered (on a failure, those before the failing block), *zeroed
// (added to) those of them that are zeros; on a failure *failed the blocks of the track whose read
// failed (the one block, or the whole request when it failed for a cause no block is to blame for).
struct DeviceTrackFailure {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};
template <class Read, class Zero, class Slower, class ZeroFrom>
tvx::Status readWithZeroTail(std::uint32_t want, std::uint32_t position, std::uint32_t total,
                             std::uint32_t* got, std::uint32_t* zeroed, DeviceTrackFailure* failed, Read read,
                             Zero zero, Slower slower, ZeroFrom zeroFrom) {
    *got = 0;
    const DeviceTrackRead first = read(0, want);
    if (first.blocks > 0) {
        *got = std::uint32_t(std::min<std::int64_t>(first.blocks, want));
        return tvx::kNoErr;
    }
    if (!first.medium) {
        *failed = {position, want};
        return first.status;
    }
    // A medium error somewhere in the request: read again more slowly, block by block, each
    // failing block a few times more.
    const std::uint64_t tail = total > kDeviceTrackZeroTail ? total - kDeviceTrackZeroTail : 0;
    const std::uint64_t from = std::max<std::uint64_t>(tail, zeroFrom());
    slower(true);
    tvx::Status result = tvx::kNoErr;
    std::uint32_t at = 0;
    for (; at < want; ++at) {
        DeviceTrackRead r = read(at, 1);
        for (int i = 1; r.blocks <= 0 && r.medium && i < kDeviceTrackSlowTries; ++i) r = read(at, 1);
        if (r.blocks > 0) continue;
        if (r.medium && std::uint64_t(position) + at >= from) {
            zero(at, 1);
            ++*zeroed;
            continue;
        }
        *failed = {position + at, 1};
        result = r.status;
        break;
    }
    slower(false);
    *got = at;
    return result;
}

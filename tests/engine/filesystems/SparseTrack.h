// A data track described by a few runs of bytes, the rest zeros: the input of the recorded-volume
// fuzz target, and how its seeds are written. A track of hundreds of blocks (UDF's anchor lies at
// block 256) takes a few hundred bytes this way.
//
// Layout, little-endian: u32 track blocks, u32 track start, then runs of {u32 byte offset,
// u16 length, bytes}. A run past the track's end, or cut off by the input's end, is dropped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/readers/ISO9660Reader.h"

namespace sparsetrack {

struct Run {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

class Track : public ISO9660SectorReader {
  public:
    std::uint64_t blocks = 0;
    std::uint64_t start = 0;
    std::vector<Run> runs;

    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
        if (std::uint64_t(block) + count > blocks) return false;
        const std::uint64_t first = std::uint64_t(block) * kISO9660ReadBlockSize;
        const std::uint64_t end = first + std::uint64_t(count) * kISO9660ReadBlockSize;
        std::memset(out, 0, std::size_t(end - first));
        for (const Run& r : runs) {
            const std::uint64_t a = std::max(first, r.offset), b = std::min(end, r.offset + r.bytes.size());
            if (a < b) std::memcpy(out + (a - first), r.bytes.data() + (a - r.offset), std::size_t(b - a));
        }
        return true;
    }
};

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline bool parse(const std::uint8_t* data, std::size_t size, Track* t) {
    if (size < 8) return false;
    t->blocks = le32(data);
    t->start = le32(data + 4);
    t->runs.clear();
    std::size_t at = 8;
    while (at + 6 <= size) {
        const std::uint64_t offset = le32(data + at);
        const std::size_t length = std::size_t(data[at + 4]) | std::size_t(data[at + 5]) << 8;
        at += 6;
        if (length > size - at) break;
        if (offset + length <= t->blocks * kISO9660ReadBlockSize)
            t->runs.push_back({offset, std::vector<std::uint8_t>(data + at, data + at + length)});
        at += length;
    }
    return true;
}

// The runs of non-zero bytes of an image's first `scanBlocks` blocks (short gaps of zeros kept
// inside a run), as a seed for a track of `blocks` blocks.
inline std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& image, std::uint64_t blocks,
                                        std::uint64_t start, std::uint64_t scanBlocks) {
    std::vector<std::uint8_t> out;
    auto put32 = [&](std::uint64_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    put32(blocks);
    put32(start);
    const std::size_t end = std::size_t(std::min<std::uint64_t>(
        {image.size(), blocks * kISO9660ReadBlockSize, scanBlocks * kISO9660ReadBlockSize}));
    std::size_t i = 0;
    while (i < end) {
        if (image[i] == 0) {
            ++i;
            continue;
        }
        std::size_t j = i, zeros = 0;
        while (j < end && j - i < 0xFFFF && zeros < 16) {
            zeros = image[j] == 0 ? zeros + 1 : 0;
            ++j;
        }
        const std::size_t len = j - i - zeros;
        put32(i);
        out.push_back(std::uint8_t(len));
        out.push_back(std::uint8_t(len >> 8));
        out.insert(out.end(), image.begin() + std::ptrdiff_t(i), image.begin() + std::ptrdiff_t(i + len));
        i = j;
    }
    return out;
}

}  // namespace sparsetrack

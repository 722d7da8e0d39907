// What the first blocks of a data track say about the volume written on it: which file systems
// have their structures there, and where the volume ends by their own count. A copy may write an
// unreadable block of a data track as zeros only past that end (run-out, padding); an .iso image
// is whole only when the file reaches it.
//
// Looked for: the volume descriptor set at block 16 (ISO 9660, ECMA-119 8; UDF's volume
// recognition sequence, ECMA-167 2/9), closed by its terminator; UDF's anchor at block 256 and the
// partitions its volume descriptor sequence records; an HFS master directory block or an HFS Plus
// volume header at byte 1024 of the track or of an Apple partition map's HFS partition. Apart from
// the volume, on a track at the disc's first block: the partitions an MBR or a GPT there names (a
// bootable installer image appends its EFI partition behind the ISO 9660 volume).
//
// The blocks are outside input (a disc, a file): each is read through the caller's reader, none at
// or past the track's end, and every count is bounded before it is used.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/readers/ISO9660Reader.h"

// Blocks read from 16 on while the descriptor set and recognition sequence go on.
inline constexpr std::uint32_t kRecordedVolumeDescriptorsMax = 64;
// UDF's first anchor volume descriptor pointer (ECMA-167 3/8.4.2.1).
inline constexpr std::uint32_t kRecordedVolumeUDFAnchor = 256;

struct RecordedVolume {
    bool iso9660 = false;  // a volume descriptor set with a primary descriptor and its terminator
    bool udf = false;      // a recognition sequence naming NSR02 or NSR03, and a valid anchor
    bool hfs = false;      // an HFS master directory block
    bool hfsPlus = false;  // an HFS Plus (or HFSX) volume header
    // The 2048-byte block after the volume's last, counted from the track's first, by the largest
    // of the counts found; 0 when nothing records one.
    std::uint64_t endBlock = 0;
    // The structures begin but the track ends (or a read fails) before they do: what could not be
    // read ("the volume descriptor set terminator"), and the block it was looked for in.
    std::string cut;
    std::uint64_t cutBlock = 0;
    // Structures that are there but wrong ("the primary volume descriptor records no volume
    // size"); empty when none.
    std::string malformed;
    // The 2048-byte block after the last sector of the farthest partition the MBR or GPT at the
    // track's first block names (a GPT's backup header and entries among them), counted from the
    // track's first block; 0 when none is found, or the track starts elsewhere than at block 0.
    std::uint64_t partitionEnd = 0;

    bool any() const { return iso9660 || udf || hfs || hfsPlus; }
    // Where what the track records ends, its volume's structures and its partitions alike: the
    // blocks before it are contents, never run-out or padding. 0 when nothing records an end.
    std::uint64_t contentsEnd() const { return std::max(any() ? endBlock : 0, partitionEnd); }
};

// Reads the volume structures of a track of `trackBlocks` blocks through `reader`. `trackStart` is
// the track's first block on its disc: ISO 9660 and UDF count a later session's blocks from the
// disc's start, and are turned into counts from the track's start; a machine reads an MBR or GPT
// only at block 0 of the disc.
RecordedVolume RecordedVolume_Read(ISO9660SectorReader& reader, std::uint64_t trackBlocks,
                                   std::uint64_t trackStart = 0);

// Why a file of `fileBytes` bytes named `name` is no whole .iso image, in the words an alert and
// a tool show: empty when it holds a volume descriptor set at block 16 (ISO 9660 or UDF) or an
// HFS or HFS Plus volume, and is at least as long as the volume it records.
std::string RecordedVolume_ImageRefusal(const RecordedVolume& volume, const std::string& name,
                                        std::uint64_t fileBytes);

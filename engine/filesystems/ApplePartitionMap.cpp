/*
 * Writes the three leading 512-byte blocks of an image in the caller's buffer: the driver
 * descriptor, then two map entries made by one helper. Sizes are checked before the first write,
 * so a refused call leaves the buffer as it was.
 */
#include "engine/filesystems/ApplePartitionMap.h"

#include <cstring>

#include "platform/core/ByteOrder.h"

using tvx::putBE16;
using tvx::putBE32;

namespace {

// `type` may have at most 31 characters, because its field ends where the next begins, at offset
// 80.
void writeEntry(std::uint8_t* e, std::uint32_t start, std::uint32_t count, const char* type) {
    std::memset(e, 0, kAPM_BlockSize);
    putBE16(e + 0, 0x504D);  // "PM"
    putBE32(e + 4, 2);       // entries in the map
    putBE32(e + 8, start);
    putBE32(e + 12, count);
    std::memcpy(e + 16, kAPM_PartitionName, sizeof kAPM_PartitionName);
    std::memcpy(e + 48, type, std::strlen(type) + 1);
    putBE32(e + 80, 0);      // logical data start
    putBE32(e + 84, count);  // data blocks
    putBE32(e + 88, 0x33);   // valid, allocated, readable, writable
}

}  // namespace

tvx::Status WriteApplePartitionMap(std::uint8_t* area, std::size_t areaBytes, std::uint32_t imageBlocks2048) {
    if (area == nullptr || areaBytes < kAPM_MapBytes) return tvx::kErrBadArgument;
    const std::uint64_t blocks = std::uint64_t(imageBlocks2048) * 4;
    // The 64-bit product cannot wrap before this test. Fewer than 9 image blocks (36 map blocks)
    // are refused, as the volume size below would go negative.
    if (blocks > 0xFFFFFFFFull || blocks < kAPM_VolumeStartBlock) return tvx::kErrBadArgument;

    std::uint8_t* ddm = area;
    std::memset(ddm, 0, kAPM_BlockSize);
    putBE16(ddm + 0, 0x4552);  // "ER"
    putBE16(ddm + 2, kAPM_BlockSize);
    putBE32(ddm + 4, std::uint32_t(blocks));
    putBE16(ddm + 8, 1);  // device type
    writeEntry(area + kAPM_BlockSize, 1, 2, "Apple_partition_map");
    // For 1000 image blocks the map counts 4000, and the volume takes 4000 - 36 = 3964.
    writeEntry(area + 2 * kAPM_BlockSize, kAPM_VolumeStartBlock,
               std::uint32_t(blocks) - kAPM_VolumeStartBlock, "Apple_HFS");
    return tvx::kNoErr;
}

// The Apple partition map of our HFS and HFS Plus images: a driver descriptor map in block 0 and a
// map of two entries, the map itself (blocks 1-2) and the volume (block 36 to the image end), all
// in 512-byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/Status.h"

inline constexpr std::uint32_t kAPM_BlockSize = 512;
inline constexpr std::uint32_t kAPM_VolumeStartBlock = 36;  // the volume begins at image byte 18432
inline constexpr std::uint32_t kAPM_MapBytes = 3 * kAPM_BlockSize;
inline constexpr char kAPM_PartitionName[] = "QOR HFS/HFS+ Engine";

// Writes the driver descriptor map and both entries into the first 1536 bytes of `area` for an
// image of imageBlocks2048 blocks of 2048 bytes. kErrBadArgument when the area is null or smaller than
// 1536 bytes, or when the image is too big for 32-bit block counts.
tvx::Status WriteApplePartitionMap(std::uint8_t* area, std::size_t areaBytes, std::uint32_t imageBlocks2048);

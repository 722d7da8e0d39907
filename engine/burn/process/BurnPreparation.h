// Burn preparation: validation, the DVD question, the rules that force settings for image output
// and the DVD+RW blank write, the plan, cue sheets and lead-in CD-Text, the cache and the room a
// run needs.
#pragma once

#include <cstdint>

#include "engine/burn/process/BurnProcessInternal.h"

inline constexpr std::uint32_t kBP_MaxCacheKB = 81920;
inline constexpr std::uint32_t kBP_BlankWriteCacheKB = 1024;
inline constexpr std::uint32_t kBP_ImageCacheKB = 4096;
// The smallest cache that runs: one buffer to fill and the one the cache holds back.
inline constexpr std::uint32_t kBP_MinCacheKB = 128;
inline constexpr std::int32_t kBP_LeadInEndFrame = 450000;

tvx::Status validateBPRef(const myBP_Pack& record);
tvx::Status prepareDPMs(myBP_Pack& record);
void calculateCacheSize(myBP_Pack& record);
std::uint64_t deviceBlocksNeeded(const myBP_Pack& record);
std::uint64_t imageBytesNeeded(const myBP_Pack& record);

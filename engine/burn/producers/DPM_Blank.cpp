/*
 * Hands out zero-filled blocks by counting down from the total given at construction; PrepareAll
 * has to come first, since it alone loads that count.
 */
#include "engine/burn/producers/DPM_Blank.h"

#include <algorithm>
#include <cstring>

DPM_Blank::DPM_Blank(std::uint32_t blockSize, std::uint32_t count) {
    fBlockSize = blockSize;
    fTotalBlocks = count;
}

std::uint32_t DPM_Blank::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    if (blockSize) {
        if (*blockSize != 0)
            fBlockSize = *blockSize;
        else
            *blockSize = std::uint16_t(fBlockSize);
    }
    remaining_ = fTotalBlocks;
    return fTotalBlocks;
}

tvx::Status DPM_Blank::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (buffer == nullptr) return tvx::kErrNoMemory;
    // With 150 blocks prepared, requests of 100 deliver 100, then 50, then 0, each with success.
    const std::uint32_t k = std::min(count, remaining_);
    std::memset(buffer, 0, std::size_t(k) * fBlockSize);
    remaining_ -= k;
    if (delivered) *delivered = k;
    return tvx::kNoErr;
}

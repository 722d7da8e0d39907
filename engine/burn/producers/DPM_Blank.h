// Zero-filled blocks: pregaps, the blocks a data track ends with, run-outs and the blank session
// written over the start of a DVD+RW.
#pragma once

#include "engine/filesystems/DPM_Base.h"

class DPM_Blank : public DPM_Base {
  public:
    DPM_Blank(std::uint32_t blockSize, std::uint32_t count);

    // A non-zero *blockSize becomes the block size; 0 receives it. Answers the total.
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    // -1002 for a null buffer (as the system answers it).
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    bool HoldsDataInLast(std::uint32_t) override { return false; }

  private:
    std::uint32_t remaining_ = 0;
};

// The blocks of several producers of one block size, one after the other: a copied track with the
// sound of the pregap behind it, where the copy cannot keep that sound in the pregap (written track
// at once the drive writes its own silent gap; a .kcd image holds no pregap). The parts are
// borrowed: the plan owns them, prepared, and this producer delivers exactly their blocks.
#pragma once

#include <vector>

#include "engine/filesystems/DPM_Base.h"

class DPM_Sequence : public DPM_Base {
  public:
    explicit DPM_Sequence(std::vector<DPM_Base*> parts);

    // The parts' block size (they must agree: 0 otherwise) and the sum of their blocks.
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    // A total set below the parts' cuts the last of them short; above, zero blocks follow.
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    tvx::Status GetCurrentSenseCode(MMC_SenseData* sense) override;
    std::uint64_t RecordedVolumeEnd() override;
    // The first part's: the file system a track begins with.
    std::uint32_t DirectoryBlocks() override;
    bool HoldsDataInLast(std::uint32_t blocks) override;

  private:
    std::vector<DPM_Base*> parts_;
    std::size_t part_ = 0;        // the part being read
    std::uint32_t inPart_ = 0;    // blocks delivered of it
    std::uint32_t position_ = 0;  // blocks delivered in all
    DPM_Base* failed_ = nullptr;  // the part whose read failed last
};

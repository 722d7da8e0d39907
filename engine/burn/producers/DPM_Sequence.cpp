/*
 * Joins several prepared block producers into one continuous run. PrepareAll adds up their sizes
 * and rewinds the cursor held in part_, inPart_ and position_; NextBlocks then moves that cursor
 * forward, and refuses to read while the block size is still 0. Questions about the start go to
 * the first part, those about the end to the last, and those about an error to the part that
 * failed.
 */
#include "engine/burn/producers/DPM_Sequence.h"

#include <algorithm>
#include <cstring>

DPM_Sequence::DPM_Sequence(std::vector<DPM_Base*> parts) : parts_(std::move(parts)) {}

// Rewinds only this object's cursor; the parts are asked for their sizes, not prepared or rewound.
std::uint32_t DPM_Sequence::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    fBlockSize = 0;
    fTotalBlocks = 0;
    part_ = 0;
    inPart_ = 0;
    position_ = 0;
    fUnreadBlocks = 0;
    std::uint64_t total = 0;
    for (DPM_Base* p : parts_) {
        if (p == nullptr || (fBlockSize != 0 && p->BlockSize() != fBlockSize)) return fTotalBlocks = 0;
        fBlockSize = p->BlockSize();
        total += p->TotalBlocks();
    }
    // Summed in 64 bits, so two parts of 3,000,000,000 blocks are refused instead of wrapping to a
    // small total.
    if (total > 0xFFFFFFFFu) return 0;
    fTotalBlocks = std::uint32_t(total);
    if (blockSize) *blockSize = std::uint16_t(fBlockSize);
    return fTotalBlocks;
}

tvx::Status DPM_Sequence::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (delivered) *delivered = 0;
    if (buffer == nullptr || fBlockSize == 0) return tvx::kErrBadArgument;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    // The inner min keeps the subtraction from wrapping if the total was set below position_. With
    // a total of 100, position_ 90 and count 32, 10 blocks are wanted.
    const std::uint32_t wanted = std::min(count, fTotalBlocks - std::min(fTotalBlocks, position_));
    while (done < wanted) {
        // A loop, so that parts of zero blocks are skipped too.
        while (part_ < parts_.size() && inPart_ >= parts_[part_]->TotalBlocks()) {
            ++part_;
            inPart_ = 0;
        }
        if (part_ >= parts_.size()) {  // past the parts: zero blocks up to the total
            std::memset(out + std::size_t(done) * fBlockSize, 0, std::size_t(wanted - done) * fBlockSize);
            done = wanted;
            break;
        }
        DPM_Base* p = parts_[part_];
        const std::uint32_t n = std::min(wanted - done, p->TotalBlocks() - inPart_);
        std::uint32_t got = 0;
        // The part's counter is cumulative, so only its growth during this read is added.
        const std::uint32_t unreadBefore = p->UnreadBlocks();
        const tvx::Status s = p->NextBlocks(out + std::size_t(done) * fBlockSize, n, &got);
        fUnreadBlocks += p->UnreadBlocks() - unreadBefore;
        got = std::min(got, n);
        done += got;
        inPart_ += got;
        // A part that reports success but gives nothing also ends the call, which would otherwise
        // loop forever.
        if (s != tvx::kNoErr || got == 0) {
            failed_ = p;
            setRefusal(p->Refusal());
            position_ += done;
            if (delivered) *delivered = done;
            return s;
        }
    }
    position_ += done;
    if (delivered) *delivered = done;
    return tvx::kNoErr;
}

tvx::Status DPM_Sequence::GetCurrentSenseCode(MMC_SenseData* sense) {
    DPM_Base* p = failed_ ? failed_ : (part_ < parts_.size() ? parts_[part_] : nullptr);
    return p ? p->GetCurrentSenseCode(sense) : tvx::kErrNoSenseData;
}

std::uint64_t DPM_Sequence::RecordedVolumeEnd() {
    return parts_.empty() || parts_.front() == nullptr ? 0 : parts_.front()->RecordedVolumeEnd();
}

std::uint32_t DPM_Sequence::DirectoryBlocks() {
    return parts_.empty() || parts_.front() == nullptr ? 0 : parts_.front()->DirectoryBlocks();
}

bool DPM_Sequence::HoldsDataInLast(std::uint32_t blocks) {
    if (blocks == 0) return false;
    // Only the last part's own blocks can be asked about; what reaches into the part before holds
    // the sound the sequence was made for.
    DPM_Base* last = parts_.empty() ? nullptr : parts_.back();
    if (last == nullptr || blocks > last->TotalBlocks()) return true;
    return last->HoldsDataInLast(blocks);
}

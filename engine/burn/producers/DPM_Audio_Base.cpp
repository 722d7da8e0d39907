#include "engine/burn/producers/DPM_Audio_Base.h"

#include <algorithm>
#include <cstring>

#include "engine/burn/audio/AudioFileReader.h"
#include "engine/filesystems/FileSystemStatus.h"

DPM_Audio_Base::DPM_Audio_Base(const char* path) : path_(path ? path : "") {
    fBlockSize = tvx::kCDDABlockSize;
    Init();
}

DPM_Audio_Base::~DPM_Audio_Base() {
    Term();
}

tvx::Status DPM_Audio_Base::Init() {
    Term();
    openStatus_ = kDPM_ErrForkRead;
    if (path_.empty()) return kDPM_ErrForkRead;
    reader_ = tvx::initAudioForCD(path_.c_str());
    if (reader_ == nullptr) {
        openStatus_ = tvx::kErrNoMemory;
    } else if (!tvx::isValidAudioFile(reader_)) {
        const tvx::Status s = tvx::OpenMP3(reader_);  // the failing step's code
        openStatus_ = s != tvx::kNoErr ? s : tvx::kAudioErrDamaged;
    } else {
        openStatus_ = tvx::kNoErr;
    }
    return tvx::kNoErr;
}

void DPM_Audio_Base::Term() {
    if (reader_) tvx::termAudio(reader_);
    reader_ = nullptr;
}

std::uint32_t DPM_Audio_Base::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    if (blockSize == nullptr) return 0;
    *blockSize = std::uint16_t(tvx::kCDDABlockSize);
    const std::uint64_t frames = reader_ ? tvx::GetMP3FrameCount(reader_) : 0;
    fTotalBlocks = std::uint32_t((frames * 4 + tvx::kCDDABlockSize - 1) / tvx::kCDDABlockSize);
    remaining_ = fTotalBlocks;
    return fTotalBlocks;
}

tvx::Status DPM_Audio_Base::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (delivered == nullptr || (buffer == nullptr && count > 0)) return tvx::kErrBadArgument;
    *delivered = 0;
    if (remaining_ == 0 || count == 0) return tvx::kNoErr;
    const std::uint32_t n = std::min(count, remaining_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t want = std::size_t(n) * tvx::kCDDABlockSize;
    long got = 0;
    const tvx::Status s = reader_ ? tvx::GetNextCDDABlock(reader_, int(n), out, &got, true) : tvx::kNoErr;
    if (s != tvx::kNoErr) return kDPM_ErrForkRead;  // never silence in place of a damaged file
    std::uint32_t k = n;
    if (got > 0) {
        const std::size_t bytes = std::min<std::size_t>(std::size_t(got), want);
        k = std::uint32_t((bytes + tvx::kCDDABlockSize - 1) / tvx::kCDDABlockSize);
        std::memset(out + bytes, 0, std::size_t(k) * tvx::kCDDABlockSize - bytes);
    } else {
        std::memset(out, 0, want);  // the file ended cleanly before its planned length
    }
    remaining_ -= k;
    *delivered = k;
    return tvx::kNoErr;
}

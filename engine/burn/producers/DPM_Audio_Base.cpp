#include "engine/burn/producers/DPM_Audio_Base.h"

#include <algorithm>
#include <cstring>

#include "engine/burn/audio/AudioFileReader.h"
#include "engine/filesystems/FileSystemStatus.h"

namespace {

std::uint32_t blocksOf(std::uint64_t frames) {
    return std::uint32_t((frames * 4 + tvx::kCDDABlockSize - 1) / tvx::kCDDABlockSize);
}

// "<what>: <the status's text>".
std::string because(const char* what, tvx::Status s) {
    return std::string(what) + ": " + tvx::statusText(s);
}

std::string blocksText(std::uint32_t n) {
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

// The file opened for decoding, or null with the failing step's code in *why.
tvx::MP3Reader* openForCD(const std::string& path, tvx::Status* why) {
    tvx::MP3Reader* reader = tvx::initAudioForCD(path.c_str());
    if (reader == nullptr) {
        *why = tvx::kErrNoMemory;
        return nullptr;
    }
    if (!tvx::isValidAudioFile(reader)) {
        const tvx::Status s = tvx::OpenMP3(reader);
        *why = s != tvx::kNoErr ? s : tvx::kAudioErrDamaged;
        tvx::termAudio(reader);
        return nullptr;
    }
    *why = tvx::kNoErr;
    return reader;
}

}  // namespace

DPM_Audio_Base::DPM_Audio_Base(const char* path) : path_(path ? path : "") {
    fBlockSize = tvx::kCDDABlockSize;
    Init();
}

DPM_Audio_Base::~DPM_Audio_Base() {
    Term();
}

tvx::Status DPM_Audio_Base::Init() {
    Term();
    begun_ = false;
    frames_ = 0;
    openStatus_ = kDPM_ErrForkRead;
    if (path_.empty()) return kDPM_ErrForkRead;
    // Planning needs the length only: the file is held open from its track's start, not from now.
    if (tvx::MP3Reader* probe = openForCD(path_, &openStatus_)) {
        frames_ = tvx::GetMP3FrameCount(probe);
        tvx::termAudio(probe);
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
    soundBlocks_ = blocksOf(frames_);
    soundLeft_ = soundBlocks_;
    // A track of a file that decodes lasts at least 4 seconds: silence makes up the rest.
    fTotalBlocks = openStatus_ == tvx::kNoErr ? std::max(soundBlocks_, kMinAudioTrackBlocks) : soundBlocks_;
    remaining_ = fTotalBlocks;
    return fTotalBlocks;
}

tvx::Status DPM_Audio_Base::refuse(std::string reason) {
    setRefusal(path_, std::move(reason));
    Term();
    remaining_ = 0;
    return kDPM_ErrForkRead;
}

tvx::Status DPM_Audio_Base::beginTrack() {
    begun_ = true;
    Term();
    tvx::Status why = tvx::kNoErr;
    reader_ = openForCD(path_, &why);
    if (reader_ == nullptr) return refuse(because("cannot be decoded now", why));
    // Another length is another track: the disc's table of contents was planned with this one.
    const std::uint32_t now = blocksOf(tvx::GetMP3FrameCount(reader_));
    if (now != soundBlocks_)
        return refuse("changed after the burn was planned: it holds " + blocksText(now) + " of sound, not " +
                      blocksText(soundBlocks_));
    return tvx::kNoErr;
}

tvx::Status DPM_Audio_Base::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (delivered == nullptr || (buffer == nullptr && count > 0)) return tvx::kErrBadArgument;
    *delivered = 0;
    if (remaining_ == 0 || count == 0) return tvx::kNoErr;
    if (!begun_)
        if (const tvx::Status s = beginTrack(); s != tvx::kNoErr) return s;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (soundLeft_ == 0) {
        // The silence behind a sound shorter than a track may be.
        const std::uint32_t pad = std::min(count, remaining_);
        std::memset(out, 0, std::size_t(pad) * tvx::kCDDABlockSize);
        remaining_ -= pad;
        *delivered = pad;
        return tvx::kNoErr;
    }
    const std::uint32_t n = std::min(count, soundLeft_);
    const std::size_t want = std::size_t(n) * tvx::kCDDABlockSize;
    long got = 0;
    const tvx::Status s = tvx::GetNextCDDABlock(reader_, int(n), out, &got, true);
    // Never silence in place of a damaged file.
    if (s != tvx::kNoErr) return refuse(because("could not be decoded while it was burned", s));
    std::uint32_t k = n;
    if (got > 0) {
        const std::size_t bytes = std::min<std::size_t>(std::size_t(got), want);
        k = std::uint32_t((bytes + tvx::kCDDABlockSize - 1) / tvx::kCDDABlockSize);
        std::memset(out + bytes, 0, std::size_t(k) * tvx::kCDDABlockSize - bytes);
    } else {
        std::memset(out, 0, want);  // the file ended cleanly before its planned length
    }
    remaining_ -= k;
    soundLeft_ -= std::min(k, soundLeft_);
    *delivered = k;
    if (soundLeft_ == 0) Term();
    return tvx::kNoErr;
}

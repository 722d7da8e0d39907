// CD audio sectors (2352 bytes of 44.1 kHz 16-bit stereo, least significant byte first) decoded
// from an audio file. A track always delivers exactly its planned length: silence pads a file
// that ends early, and what a longer file holds beyond it is dropped. A decoding error (a file
// damaged or cut after planning) ends the track with -1216 instead of going to disc as silence.
#pragma once

#include <string>

#include "engine/filesystems/DPM_Base.h"

namespace tvx {
class MP3Reader;
}

class DPM_Audio_Base : public DPM_Base {
  public:
    explicit DPM_Audio_Base(const char* path);
    ~DPM_Audio_Base() override;

    // -1216 for an empty path; an unreadable file still gets a reader (its length is then 0).
    tvx::Status Init() override;
    // Why the file could not be opened for decoding (the reader's code), or 0: a plan refuses
    // such a track rather than burn it as nothing.
    tvx::Status OpenStatus() const { return openStatus_; }
    void Term() override;
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;

  private:
    std::string path_;
    tvx::MP3Reader* reader_ = nullptr;
    tvx::Status openStatus_ = tvx::kNoErr;
    std::uint32_t remaining_ = 0;
};

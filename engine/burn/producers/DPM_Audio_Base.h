// CD audio sectors (2352 bytes of 44.1 kHz 16-bit stereo, least significant byte first) decoded
// from an audio file. A track always delivers exactly its planned length: silence pads a file
// that ends early, and what a longer file holds beyond it is dropped.
//
// The file is decoded afresh when its track begins, so a file replaced after planning by one that
// decodes to the same length burns as it now is, never as the old decoder's reading of new bytes.
// A file that no longer decodes, now holds another length, or fails while decoding ends the track
// with -1216, and Refusal() names the file and says why; nothing goes to disc as silence. A sound
// shorter than the 4 seconds a CD track must last is followed by silence up to them.
#pragma once

#include <string>

#include "engine/filesystems/DPM_Base.h"

namespace tvx {
class MP3Reader;
}

// The shortest a CD track may be: 4 seconds.
inline constexpr std::uint32_t kMinAudioTrackBlocks = 300;

class DPM_Audio_Base : public DPM_Base {
  public:
    explicit DPM_Audio_Base(const char* path);
    ~DPM_Audio_Base() override;

    // -1216 for an empty path; otherwise 0, with OpenStatus() telling whether the file decodes.
    tvx::Status Init() override;
    // Why the file could not be opened for decoding (the reader's code), or 0: a plan refuses
    // such a track rather than burn it as nothing.
    tvx::Status OpenStatus() const { return openStatus_; }
    void Term() override;
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    // The blocks of the file's sound (after PrepareAll): fewer than the track's when it is padded.
    std::uint32_t SoundBlocks() const { return soundBlocks_; }
    const std::string& Path() const { return path_; }

  private:
    // Opens the file as it is now for the track's first blocks; 0, or -1216 with the refusal set.
    tvx::Status beginTrack();
    tvx::Status refuse(std::string reason);

    std::string path_;
    tvx::MP3Reader* reader_ = nullptr;
    tvx::Status openStatus_ = tvx::kNoErr;
    std::uint64_t frames_ = 0;  // the planned length, in 44.1 kHz frames
    bool begun_ = false;
    std::uint32_t remaining_ = 0;
    std::uint32_t soundBlocks_ = 0;
    std::uint32_t soundLeft_ = 0;  // blocks of sound still to come; silence follows
};

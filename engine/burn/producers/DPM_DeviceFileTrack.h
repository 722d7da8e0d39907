// The producer that reads one track of a CD in a read-only drive through the drive's raw device
// file: 2352-byte raw sectors, delivered whole for audio and as their 2048 (mode 1) or 2336
// (mode 2) user bytes for data. Copies and track extraction pull its blocks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/burn/producers/DeviceTrackTail.h"
#include "engine/filesystems/DPM_Base.h"
#include "platform/files/FileIO.h"

inline constexpr std::uint32_t kRawSectorSize = 2352;

class DPM_DeviceFileTrack : public DPM_Base {
  public:
    // Opens the raw device read-only at once; the track is `count` raw sectors from `start`.
    DPM_DeviceFileTrack(const char* path, std::uint32_t start, std::uint32_t count);
    ~DPM_DeviceFileTrack() override;

    // The track's readable sectors (its end probed, below), 0 without an open device, with an
    // unreadable first sector or with a sector mode other than 0, 1 or 2.
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    // 0, -1002 (no memory) or -1129 (the device could not be read outside the track's zero tail).
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;

    tvx::Status GetTrackParams(bool* audio, std::uint8_t* trackType, std::uint8_t* mode,
                               std::uint8_t* form) const;
    // Where a data track's recorded volume and partitions end (RecordedVolume::contentsEnd), read
    // once through its sectors.
    std::uint64_t RecordedVolumeEnd() override;
    // A sector the device cannot read holds nothing.
    bool HoldsDataInLast(std::uint32_t blocks) override;

  private:
    // The whole sectors read at `sector` into `out` (a short read is read on to its end); -1
    // when the device failed before a whole sector arrived, 0 at its end. *medium (optional) tells
    // whether nothing arrived because the medium could not be read there (an I/O error, or the
    // end of what the device gives) rather than for a missing disc or device.
    std::int64_t readSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* out,
                             bool* medium = nullptr) const;

    std::string path_;
    tvx::files::FileIO device_;
    std::uint32_t start_;
    std::uint32_t count_;
    std::uint32_t delivered_ = 0;
    bool audio_ = false;
    std::uint8_t mode_ = 1;
    std::uint8_t form_ = 1;
    std::uint8_t trackType_ = tvx::mmc::block::kMode1;
    std::uint16_t payloadOffset_ = 0;
    bool volumeRead_ = false;
    std::uint64_t volumeEnd_ = 0;
};

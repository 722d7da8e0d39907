// The producer that reads one track of a disc in an authoring drive with MMC commands: READ CD,
// or READ(12) on a DVD. Copies and track extraction pull its blocks; its user holds the drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/burn/producers/DeviceTrackTail.h"
#include "engine/device/DeviceConnection.h"
#include "engine/filesystems/DPM_Base.h"

// How a track is read with READ CD: expected sector type (byte 1), fields (byte 9), the bytes per
// block they give and the track type. All 0 for a layout that cannot be read.
struct DeviceTrackLayout {
    std::uint8_t sectorType = 0;
    std::uint8_t fields = 0;
    std::uint16_t blockSize = 0;
    std::uint8_t trackType = 0;
};
// From READ TRACK INFORMATION's track mode (byte 5) and data mode (byte 6, low nibble; 15 unknown).
DeviceTrackLayout deviceTrackLayout(std::uint8_t trackMode, std::uint8_t dataMode);

// Where the INDEX 00 area before `track`'s first block `start` begins, by the Q sub-channel of the
// blocks before it (READ CD, formatted Q), looked for back to `from` and no further: `start` when
// the track has none there. A block whose Q carries no position (a catalog number or an ISRC) goes
// with the blocks around it; where it lies between the track before and the pregap, `reportedEnd`
// (the end of the track before as its track information gives it) decides. Nothing when the drive
// gives no sub-channel.
std::optional<std::uint32_t> deviceTrackPregapStart(DC_DeviceRef drive, std::uint16_t track,
                                                    std::uint32_t from, std::uint32_t start,
                                                    std::uint32_t reportedEnd);
// The index points after INDEX 01 of `track`, whose INDEX 01 begins at `start` and which holds
// `blocks` blocks, by the Q sub-channel (READ CD, formatted Q): each as blocks from `start`, in
// order, one for each rise of the index. Indexes only rise within a track: the index of the track's
// last blocks tells how many there are, and each is found by halving the blocks between. Empty when
// the track has none or the drive gives no sub-channel.
std::vector<std::uint32_t> deviceTrackIndexes(DC_DeviceRef drive, std::uint16_t track, std::uint32_t start,
                                              std::uint32_t blocks);
// The disc's media catalog number and a track's ISRC, as READ SUB-CHANNEL gives them (formats 2
// and 3); empty when the drive says there is none or gives no answer.
std::string deviceDiscCatalog(DC_DeviceRef drive);
std::string deviceTrackIsrc(DC_DeviceRef drive, std::uint16_t track);

class DPM_DeviceTrack : public DPM_Base {
  public:
    DPM_DeviceTrack(DC_DeviceRef drive, std::uint16_t trackNumber);

    // 0, or -1 (no drive or track number, track information unreadable, unknown layout, a track
    // outside the signed 32-bit address range); after -1 block size and total are 0.
    tvx::Status Init() override;
    void Term() override {}
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    tvx::Status GetCurrentSenseCode(MMC_SenseData* sense) override;
    // Where a data track's recorded volume and partitions end (RecordedVolume::contentsEnd), read
    // once through the track's own blocks.
    std::uint64_t RecordedVolumeEnd() override;
    // The blocks read one by one; one the drive reports a medium error for holds nothing.
    bool HoldsDataInLast(std::uint32_t blocks) override;

    tvx::Status GetTrackParams(std::uint8_t* session, bool* audio, std::uint8_t* trackType,
                               std::uint32_t* startAddress, std::uint16_t* blockSize) const;
    // The track's Q sub-channel control nibble (READ TRACK INFORMATION's track mode): data 0x4, and
    // an audio track's pre-emphasis 0x1, digital copy permitted 0x2 and four channels 0x8.
    std::uint8_t Control() const { return control_; }

    // Makes the producer read the `count` blocks from `first` instead, in the track's layout: the
    // track's pregap (INDEX 00 up to its start). Every one of them must be read; none becomes
    // silence, as an unreadable block at a track's end does.
    void ReadPregap(std::uint32_t first, std::uint32_t count);
    // Whether any of its blocks holds anything but zeros, read in runs; false when they cannot all
    // be read (a pregap that cannot be read is written as the silence it was taken for).
    bool HoldsSound();
    DC_DeviceRef GetDeviceRef() const { return drive_; }
    bool IsDVD() const { return dvd_; }

  private:
    void spinUp();
    tvx::Status read(std::uint32_t address, std::uint32_t count, void* buffer);
    // One answer of the tail rule for a read at `address`.
    DeviceTrackRead readForTail(std::uint32_t address, std::uint32_t count, void* buffer);
    // The refusal of a failed read: the blocks, the track and the drive's word.
    void refuseBlock(const DeviceTrackFailure& failed, tvx::Status status);

    DC_DeviceRef drive_;
    std::uint16_t track_;
    DeviceTrackLayout layout_{};
    std::uint32_t next_ = 0;
    std::uint32_t start_ = 0;  // the track's first block on the disc
    bool volumeRead_ = false;
    std::uint64_t volumeEnd_ = 0;
    std::uint8_t session_ = 0;
    std::uint8_t control_ = 0;
    bool pregap_ = false;  // reads a pregap: no block becomes silence
    std::uint32_t delivered_ = 0;
    bool dvd_ = false;
    bool spunUp_ = false;
    MMC_SenseData sense_{};
};

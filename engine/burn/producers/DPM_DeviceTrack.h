// The producer that reads one track of a disc in an authoring drive with MMC commands: READ CD,
// or READ(12) on a DVD. Copies and track extraction pull its blocks; its user holds the drive.
#pragma once

#include <cstdint>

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
    // A data track's recorded volume (RecordedVolume), read once through the track's own blocks.
    std::uint64_t RecordedVolumeEnd() override;
    // The blocks read one by one; one the drive reports a medium error for holds nothing.
    bool HoldsDataInLast(std::uint32_t blocks) override;

    tvx::Status GetTrackParams(std::uint8_t* session, bool* audio, std::uint8_t* trackType,
                               std::uint32_t* startAddress, std::uint16_t* blockSize) const;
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
    std::uint32_t delivered_ = 0;
    bool dvd_ = false;
    bool spunUp_ = false;
    MMC_SenseData sense_{};
};

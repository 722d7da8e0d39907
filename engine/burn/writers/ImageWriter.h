// The image writer, the second writer behind the CDWriterEx_ interface: the writer thread's calls
// create the disc-image file, append each session's CD-Text, session and track records and block
// data, and finish the header. Every failure of the file is passed on, so an image that could not
// be written whole never ends a burn as a success. And the image-track producer, which reads one
// track back out of an open image file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/writers/WriterInterface.h"
#include "engine/filesystems/DPM_Base.h"

// Creates the image file at options.imagePath; the drive's options are not asked.
std::uint32_t image_CDWriterEx_CreateCD(const CDWriterEx_Options& options);
tvx::Status image_CDWriterEx_CloseCD(std::uint32_t handle);
// Closes an image whose burn was cancelled or failed: it stays marked incomplete.
tvx::Status image_CDWriterEx_AbandonCD(std::uint32_t handle);
tvx::Status image_CDWriterEx_CreateSession(std::uint32_t handle, std::uint8_t sessionFormat,
                                           std::uint8_t firstTrackMode, std::int32_t startAddress,
                                           const void* cdText, std::uint32_t cdTextLength);
tvx::Status image_CDWriterEx_CloseSession(std::uint32_t handle);
tvx::Status image_CDWriterEx_CreateTrack(std::uint32_t handle, std::uint8_t trackNumber,
                                         std::uint8_t trackMode, std::uint16_t blockSize,
                                         std::uint16_t pregap, const char* trackText,
                                         std::int32_t startAddress);
tvx::Status image_CDWriterEx_CloseTrack(std::uint32_t handle);
tvx::Status image_CDWriterEx_WriteCD(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                                     std::uint32_t* written);

// Tests: the image files the writer creates from now on (null: the real one).
void setImageFileFactory(std::function<std::unique_ptr<CDImageFile>()> factory);

// The pregap blocks an image's files hold for a track (a cue sheet's gap that holds sound), for a
// copy: the gap is copied, not written as silence. A total set below the blocks held delivers the
// last of them, those just before the track's first block.
class DPM_ImageFilePregap : public DPM_Base {
  public:
    DPM_ImageFilePregap(CDImageFile* image, std::uint16_t trackNumber);

    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    // Whether any of the last `blocks` blocks holds anything but zeros (read from the image).
    bool HoldsDataInLast(std::uint32_t blocks) override;

  private:
    CDImageFile* image_;
    std::uint16_t track_;
    std::uint32_t held_ = 0;  // the blocks the image holds
    std::uint32_t position_ = 0;
};

class DPM_ImageFileTrack : public DPM_Base {
  public:
    DPM_ImageFileTrack(CDImageFile* image, std::uint16_t trackNumber);

    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    virtual void SetFilterTo2048(bool on);
    // Where a data track's recorded volume and partitions end (RecordedVolume::contentsEnd), read
    // once from the track's first blocks; asked before the track is read.
    std::uint64_t RecordedVolumeEnd() override;
    // A block the image does not hold (behind a short file) holds nothing.
    bool HoldsDataInLast(std::uint32_t blocks) override;

  private:
    std::uint32_t position_ = 0;
    std::uint16_t track_;
    CDImageFile* image_;
    bool filter_ = false;
    std::uint32_t dataBlocks_ = 0;
    std::uint32_t storedBlockSize_ = 0;
    bool volumeRead_ = false;
    std::uint64_t volumeEnd_ = 0;
};

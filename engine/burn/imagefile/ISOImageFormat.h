// An .iso image: one session of one Mode 1 data track, its 2048-byte blocks the whole file (a
// hybrid ISO 9660 and HFS image is the same). Written from a single data track; Mode 2 Form 1
// blocks give their 2048 user bytes.
#pragma once

#include "engine/burn/imagefile/ImageFileFormat.h"
#include "platform/files/FileIO.h"

class ISOImageFormat : public ImageFileFormat {
  public:
    tvx::Status openForReading(const char* path, KCDHeader* header) override;
    std::uint32_t trackBlocks(std::uint16_t track) const override;
    std::uint32_t readBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                             std::uint32_t count) override;

    tvx::Status create(const char* path) override;
    tvx::Status beginSession(const KCDSESSION& record, std::uint16_t number) override;
    tvx::Status beginTrack(const KCDTRACK& record) override;
    tvx::Status append(const void* blocks, std::uint32_t count) override;
    tvx::Status addCDText(const void* raw, std::uint32_t length) override;
    tvx::Status finish() override;

  private:
    tvx::files::FileIO file_;
    std::uint32_t blocks_ = 0;
    bool haveTrack_ = false;
    std::uint32_t blockSize_ = 0;  // writing: the size the track's blocks arrive in
};

// An .iso image: one session of one Mode 1 data track, its 2048-byte blocks the whole file (a
// hybrid ISO 9660 and HFS image is the same). Written from a single data track; Mode 2 Form 1
// blocks give their 2048 user bytes. Written to a regular file, runs of blocks that hold only
// zeros are left as holes (a copied DVD that is mostly empty takes little disk); the file reads
// the same either way. The image is written under a temporary name beside the chosen one and
// renamed only once its last block is written and the file closed: a burn that fails or is
// cancelled (the format is dropped without finish()) leaves nothing under the chosen name.
//
// Read, the file must hold a volume (RecordedVolume: ISO 9660 or UDF descriptors at block 16, or
// an HFS or HFS Plus volume) and reach the end that volume records; any other file of whole
// blocks is refused, naming what is missing and both sizes.
#pragma once

#include "engine/burn/imagefile/ImageFileFormat.h"
#include "platform/files/FileIO.h"
#include "platform/files/PendingFile.h"

class ISOImageFormat : public ImageFileFormat {
  public:
    tvx::Status openForReading(const char* path, KCDHeader* header) override;
    std::uint32_t trackBlocks(std::uint16_t track) const override;
    std::uint32_t readBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                             std::uint32_t count) override;

    tvx::Status create(const char* path) override;
    tvx::Status beginSession(const KCDSESSION& record, std::uint16_t number) override;
    tvx::Status beginTrack(const KCDTRACK& record, const ImageTrackCodes& codes) override;
    tvx::Status append(const void* blocks, std::uint32_t count) override;
    tvx::Status addCDText(const void* raw, std::uint32_t length) override;
    tvx::Status finish() override;
    void keepUnfinished() override;

    // Why the writer refuses a session after the first, and a track (`before`: the tracks it
    // already took); empty for the one data track it takes. Planning asks the same before a burn.
    static std::string sessionRefusal();
    static std::string trackRefusal(const KCDTRACK& record, std::size_t before);

  private:
    tvx::Status put(const std::uint8_t* data, std::uint64_t length);

    tvx::files::PendingFile pending_;  // writing: goes after file_, discarding an unfinished image
    tvx::files::FileIO file_;
    bool sparse_ = false;     // writing to a regular file: zero blocks become holes
    std::uint64_t at_ = 0;    // writing: the bytes the image holds so far, holes included
    bool holeAtEnd_ = false;  // the last block went as a hole: finish() writes it
    std::uint32_t blocks_ = 0;
    bool haveTrack_ = false;
    std::uint32_t blockSize_ = 0;  // writing: the size the track's blocks arrive in
};

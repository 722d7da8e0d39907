// The standard file formats behind the disc-image file, beside its own .kcd: an .iso (one data
// track of 2048-byte blocks) and a cue sheet with its raw track files (.cue and .bin, any CD). The
// disc-image file keeps the session and track records and the order of the calls; a format reads
// and writes its own files. The name the user gives chooses the format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/burn/imagefile/KCDImageFile.h"

class ImageFileFormat {
  public:
    virtual ~ImageFileFormat() = default;

    // ---- Reading ----
    // Describes the file in the records of `header` (sessions, tracks with kind, block size as
    // delivered, pregap and start; lengths capped at 32 bits, file offsets 0). 0, kKCD_ErrCannotOpen,
    // kKCD_ErrNotImage with the reason in refusal().
    virtual tvx::Status openForReading(const char* path, KCDHeader* header) = 0;
    // The blocks of a track (1-based, as in the header).
    virtual std::uint32_t trackBlocks(std::uint16_t track) const = 0;
    // Reads up to `count` blocks from block `first` of a track; answers the blocks read.
    virtual std::uint32_t readBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                     std::uint32_t count) = 0;
    // The blocks of a track's pregap that the files hold (a cue sheet's sectors from INDEX 00 to
    // INDEX 01 inside a FILE: a gap that holds sound), delivered as the track's own blocks are;
    // none for a format that holds no pregap.
    virtual std::uint32_t pregapBlocks(std::uint16_t track) const {
        (void)track;
        return 0;
    }
    virtual std::uint32_t readPregapBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                           std::uint32_t count) {
        (void)track, (void)first, (void)buffer, (void)count;
        return 0;
    }
    // The raw CD-Text block (24 bytes a pack), empty without.
    const std::vector<std::uint8_t>& cdTextRaw() const { return cdText_; }
    // The disc's catalog number and a track's ISRC and control bits (pre-emphasis 0x1, digital copy
    // permitted 0x2, four channels 0x8) as the file gives them; none for a format that holds none.
    const std::string& catalog() const { return catalog_; }
    std::string trackIsrc(std::uint16_t track) const {
        return track == 0 || track > isrcs_.size() ? std::string() : isrcs_[track - 1];
    }
    std::uint8_t trackControl(std::uint16_t track) const {
        return track == 0 || track > controls_.size() ? 0 : controls_[track - 1];
    }
    // A track's index points after INDEX 01, in blocks from its first block.
    std::vector<std::uint32_t> trackIndexes(std::uint16_t track) const {
        return track == 0 || track > indexes_.size() ? std::vector<std::uint32_t>() : indexes_[track - 1];
    }

    // ---- Writing, in the order of the disc-image file's calls ----
    virtual tvx::Status create(const char* path) = 0;
    // `number` 1-based. kKCD_ErrImageType when the format cannot hold it.
    virtual tvx::Status beginSession(const KCDSESSION& record, std::uint16_t number) = 0;
    // `codes`: what the format keeps beside the blocks, where it can (ImageTrackCodes).
    virtual tvx::Status beginTrack(const KCDTRACK& record, const ImageTrackCodes& codes) = 0;
    virtual void setCatalog(const std::string& catalog) { (void)catalog; }
    virtual tvx::Status append(const void* blocks, std::uint32_t count) = 0;
    virtual tvx::Status addCDText(const void* raw, std::uint32_t length) = 0;
    // Finishes the files; an image left unfinished stays unreadable.
    virtual tvx::Status finish() = 0;
    // An unfinished image (never finished, or its finish failed) keeps its data file as
    // "<name>.part" beside the chosen name, not under it; without this call it goes when the
    // format does.
    virtual void keepUnfinished() {}

    // Why the last open refused the file ("disc.cue line 4: track type CDG is not supported").
    const std::string& refusal() const { return refusal_; }

  protected:
    tvx::Status refuse(tvx::Status code, std::string why) {
        refusal_ = std::move(why);
        return code;
    }
    std::vector<std::uint8_t> cdText_;
    std::string catalog_;
    std::vector<std::string> isrcs_;
    std::vector<std::uint8_t> controls_;
    std::vector<std::vector<std::uint32_t>> indexes_;
    std::string refusal_;
};

enum class DiscImageKind { KCD, ISO, Cue };
// The format a path names by its extension (".iso", ".cue", any case); our own .kcd for any other.
DiscImageKind discImageKindOfPath(const char* path);
// A reader and writer of that format; null for our own, which the image file handles itself.
std::unique_ptr<ImageFileFormat> imageFileFormatForPath(const char* path);

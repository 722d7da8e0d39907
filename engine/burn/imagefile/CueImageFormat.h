// A cue sheet with its raw track files (".cue" and ".bin"): read with the sessions, tracks, modes,
// positions and CD-Text it describes (FILE BINARY; AUDIO, MODE1/2048, MODE1/2352, MODE2/2336,
// MODE2/2352 tracks; INDEX 00/01, PREGAP, several files, CDTEXTFILE and the text commands; REM
// SESSION for sessions after the first, the usual 11400 and 6900 blocks apart, whether or not the
// file holds the gap). Written as one .bin of 2352-byte sectors (audio as it is, data with header,
// EDC and ECC), every sector at its disc address (the gap before a later session as its first
// track's INDEX 00), beside the .cue with the catalog number, ISRCs, flags, the sound of pregaps and
// later index points it is given, the CD-Text as packs in a .cdt and as text commands; each file
// under a temporary name, renamed when the image is whole (the sheet last), so a burn that fails or
// is cancelled leaves none of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/burn/imagefile/ImageFileFormat.h"
#include "platform/discformat/CdSector.h"
#include "platform/discformat/CueSheetText.h"
#include "platform/files/FileIO.h"
#include "platform/files/PendingFile.h"

class CueImageFormat : public ImageFileFormat {
  public:
    tvx::Status openForReading(const char* path, KCDHeader* header) override;
    std::uint32_t trackBlocks(std::uint16_t track) const override;
    std::uint32_t readBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                             std::uint32_t count) override;
    std::uint32_t pregapBlocks(std::uint16_t track) const override;
    std::uint32_t readPregapBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                   std::uint32_t count) override;

    tvx::Status create(const char* path) override;
    tvx::Status beginSession(const KCDSESSION& record, std::uint16_t number) override;
    tvx::Status beginTrack(const KCDTRACK& record, const ImageTrackCodes& codes) override;
    void setCatalog(const std::string& catalog) override;
    tvx::Status append(const void* blocks, std::uint32_t count) override;
    tvx::Status addCDText(const void* raw, std::uint32_t length) override;
    tvx::Status finish() override;
    void keepUnfinished() override;

  private:
    // Reading: where a track's blocks lie and which bytes of each stored sector it delivers.
    struct Extent {
        std::size_t file = 0;
        std::uint64_t offset = 0;  // of its INDEX 01
        std::uint32_t blocks = 0;
        std::uint32_t stored = 0;  // bytes a sector takes in the file
        std::uint32_t skip = 0;    // bytes before the delivered ones
        std::uint32_t delivered = 0;
        std::uint64_t pregapOffset = 0;  // of its INDEX 00, when the file holds its pregap
        std::uint32_t pregapBlocks = 0;
    };
    // Reads `count` sectors from `first` of those at `offset` in the extent's file.
    std::uint32_t readSectors(const Extent& e, std::uint64_t offset, std::uint32_t first,
                              std::uint32_t available, void* buffer, std::uint32_t count);
    tvx::Status refuseAt(int line, const std::string& why);
    tvx::Status layOut(const tvx::disc::CueSheet& sheet, KCDHeader* header);
    tvx::Status readCDText(const tvx::disc::CueSheet& sheet);
    // Refuses a data track cut inside the volume its file system records (`start`: its disc address).
    tvx::Status checkVolume(const tvx::disc::CueSheet& sheet, std::size_t index, std::int64_t start);

    // Writing: one raw sector of the open track from one block as it arrives.
    struct Writing {
        tvx::disc::SectorKind kind = tvx::disc::SectorKind::Mode1;
        bool audio = false;
        std::uint32_t blockSize = 0;
    };
    tvx::Status writeSectors(const Writing& w, const std::uint8_t* blocks, std::uint32_t count);
    tvx::Status fill(const Writing& w, std::uint32_t count);

    std::string name_;    // of the sheet, for refusals
    std::string folder_;  // where the sheet's files lie
    std::vector<std::unique_ptr<tvx::files::FileIO>> files_;
    std::vector<Extent> extents_;

    std::string cuePath_, binPath_, cdtPath_;
    tvx::files::PendingFile binPending_;  // goes after bin_, discarding an unfinished image's track file
    tvx::files::FileIO bin_;
    tvx::disc::CueSheet sheet_;
    std::vector<std::uint8_t> packs_;  // the first session's CD-Text, 18 bytes a pack
    std::uint16_t session_ = 0;
    std::int64_t nextLba_ = 0;  // where a reader places the next sector of the .bin
    std::uint32_t binFrames_ = 0;
    bool sessionHasTrack_ = false;
    Writing track_, previous_;
    std::vector<std::uint8_t> work_;
};

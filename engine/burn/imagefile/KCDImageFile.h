// The disc-image file ("kcd"): a fixed 93774-byte header with up to 99 session and 99 track
// records, followed by each session's raw CD-Text block (when it has one) and its tracks' blocks.
//
// Every number in the file is little-endian and sits at a fixed, often unaligned, offset; the
// records below are the host-order form, turned into bytes and back only by the codec functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Status.h"

namespace tvx::files {
class FileIO;
}
class ImageFileFormat;

inline constexpr std::uint32_t kKCDMagic = 0xCD77CD88u;
// The magic of an image whose writing has not finished (or never will: a cancelled or failed
// burn). Readers of the format refuse it; ours say why.
inline constexpr std::uint32_t kKCDIncompleteMagic = 0xCD77CD00u;
inline constexpr std::uint32_t kKCDHeaderSize = 93774;
inline constexpr std::uint32_t kKCDSessionRecordSize = 90;
inline constexpr std::uint32_t kKCDTrackRecordSize = 842;
inline constexpr std::uint16_t kKCDMaxSessions = 99;
inline constexpr std::uint16_t kKCDMaxTracks = 99;
inline constexpr std::uint32_t kKCDMaxBlockSize = 65535;  // the reader keeps block sizes in 16 bits
// Offsets and lengths are 32-bit: no byte of an image may lie at or beyond 4 GiB.
inline constexpr std::uint64_t kKCDMaxFileSize = 0xFFFFFFFFull;
// A raw CD-Text block never exceeds what a drive can report (2048 packs of 24 raw bytes).
inline constexpr std::uint32_t kKCDMaxCDTextLength = 2048 * 24;

// Offsets inside the header.
inline constexpr std::uint32_t kKCDOffSessionCount = 1196;
inline constexpr std::uint32_t kKCDOffSessions = 1198;
inline constexpr std::uint32_t kKCDOffTrackCount = 10108;
inline constexpr std::uint32_t kKCDOffTracks = 10110;
inline constexpr std::uint32_t kKCDOffCDTextOffset = 93508;
inline constexpr std::uint32_t kKCDOffCDTextLength = 93512;

// Status codes of the image file: the kKCD_Err... codes of platform/core/StatusList.inc.

// Session kinds of the session record.
inline constexpr std::uint16_t kKCDSessionAudio = 0;
inline constexpr std::uint16_t kKCDSessionCDROM = 1;
inline constexpr std::uint16_t kKCDSessionXA = 2;
inline constexpr std::uint16_t kKCDSessionCDI = 3;
// Track kinds of the track record.
inline constexpr std::uint16_t kKCDTrackAudio = 0;
inline constexpr std::uint16_t kKCDTrackMode1 = 1;
inline constexpr std::uint16_t kKCDTrackForm1 = 3;  // Mode 2 Form 1
inline constexpr std::uint16_t kKCDTrackForm2 = 4;  // Mode 2 Form 2
inline constexpr std::uint16_t kKCDTrackMode2 = 5;  // Mode 2, formless or mixed

// Session record (90 bytes on disk).
struct KCDSESSION {
    std::uint16_t firstTrack = 0;   // 0: number of the session's first track (1-based)
    std::uint16_t trackCount = 0;   // 2
    std::uint8_t sao = 0;           // 4: planned session at once
    std::uint8_t alwaysOne = 0;     // 8: 1 in every session this system writes
    std::uint16_t kind = 0;         // 12: 0 audio, 1 CD-ROM, 2 CD-ROM XA, 3 CD-I
    std::uint8_t closeDisc = 0;     // 14
    std::int32_t startAddress = 0;  // 18: planned start address
};

// Track record (842 bytes on disk).
struct KCDTRACK {
    std::uint16_t number = 0;            // 0: 1-based, in file order
    std::uint16_t kind = 0;              // 4: 0 audio, 1 Mode 1, 3 Mode 2 Form 1, 4 Mode 2 Form 2, 5 Mode 2
    std::uint16_t reserved6 = 0;         // 6
    std::uint32_t blockSize = 0;         // 282
    std::uint32_t fileOffset = 0;        // 286: the track's first block
    std::uint32_t length = 0;            // 290: bytes of data
    std::uint32_t reserved294 = 0;       // 294
    std::uint32_t reserved298 = 0;       // 298
    std::uint8_t text[14] = {};          // 302
    std::uint8_t reserved316 = 0;        // 316
    std::uint16_t pregap = 0;            // 324: blocks
    std::uint16_t reserved326 = 0;       // 326
    std::uint32_t reserved328[98] = {};  // 328
    std::int32_t startAddress = 0;       // 720
};

struct KCDHeader {
    std::uint32_t magic = 0;            // 0
    std::uint16_t reserved8 = 0;        // 8
    std::uint32_t creationTime = 0;     // 10: seconds since 1970-01-01 UTC
    std::uint32_t reserved398[3] = {};  // 398, 402, 406
    std::uint16_t reserved410 = 0;      // 410
    std::uint32_t reserved412[4] = {};  // 412 .. 424
    std::uint16_t sessionCount = 0;     // 1196
    KCDSESSION sessions[kKCDMaxSessions];
    std::uint16_t trackCount = 0;  // 10108
    KCDTRACK tracks[kKCDMaxTracks];
    std::uint32_t cdTextOffset = 0;  // 93508
    std::uint32_t cdTextLength = 0;  // 93512
};

// Byte codecs of the records. Areas of the layout that hold no field are written as zero.
void KCDEncodeSession(const KCDSESSION& session, std::uint8_t* out /* 90 bytes */);
KCDSESSION KCDDecodeSession(const std::uint8_t* in /* 90 bytes */);
void KCDEncodeTrack(const KCDTRACK& track, std::uint8_t* out /* 842 bytes */);
KCDTRACK KCDDecodeTrack(const std::uint8_t* in /* 842 bytes */);
// Writes the whole header; the records at and above the counts are written as zero.
void KCDEncodeHeader(const KCDHeader& header, std::uint8_t* out /* 93774 bytes */);

// Decodes a header read from a file of `fileSize` bytes and checks every field against the
// format and the file: magic, counts, block sizes, track and CD-Text extents, session ranges.
// 0, kKCD_ErrIncomplete for the header of an image whose writing did not finish, or
// kKCD_ErrNotImage for anything an image of this format cannot hold.
tvx::Status KCDDecodeHeader(const std::uint8_t* in, std::size_t inLength, std::uint64_t fileSize,
                            KCDHeader* out);

// The bytes a track of each kind is stored with: what the image writer writes for it (audio and
// Mode 2 whole, Mode 2 Form 1 with its sub-header); 0 for a kind no track has.
std::uint32_t KCDStoredBlockSize(std::uint16_t trackKind);

// Why the sessions and tracks a header records cannot be a disc, in words that follow "its header"
// ("starts session 2 at block 5000, before the end of session 1"); empty when they can. The
// sessions take the tracks in order, each at least one; every track has a kind and the block size
// it is stored with, at least one block (`trackBlocks[n - 1]` for track n), a start inside its
// session and behind the track before it; a later session begins behind the lead-out and the gap
// of the one before; nothing passes the signed 32-bit address range. Every reader of an image
// (a copy, the image's description) takes a header only when this holds.
std::string KCDLayoutRefusal(const KCDHeader& header, const std::vector<std::uint32_t>& trackBlocks);

// Session kind from a session format (0x00, 0x10, 0x20) and whether its first track is audio,
// and back; track kind from the MMC data block type, and back.
std::uint16_t KCDSessionKindFromFormat(std::uint8_t sessionFormat, bool firstTrackAudio);
std::uint8_t KCDSessionFormatFromKind(std::uint16_t kind);
std::uint16_t KCDTrackKindFromMode(std::uint8_t mode);
std::uint8_t KCDTrackModeFromKind(std::uint16_t kind);

// What a standard image (.cue) keeps of a track beside its blocks, as a drive takes it from the cue
// sheet; our own format keeps none of it.
struct ImageTrackCodes {
    // Blocks of the sound its pregap holds: they lead the blocks written to the track, the pregap's
    // silence before them.
    std::uint32_t pregapSound = 0;
    std::string isrc;
    std::uint8_t control = 0;            // pre-emphasis 0x1, digital copy permitted 0x2, four channels 0x8
    std::vector<std::uint32_t> indexes;  // INDEX 02 and on, in blocks from the track's first block
};

// One open image file, written by the image writer or read by copy planning, the image-track
// producer and the disc description. Used by one thread at a time.
// The path's extension chooses the file format: ".iso" and ".cue" the standard ones (see
// imagefile/ImageFileFormat.h), anything else our own; the records and calls are the same for all.
// Four of its operations are virtual: the burn engine's tests put failing and short doubles in
// their place (a close that fails, a refused track, a track that reads short).
class CDImageFile {
  public:
    CDImageFile();
    virtual ~CDImageFile();
    CDImageFile(const CDImageFile&) = delete;
    CDImageFile& operator=(const CDImageFile&) = delete;

    // Opens an image for reading, or creates (truncates) one for writing.
    // 0, kErrBadArgument null path, kKCD_ErrCannotOpen, kKCD_ErrNotImage, kKCD_ErrIncomplete or
    // kKCD_ErrTruncated (reading; Refusal() says why), kKCD_ErrIO (the header placeholder cannot be
    // written).
    tvx::Status Open(const char* path, bool forWriting);
    // Opens an image for reading as a disc: Open, and its records must be one (KCDLayoutRefusal;
    // kKCD_ErrInconsistent, closed, Refusal() saying why). Every reader of a disc from an image (a
    // copy, the image's description) opens it so, and so takes the images the others take.
    tvx::Status OpenDisc(const char* path);
    // Finishes a written image (header rewritten, data flushed) and closes the file in either
    // mode. A written image answers 0 only when every write of it succeeded: otherwise the first
    // failure (kKCD_ErrTooLarge, kKCD_ErrTooManyRecords, kKCD_ErrIO) or the failure of the final write, flush
    // or close. Its header says it is complete only when its last session was closed, every
    // write and the flush succeeded and it was not abandoned; until then it says incomplete.
    virtual tvx::Status Close();
    // Closes a written image that will not be finished (a cancelled or failed burn): its header
    // keeps what was written and says it is incomplete. 0, or the failure of the writes.
    tvx::Status Abandon();
    // A standard image (.iso, .cue) left unfinished (abandoned, or its finish failed) keeps its data
    // file as "<name>.part" beside it instead of removing it; our own format stays under its name,
    // marked incomplete, either way.
    void SetKeepPartial(bool keep) { keepPartial_ = keep; }

    // Writing side, in the order: [WriteCDTextRawData] NewSession {NewTrack WriteData* CloseTrack}
    // CloseSession ... Close.
    tvx::Status NewSession(const KCDSESSION* record);
    tvx::Status CloseSession();
    virtual tvx::Status NewTrack(const KCDTRACK* record);
    tvx::Status WriteData(const void* buffer, std::uint32_t blocks);
    tvx::Status CloseTrack();
    tvx::Status WriteCDTextRawData(const void* raw, std::uint32_t length);
    // What a standard image keeps beside the blocks: the disc's catalog number, and the codes of
    // the track the next NewTrack opens. Our own format keeps none of it, and refuses a track whose
    // pregap's sound would lead its blocks (kErrBadArgument from NewTrack).
    void SetCatalog(const std::string& catalog);
    void SetNextTrackCodes(const ImageTrackCodes& codes);

    // Reading side.
    tvx::Status CDImageInfo(std::uint16_t* sessions, std::uint16_t* tracks);
    tvx::Status GetSessionInfo(std::uint16_t session, KCDSESSION* out);
    tvx::Status GetTrackInfo(std::uint16_t track, KCDTRACK* out);
    // The raw CD-Text block named by the header (malloc'd; the caller frees it), or null and 0.
    tvx::Status GetCDTextRawData(void** raw, std::uint32_t* length);
    // Positions at the track's first block; answers its whole blocks (0 for a bad number).
    virtual std::uint32_t OpenTrack(std::uint16_t track, std::uint32_t* blockSize);
    // Reads up to `blocks` whole blocks of the open track; answers the blocks read.
    virtual std::uint32_t ReadData(void* buffer, std::uint32_t blocks);
    // Reads up to `count` blocks from block `first` of a track, beside the reading of the open
    // track (whose place it keeps); answers the blocks read.
    std::uint32_t ReadTrackBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                  std::uint32_t count);
    // The whole blocks of a track (0 for a bad number); unlike the record's byte length, this
    // also counts the blocks of a track of 4 GB or more.
    std::uint32_t TrackBlocks(std::uint16_t track) const;
    // The blocks of a track's pregap a standard image's files hold (a cue sheet's gap that holds
    // sound; ImageFileFormat::pregapBlocks), and a read of up to `count` of them from `first`.
    std::uint32_t TrackPregapBlocks(std::uint16_t track) const;
    std::uint32_t ReadPregap(std::uint16_t track, std::uint32_t first, void* buffer, std::uint32_t count);
    // What a standard image (.cue) gives beside the blocks: the disc's catalog number, a track's
    // ISRC and its control bits (pre-emphasis 0x1, digital copy permitted 0x2, four channels
    // 0x8). Empty and 0 for our own format and a bad number.
    std::string Catalog() const;
    std::string TrackIsrc(std::uint16_t track) const;
    std::uint8_t TrackControl(std::uint16_t track) const;
    // A track's index points after INDEX 01 (INDEX 02 and on), in blocks from its first block; none
    // for our own format.
    std::vector<std::uint32_t> TrackIndexes(std::uint16_t track) const;
    // Why the last Open for reading refused a file, naming it; empty otherwise.
    const std::string& Refusal() const { return refusal_; }
    // The path given to the last Open.
    const std::string& Path() const { return path_; }

    // The header in host form (valid while open).
    const KCDHeader& Header() const { return header_; }
    bool IsOpen() const;
    bool IsWriting() const { return IsOpen() && forWriting_; }

  private:
    tvx::Status writeAll(const void* data, std::uint64_t length);        // at the end of the file
    tvx::Status fail(tvx::Status s);                                     // notes the first write failure
    std::unique_ptr<std::uint8_t[]> encodedHeader(bool complete) const;  // null without memory
    tvx::Status writeHeader(bool complete);                              // over the file's first bytes
    tvx::Status refuseReading(const char* path, tvx::Status code, const std::string& why);

    bool forWriting_ = false;
    std::unique_ptr<tvx::files::FileIO> file_;
    std::unique_ptr<ImageFileFormat> format_;  // a standard format in place of the file above
    std::string refusal_;
    std::string path_;
    KCDHeader header_;
    std::uint64_t end_ = 0;  // writing: the end of the file
    bool keepPartial_ = false;
    ImageTrackCodes nextCodes_;   // writing: of the track the next NewTrack opens
    tvx::Status firstError_ = 0;  // writing: the first failure, reported again by Close
    bool sessionOpen_ = false;    // writing: NewSession came without its CloseSession yet
    bool trackOpen_ = false;      // writing: the last NewTrack was taken (data goes to that track)
    bool abandoned_ = false;      // writing: the image will not be finished
    std::uint64_t fileSize_ = 0;  // reading
    std::uint16_t curBlockSize_ = 0;
    std::uint64_t readPos_ = 0;
    std::uint64_t readEnd_ = 0;
    std::uint16_t readTrack_ = 0;  // a standard format's open track and next block
    std::uint32_t readBlock_ = 0;
};

// The disc description of the disc queries and the pure decoders behind it: READ DISC
// INFORMATION, READ TOC/PMA/ATIP (full TOC, ATIP, CD-Text), READ TRACK INFORMATION and the
// capabilities page turned into values, without any I/O. Every answer is a drive's (or the
// platform's copy of a TOC) and is trusted for nothing: every length and count is bounded by the
// buffer it arrived in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/burn/cdtext/AudioCDText.h"
#include "platform/core/Status.h"

// One track of a described disc.
struct GDT_TrackEntry {
    std::uint16_t session;
    std::uint16_t track;
    // MMC data block type: 0 audio, 8 Mode 1, 9 Mode 2, 10 Mode 2 Form 1 and 12 Mode 2 Form 2 (image
    // files only), 255 unknown.
    std::uint16_t trackType;
    std::uint32_t start;
    std::uint32_t length;
};

// A described disc: a header followed by `tracks` entries, in one malloc block that always has
// room for at least one entry. The caller frees it with free().
struct GDT_DiscInfo {
    std::uint32_t freeBlocks;
    std::uint32_t usedBlocks;
    std::uint8_t discType;    // 0x00 CD-DA or CD-ROM, 0x10 CD-I, 0x20 CD-ROM XA, 0xFF undefined
    std::uint8_t discStatus;  // 0 blank, 1 complete, 2 appendable
    std::uint8_t erasable;
    std::uint8_t isDVD;
    std::uint8_t dvdKind;  // 1 DVD-ROM, 2 DVD-R, 3 DVD-RW, 5 DVD+RW, 0 otherwise
    std::uint16_t audioTracks;
    std::uint32_t largestSession;
    std::uint32_t largestTrack;
    std::uint16_t sessions;
    std::uint16_t tracks;
    GDT_TrackEntry track[1];  // `tracks` entries follow in the same block
};

inline constexpr std::uint16_t kGDT_TrackTypeAudio = 0;
inline constexpr std::uint16_t kGDT_TrackTypeMode1 = 8;
inline constexpr std::uint16_t kGDT_TrackTypeMode2 = 9;
inline constexpr std::uint16_t kGDT_TrackTypeMode2Form1 = 10;
inline constexpr std::uint16_t kGDT_TrackTypeMode2Form2 = 12;
inline constexpr std::uint16_t kGDT_TrackTypeUnknown = 255;

// Buffer sizes of the queries.
inline constexpr std::uint16_t kGDT_DiscInfoAnswerSize = 48;
inline constexpr std::uint16_t kGDT_FullTOCAnswerSize = 2048;
inline constexpr std::uint16_t kGDT_TrackInfoAnswerSize = 64;
inline constexpr std::uint16_t kGDT_ATIPAnswerSize = 32;
inline constexpr std::uint16_t kGDT_CapabilitiesAnswerSize = 64;
// Disc types per session: the table has a slot for each session number 1-99.
inline constexpr int kGDT_MaxSessions = 99;
// The CD-Text texts of one track (or of the disc): the five fields of AudioCDText.
inline constexpr std::size_t kGDT_CDTextEntrySize = sizeof(AudioCDText);

// A new record with room for `entries` entries (at least one), all zero; null when memory is short.
GDT_DiscInfo* GDT_NewDiscInfo(std::uint32_t entries);

// Disc kinds from the current profile: DVD flag and DVD kind (profile 0x1B, DVD+R, counts as a CD).
void GDT_DVDKindFromProfile(std::uint16_t profile, std::uint8_t* isDVD, std::uint8_t* dvdKind);

// A DVD+RW is written over from its first block whatever it holds: however complete it reads, it
// takes a new disc, and all its blocks are free for it.
bool GDT_IsOverwritable(const GDT_DiscInfo& disc);

// A disc that takes another session and holds data already: readers show the last session's tree
// only, so a session added without the earlier items leaves their files out of sight.
bool GDT_HoldsEarlierData(const GDT_DiscInfo& disc);

// Reads the disc type (PSEC of point A0) of each session from a full-TOC answer (format 2) of
// `received` bytes into `types` (slot s - 1 for session s). Slots of sessions without an A0 are left
// as they are; so are all of them for an answer shorter than its header.
void GDT_SessionDiscTypes(const std::uint8_t* answer, std::size_t received,
                          std::uint8_t types[kGDT_MaxSessions]);

// First and last track of a READ DISC INFORMATION answer (48 bytes): the last is byte 6, or byte 5
// minus 1 for an incomplete disc whose last session is empty. `count` is 0 for a blank disc and
// whenever the last lies below the first.
struct GDT_TrackRange {
    bool blank = false;
    int first = 0;
    int last = 0;
    int count = 0;
};
GDT_TrackRange GDT_TrackRangeOf(const std::uint8_t* discInfo);

// Builds the record of an authoring drive's disc from its answers: the disc information (48
// bytes), the current profile, the session disc types, one READ TRACK INFORMATION answer (64
// bytes) per track of the range (null for a track whose read failed) and the free blocks. Answers
// 0 with a new record, kErrNoMemory when memory is short.
struct GDT_MMCAnswers {
    const std::uint8_t* discInfo = nullptr;
    std::uint16_t profile = 0;
    const std::uint8_t* sessionTypes = nullptr;  // kGDT_MaxSessions slots
    const std::uint8_t* const* trackInfo = nullptr;
    std::uint32_t freeBlocks = 0;
};
tvx::Status GDT_DiscInfoFromAnswers(const GDT_MMCAnswers& answers, GDT_DiscInfo** out);

// What the free blocks are read from: nothing for a complete disc, the last possible lead-out
// start of a blank CD (no track information; the blocks before that address), else the free blocks of READ
// TRACK INFORMATION for `track` (on a DVD its last track, the incomplete one; 0xFF the incomplete
// track of a CD). `isDVD` is the medium's kind (a DVD+R too): a DVD's disc information holds no
// lead-out address, only FF bytes.
struct GDT_FreeBlocksSource {
    bool fromTrackInfo = false;
    std::uint8_t track = 0;
    std::uint32_t blocks = 0;  // when not from track information
};
GDT_FreeBlocksSource GDT_FreeBlocksSourceOf(const std::uint8_t* discInfo, bool isDVD);
// The free blocks (bytes 16-19) of a READ TRACK INFORMATION answer (64 bytes).
std::uint32_t GDT_TrackInfoFreeBlocks(const std::uint8_t* trackInfo);

// Describes a CD from the table of contents the system keeps for it (READ TOC format 2 layout,
// `length` bytes). kGDT_ErrUnavailable for a null table or out pointer, kErrNoMemory when memory
// is short, else 0.
tvx::Status tocToDiscInfo(const std::uint8_t* table, std::size_t length, GDT_DiscInfo** out);

// The media catalog number (format 2, 13 characters) or a track's ISRC (format 3, 12 characters) of
// a READ SUB-CHANNEL answer of `received` bytes, when the drive marks it valid and it holds printable
// characters only; empty otherwise.
std::string GDT_SubChannelCode(const std::uint8_t* answer, std::size_t received, std::uint8_t format);

// The search for where a track's pregap begins, back from its first block, over the formatted Q
// sub-channel of the blocks before it (16 bytes a block, READ CD): each run read goes to
// GDT_ScanPregapQ, latest blocks first, until it says the search is done.
struct GDT_PregapScan {
    std::uint16_t track = 0;
    std::uint32_t reportedEnd = 0;  // where the track before ends by its track information
    std::uint32_t lowest = 0;       // the lowest block found in the pregap (the track's start: none)
    std::uint32_t unknownFrom = 0;  // blocks from here up to `lowest` tell no position
    bool done = false;
    std::uint32_t first = 0;  // when done: the pregap's first block
};
GDT_PregapScan GDT_NewPregapScan(std::uint16_t track, std::uint32_t start, std::uint32_t reportedEnd);
// The Q of `count` blocks from `first` (bytes `q`, 16 a block; `count` of them read, from the run's
// end down). A block of the track's index 0 extends the pregap; a block of anything else ends it
// behind; a block whose Q tells no position (a catalog number, an ISRC) goes with the blocks around
// it, or, between the track before and the pregap, where the track information ends that track.
void GDT_ScanPregapQ(GDT_PregapScan& scan, const std::uint8_t* q, std::uint32_t first, std::uint32_t count);

// The blocks of a run of `count` formatted Q blocks (16 bytes each) that give a position in `track`
// (mode 1, its track and index numbers in BCD), in the run's order: where each lies in the run and
// its index. Blocks of another track, of no position (mode 2 or 3: a catalog number, an ISRC) and
// numbers that are not BCD are left out.
struct GDT_QIndex {
    std::uint32_t offset = 0;
    std::uint8_t index = 0;
};
std::vector<GDT_QIndex> GDT_QIndexesOfTrack(const std::uint8_t* q, std::uint32_t count, std::uint16_t track);

// The packs of a READ TOC/PMA/ATIP format 5 answer of `received` bytes: the offset of the first
// (4) and the byte count of the whole packs inside both the answer's length and what was received.
std::size_t GDT_CDTextPackBytes(const std::uint8_t* answer, std::size_t received);

// Fills `texts` ((tracks + 1) entries of AudioCDText, cleared by the caller) from CD-Text packs:
// entry 0 is the disc, entry t track t. Texts arrive as UTF-8 converted by their block's character
// code (pack 0x8F: 0x00 ISO 8859-1, 0x01 ASCII; any other code keeps ASCII bytes and turns every
// other byte into '?'); a later block replaces an earlier one's text.
void GDT_CDTextFromPacks(const std::uint8_t* packs, std::size_t bytes, std::uint16_t tracks,
                         AudioCDText* texts);

// The write-speed range of an ATIP answer (READ TOC format 4, 32 bytes). kGDT_ErrBadATIP when byte 3
// is not 0;
// else 0 with each non-null value set.
tvx::Status GDT_SpeedRangeFromATIP(const std::uint8_t* atip, int* writeOnce, std::uint16_t* lowest,
                                   std::uint16_t* highest);

// The write speed in kB/s of a MODE SENSE(10) answer of page 0x2A read into `received` bytes: the
// current write speed (page bytes 28-29) of a page long enough to hold it, else the maximum write
// speed (page bytes 20-21). -1 when the page is not there or its bytes lie outside the answer.
int GDT_WriteSpeedFromCapabilities(const std::uint8_t* answer, std::size_t received);

// The drive's write speeds for the medium in it, in kB/s, from the same answer: the write speed
// performance descriptors (page bytes 30-31 count them, 4 bytes each from byte 32, the speed in
// their bytes 2-3), those that lie inside the answer, zeros left out. Empty when there are none.
std::vector<std::uint16_t> GDT_WriteSpeedsFromCapabilities(const std::uint8_t* answer, std::size_t received);

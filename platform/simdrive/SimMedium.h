// The disc in a simulated drive: its profile, capacity and recorded structure (sessions, tracks,
// CD-Text) and the sectors written to it (kept in files: SectorStore.h). Media fixtures
// (blank CD-R, pressed audio CD, formatted DVD+RW, ...) are built here from plain descriptions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Msf.h"
#include "platform/discformat/CdSector.h"
#include "platform/simdrive/SectorStore.h"

namespace tvx::simdrive {

// MMC profile numbers of the media the drive knows.
enum class Profile : std::uint16_t {
    None = 0x0000,
    CDROM = 0x0008,
    CDR = 0x0009,
    CDRW = 0x000A,
    DVDROM = 0x0010,
    DVDR = 0x0011,
    DVDRWRestricted = 0x0013,
    DVDRWSequential = 0x0014,
    DVDPlusRW = 0x001A,
    DVDPlusR = 0x001B,
};

bool isCD(Profile p);
bool isDVD(Profile p);
// Media written at random over their whole formatted capacity: DVD+RW and DVD-RW in restricted
// overwrite.
bool overwritable(Profile p);

struct SimTrack {
    int number = 1;
    int session = 1;
    std::int32_t start = 0;     // index 1
    std::uint32_t pregap = 0;   // blocks before start that belong to this track (index 0)
    std::uint32_t size = 0;     // blocks from start, run-out included
    std::uint8_t control = 4;   // Q-channel control nibble: 0 audio, 4 data
    std::uint8_t dataMode = 1;  // 1 Mode 1, 2 Mode 2 (XA); audio 0
    SectorForm form = SectorForm::Mode1;
    bool complete = true;               // closed
    bool reserved = false;              // a fixed size was reserved before writing
    std::uint32_t written = 0;          // blocks written from start (incomplete tracks)
    std::uint32_t unreadableTail = 0;   // run-out blocks of a track-at-once track
    std::vector<std::int32_t> indexes;  // further index points (2, 3, ...) as addresses
    std::string isrc;                   // 12 characters, or empty
    bool isAudio() const { return (control & 4) == 0; }
    std::int32_t end() const { return start + static_cast<std::int32_t>(size); }
};

struct SimSession {
    int number = 1;
    int firstTrack = 1;
    int lastTrack = 1;
    std::int32_t leadOutStart = 0;
    std::uint8_t format = 0x00;  // 0x00 CD-DA/CD-ROM, 0x10 CD-I, 0x20 CD-ROM XA
    bool complete = true;
};

// One CD-Text pack as it travels in the lead-in.
using CdTextPack = std::array<std::uint8_t, 18>;

struct SimMedium {
    Profile profile = Profile::CDR;
    bool erasable = false;
    std::uint32_t capacity = 359849;         // blocks of the user area
    std::int32_t atipLeadInStart = -11634;   // address of the first lead-in (CD-R/RW)
    std::int32_t lastLeadOutStart = 359849;  // last possible start of the lead-out
    std::vector<SimSession> sessions;
    std::vector<SimTrack> tracks;
    bool finalized = false;  // no further session may be added
    bool appendable = true;  // the last closed session allows another one
    bool formatted = true;   // DVD+RW
    std::vector<CdTextPack> cdText;
    std::string mcn;  // the media catalog number, 13 digits, or empty
    SectorStore store;
    // For read-only drives: the raw 2352-byte sectors come from this file.
    std::string rawImagePath;

    bool blank() const { return tracks.empty(); }
    // The next writable address for a new track or session (the invisible track's start);
    // nullopt when nothing may be added.
    std::optional<std::int32_t> nextTrackStart() const;
    std::uint32_t freeBlocks() const;
    const SimTrack* trackAt(std::int32_t lba) const;
    SimTrack* openTrack();
    const SimSession* lastClosedSession() const;
    int nextTrackNumber() const { return tracks.empty() ? 1 : tracks.back().number + 1; }
    int nextSessionNumber() const;
    // READ TOC format 2 answer of the closed sessions (empty for a blank disc or a DVD).
    std::vector<std::uint8_t> fullToc() const;
};

// The 2352 bytes of a sector as a raw read gives them: audio as written; data with sync pattern,
// header and the EDC/ECC a drive records (platform/discformat/CdSector.h) around the user data.
std::vector<std::uint8_t> rawSectorOf(const SimMedium& m, const SimTrack& t, std::int32_t lba);
// The same into `raw` from the sector's host bytes (`bytes` of `form`; nullptr when never written);
// a reader that takes no EDC or ECC field may have them omitted (left zero).
void rawSectorFrom(const SimTrack& t, std::int32_t lba, const std::uint8_t* bytes, SectorForm form,
                   std::uint8_t* raw, disc::Parity parity = disc::Parity::Computed);

// Media fixtures.
struct TrackSource {
    bool audio = false;
    std::uint8_t dataMode = 1;              // data tracks: 1 or 2
    std::vector<std::uint8_t> bytes;        // user data (2048 a block) or PCM (2352 a block)
    std::shared_ptr<const ImageFile> file;  // the same read from this file, in place of `bytes`
    std::uint32_t blocks = 0;               // with neither: that many generated blocks
    // Blocks of its pregap; the disc's first track always has 150 before block 0, and with more it
    // starts behind block 0 (a hidden track in its pregap).
    std::uint32_t pregap = 150;
    // Sound its pregap holds (PCM, 2352 a block), ending just before the track's first block; the
    // rest of the pregap is silence.
    std::shared_ptr<const ImageFile> pregapFile;
    bool trackAtOnce = false;  // 2 unreadable run-out blocks at its end
    std::string isrc;          // audio: 12 characters, or empty
    std::uint8_t control = 0;  // audio: pre-emphasis 0x1, digital copy permitted 0x2
};
struct SessionSource {
    std::vector<TrackSource> tracks;
    std::uint8_t format = 0x00;
};

SimMedium blankCDR(int minutes = 80);
SimMedium blankCDRW(int minutes = 74);
SimMedium blankDVDR();
SimMedium blankDVDRW();
SimMedium blankDVDPlusR();
SimMedium dvdPlusRW(bool formatted);
// A DVD-RW formatted for restricted overwrite (FORMAT UNIT types 00h and 15h): one complete track
// over its capacity, written at random in whole ECC blocks.
SimMedium dvdRWRestricted();
// Lays out sessions on a medium of `profile`; all sessions closed, the last one leaving the disc
// appendable when `appendable` is set (recordable media only).
SimMedium writtenDisc(Profile profile, const std::vector<SessionSource>& sessions, bool appendable,
                      int minutes = 80);

// The MMC address mapping (LBA 0 is 00:02:00; the lead-in lies at 90:00:00 and above).
using tvx::msf::lbaToMsf;
using tvx::msf::Msf;
using tvx::msf::msfToLba;

}  // namespace tvx::simdrive

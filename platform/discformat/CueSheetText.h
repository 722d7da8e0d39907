// Cue sheets as text (the ".cue" files that describe a CD's tracks over raw track files): read into
// a plain record with every refusal naming its line and reason, and written back. Only the sheet's
// own grammar is checked here; where the tracks lie in their files is the reader's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tvx::disc {

// A sheet larger than this is no cue sheet.
inline constexpr std::size_t kMaxCueSheetBytes = 1 << 20;

enum class CueTrackType { Audio, Mode1_2048, Mode1_2352, Mode2_2336, Mode2_2352 };

// The track type's name in a sheet ("MODE1/2352") and the bytes its sectors take in the file.
const char* cueTrackTypeName(CueTrackType type);
std::uint32_t cueSectorSize(CueTrackType type);

// The CD-Text commands of the disc or of one track.
struct CueTexts {
    std::string title, performer, songwriter, composer, arranger;
    bool empty() const;
};

// FLAGS of a track, as the bits of its Q sub-channel control (IEC 60908): pre-emphasis, digital
// copy permitted, four channels. A sheet's SCMS flag has no control bit.
inline constexpr std::uint8_t kCueFlagPre = 0x01;
inline constexpr std::uint8_t kCueFlagDcp = 0x02;
inline constexpr std::uint8_t kCueFlag4ch = 0x08;

struct CueIndex {
    std::uint8_t number = 0;  // 0 (pregap) to 99
    std::uint32_t frame = 0;  // position in its file, in sectors
};

struct CueTrack {
    std::uint8_t number = 0;
    CueTrackType type = CueTrackType::Audio;
    std::size_t file = 0;           // index into CueSheet::files
    std::uint16_t session = 1;      // from REM SESSION; 1 without it
    std::uint32_t pregap = 0;       // PREGAP: sectors of silence not in the file
    std::vector<CueIndex> indexes;  // in order; INDEX 01 always among them
    CueTexts texts;
    std::string isrc;
    std::uint8_t flags = 0;  // kCueFlag... bits of its FLAGS
    int line = 0;            // of its TRACK command

    // The position of an index in the file, or of the first index when it has none of that number.
    std::uint32_t frameOf(std::uint8_t index) const;
};

struct CueSheet {
    std::vector<std::string> files;  // FILE names as written (all BINARY)
    std::vector<int> fileLines;      // the line of each FILE
    std::string cdTextFile;          // CDTEXTFILE, empty without
    std::string catalog;
    CueTexts texts;  // of the disc
    std::vector<CueTrack> tracks;
    bool sessionsMarked = false;  // REM SESSION was used
};

struct CueSheetRefusal {
    int line = 0;  // 1-based; 0 for the sheet as a whole
    std::string reason;
};

using CueSheetResult = std::variant<CueSheet, CueSheetRefusal>;

// Reads a sheet. Commands are case-insensitive; names and texts may be quoted. Refuses what a
// burner cannot follow: file types other than BINARY, track types other than the five above,
// POSTGAP, index and track numbers out of order, positions going back within a file.
CueSheetResult parseCueSheet(std::string_view text);

// Writes a sheet: CATALOG, CDTEXTFILE, the disc's texts, then each file and its tracks (REM SESSION
// before a session's first track when `sessionsMarked`), with positions as mm:ss:ff.
std::string formatCueSheet(const CueSheet& sheet);

// Sectors as "mm:ss:ff" (75 a second), and back; false for anything else (seconds past 59,
// frames past 74, minutes past 99).
std::string cueTime(std::uint32_t frames);
bool parseCueTime(std::string_view text, std::uint32_t* frames);

}  // namespace tvx::disc

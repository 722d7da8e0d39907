// The cached state of the disc in a drive, kept in every drive-list entry. All zero in a new entry;
// a rebuild of the drive list copies it for drives that stay connected.
#pragma once

#include <cstdint>

// The classification of a drive's disc (0: no disc or no information).
using DiscTypeEnum = std::uint32_t;
// Its values; the windows show each through the "GUIMsgs" text of its key (discTypeEnumKey).
inline constexpr DiscTypeEnum kDiscNone = 0;            // "No Disc"
inline constexpr DiscTypeEnum kDiscData = 1;            // "Data Disc": data tracks only
inline constexpr DiscTypeEnum kDiscAudio = 2;           // "Audio Disc": audio tracks only
inline constexpr DiscTypeEnum kDiscMixedMode = 3;       // "Mixed Mode Disc": data first, then audio
inline constexpr DiscTypeEnum kDiscCDExtra = 4;         // "CD Extra Disc": audio first, then data
inline constexpr DiscTypeEnum kDiscCDI = 5;             // "CDI Disc"
inline constexpr DiscTypeEnum kDiscCDXA = 6;            // "CDXA Disc" (never the result of a classification)
inline constexpr DiscTypeEnum kDiscBlankCD = 7;         // "Blank Disc"
inline constexpr DiscTypeEnum kDiscUnknownCD = 8;       // "Unknown Disc"
inline constexpr DiscTypeEnum kDiscDVDROM = 9;          // "DVD-ROM Disc"
inline constexpr DiscTypeEnum kDiscDVDR = 10;           // "DVD-R Disc"
inline constexpr DiscTypeEnum kDiscDVDRW = 11;          // "DVD-RW Disc"
inline constexpr DiscTypeEnum kDiscDVDPlusR = 12;       // "DVD+R Disc"
inline constexpr DiscTypeEnum kDiscDVDPlusRW = 13;      // "DVD+RW Disc"
inline constexpr DiscTypeEnum kDiscUnknownDVD = 14;     // "Unknown DVD Disc"
inline constexpr DiscTypeEnum kDiscBlankDVD = 15;       // "Blank DVD"
inline constexpr DiscTypeEnum kDiscNothingCached = 16;  // declared for the windows; never produced

constexpr bool isDVDDiscType(DiscTypeEnum type) {
    return type >= kDiscDVDROM && type <= kDiscBlankDVD;
}

// The string-table key of a classification; "" for a value outside the table.
const char* discTypeEnumKey(DiscTypeEnum type);

struct DiscInDriveInfo {
    std::uint8_t trayStatus = 0;    // 1: the last examination got no disc information
    DiscTypeEnum discTypeEnum = 0;  // the classification
    std::uint32_t discType = 0;     // disc type byte of READ DISC INFORMATION (0x00, 0x10, 0x20, 0xFF)
    std::uint32_t freeBlocks = 0;
    std::uint32_t usedBlocks = 0;
    std::uint32_t blockSize = 0;  // bytes of a block in the disc's size texts (discTypeRow); 0: none
    std::uint8_t discStatus = 0;  // 0 blank, 1 complete, 2 appendable
    std::uint8_t rewritable = 0;  // 1: an erasable disc
    // 1: the drive is at work on its disc for another program (it blanks, formats or closes it), or
    // another program holds it and it answers no question: the drive is busy, its disc unknown until
    // the work or the hold ends.
    std::uint8_t busyElsewhere = 0;

    bool operator==(const DiscInDriveInfo&) const = default;
};

// CD-Text: the disc's and each track's title, performer, songwriter, composer and arranger, as the
// 18-byte packs of the R-W sub-channel of the lead-in, and their raw form of 6-bit symbols
// (every 3 pack bytes become 4 symbol bytes) that the writer hands out in 96-byte lead-in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/burn/cdtext/AudioCDText.h"
#include "platform/core/Status.h"

inline constexpr std::uint32_t kCDTextPackSize = 18;
inline constexpr std::uint32_t kCDTextRawPackSize = 24;
inline constexpr std::uint32_t kCDTextLeadInBlockSize = 96;
inline constexpr std::uint32_t kCDTextSizePacks = 3;
// Sequence numbers are one byte and block 0's last one is recorded in a byte: 256 packs in all,
// three of them the size information.
inline constexpr std::uint32_t kCDTextMaxTextPacks = 256 - kCDTextSizePacks;
inline constexpr std::uint32_t kCDTextMaxPacks = 256;
inline constexpr std::uint8_t kCDTextLanguageEnglish = 9;
inline constexpr std::uint8_t kCDTextMaxTrack = 99;
// A READ TOC/PMA/ATIP format 5 answer: 4 header bytes and up to 2040 packs.
inline constexpr std::uint32_t kCDTextTOCAnswerSize = 36724;

// Character codes of the size information.
inline constexpr std::uint8_t kCDTextCharCodeLatin1 = 0x00;  // ISO 8859-1
inline constexpr std::uint8_t kCDTextCharCodeASCII = 0x01;   // ISO 646

// One pack as it stands in the sub-channel data: bytes only, so its layout is the layout on disc.
struct CD_TEXT_PACK_DATA {
    std::uint8_t packType;
    std::uint8_t trackNumber;  // of the string whose character begins the text bytes
    std::uint8_t sequenceNumber;
    std::uint8_t blockAndPosition;  // bit 7 double-byte, bits 6-4 block, bits 3-0 character position
    std::uint8_t text[12];
    std::uint8_t crc[2];  // most significant byte first
};
static_assert(sizeof(CD_TEXT_PACK_DATA) == kCDTextPackSize, "a pack is 18 bytes");

// The CD-Text CRC: CRC-16 with the polynomial x^16 + x^12 + x^5 + 1, initial value 0, most
// significant bit first, all bits inverted at the end.
std::uint16_t CrcHware(std::uint8_t byte, std::uint16_t polynomial, std::uint16_t accumulator);
std::uint16_t CrcUpdate(std::uint16_t crc, std::uint8_t byte);
std::uint16_t ComputeCRC(const void* data, std::size_t length);
// True when the pack's last two bytes hold the CRC of its first sixteen.
bool CheckCRC(const CD_TEXT_PACK_DATA& pack);

// The pack stream being written: a bounded array of packs and the position in it.
struct CDTextPackStream {
    CD_TEXT_PACK_DATA* packs = nullptr;
    std::uint32_t capacity = 0;  // packs the array holds
    std::uint32_t count = 0;     // packs begun
    int fill = 0;                // text bytes used in the pack being filled; 12 begins a new pack
    std::uint8_t sequence = 0;   // sequence number of the next pack
    std::uint8_t position = 0;   // characters of the current string already written
    bool overflow = false;       // a byte did not fit into the array
};

// Appends one string of `length` bytes and its terminating NUL (a lone NUL for an empty string)
// to the stream, for `track` and pack type `type`. Answers false, appending nothing, when the
// string does not fit into the stream's array.
bool PrepareCDTextPackData(CDTextPackStream& stream, std::uint8_t track, std::uint8_t type, const char* text,
                           std::size_t length);

// Builds the packs of one CD-Text block, size information included, into `packs` (room for
// kCDTextMaxPacks). `tracks[i]` holds the texts of the list's track i, null for a track without
// texts; the `leadingTracks` tracks ahead of them (the data track of a mixed-mode disc) carry "-".
// Texts are UTF-8; they are written in ISO 8859-1 (characters it lacks become '?'). When the
// texts need more packs than a block holds, every text is cut to the longest length that fits
// and *textsCut is set. Answers the number of packs, 0 when there are no tracks or more than 99.
std::uint32_t CreateCDTextPacks(std::uint8_t languageCode, const AudioCDText* const* tracks,
                                std::uint16_t trackCount, const char* title, const char* performer,
                                const char* songwriter, const char* composer, const char* arranger,
                                std::uint16_t leadingTracks, CD_TEXT_PACK_DATA* packs, bool* textsCut);

// A text that does not fit whole into the block: its string (0 the disc's, else the track's
// number on the disc) and its pack type (0x80 title, 0x81 performer, 0x82 songwriter, 0x83
// composer, 0x84 arranger).
struct CDTextCut {
    std::uint8_t track;
    std::uint8_t packType;
    bool operator==(const CDTextCut&) const = default;
};

// The texts CreateCDTextPacks cuts for the same texts, the disc's first, then track by track;
// empty when everything fits (or there is nothing to build).
std::vector<CDTextCut> CDTextCutTexts(const AudioCDText* const* tracks, std::uint16_t trackCount,
                                      const AudioCDText& disc, std::uint16_t leadingTracks);

// A text CD-Text cannot hold as typed: its characters beyond ISO 8859-1 are written as '?'. Its
// string (0 the disc's, else the track's number on the disc), pack type (as CDTextCut), the text
// (UTF-8) and what the disc will show.
struct CDTextChange {
    std::uint8_t track;
    std::uint8_t packType;
    std::string text;
    std::string written;
};

// The texts of the same block that change so, the disc's first, then track by track.
std::vector<CDTextChange> CDTextLatin1Changes(const AudioCDText* const* tracks, std::uint16_t trackCount,
                                              const AudioCDText& disc, std::uint16_t leadingTracks);

// The same block in raw form: a malloc'd block (the caller frees it) of 24 bytes per pack, and
// its size; null with size 0 when there are no tracks, more than 99, or memory is short.
void* CreateCDTextData(std::uint8_t languageCode, const AudioCDText* const* tracks, std::uint16_t trackCount,
                       const char* title, const char* performer, const char* songwriter, const char* composer,
                       const char* arranger, std::uint32_t& size, std::uint16_t leadingTracks,
                       bool* textsCut = nullptr);

// Converts whole packs into raw symbols: every 3 bytes into four 6-bit symbols. Does nothing when
// an argument is null or 0; converts only as many packs as both sizes allow.
void ConvertToRawCDTextData(const void* packs, std::uint32_t packBytes, void* raw, std::uint32_t rawBytes);

// The other way: raw symbols back into packs, every four symbols into 3 bytes; as many whole packs
// as both sizes allow.
void ConvertRawCDTextDataToPacks(const void* raw, std::uint32_t rawBytes, void* packs,
                                 std::uint32_t packBytes);

// The drive's answer to READ TOC/PMA/ATIP format 5 (`received` bytes of it arrived) as a raw
// block (malloc'd; the caller frees it). Only whole packs within both the answer's own length
// and the bytes received are taken. Answers the raw size, 0 when there are no packs or no memory.
std::uint32_t ConvertTOCAnswerToRawCDTextData(const void* answer, std::uint32_t received, void** raw);

// Reads the CD-Text of the disc in a source drive as a raw block (malloc'd; the caller frees it).
// Answers its size, 0 for a drive or disc without CD-Text, a failed read or no memory.
std::uint32_t getCDTEXTDataFromDevice(std::uint32_t deviceRef, void** raw);

// Fills `blocks` lead-in blocks of 96 bytes from the raw block, starting at *readOffset and
// starting over at the raw block's beginning whenever its end is reached; *readOffset ends after
// the last byte copied. kErrBadArgument for a null or empty argument.
tvx::Status FillCDTextLeadInBlocks(const void* raw, std::uint32_t rawSize, std::uint32_t* readOffset,
                                   void* buffer, std::uint32_t blocks);

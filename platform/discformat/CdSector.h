// Raw CD sectors of 2352 bytes (ECMA-130): the sync pattern, the header with the sector's absolute
// time, the Mode 2 sub-header, and the error detection (EDC) and correction (ECC, P and Q parity)
// that a drive would add, so that a raw track file holds sectors any reader and burner accepts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx::disc {

inline constexpr std::size_t kRawSectorBytes = 2352;
inline constexpr std::size_t kUserDataBytes = 2048;
inline constexpr std::size_t kMode2Bytes = 2336;      // everything behind the header
inline constexpr std::size_t kForm2DataBytes = 2324;  // user data of a Mode 2 Form 2 sector
inline constexpr std::size_t kSubHeaderBytes = 8;
inline constexpr std::size_t kSyncHeaderBytes = 16;  // ECMA-130, 14.1 and 14.2
inline constexpr std::int32_t kLbaToAbsoluteFrames = 150;

enum class SectorKind {
    Mode1,          // 2048 bytes of user data
    Mode2Form1,     // sub-header, 2048 bytes of user data
    Mode2Form2,     // sub-header, 2324 bytes of user data
    Mode2Formless,  // 2336 bytes taken as they are
};

// The sub-header of a Form 1 or Form 2 data sector (ECMA-130, 14.4.4: file 0, channel 0, submode
// data or form 2 data, coding 0), written twice.
void writeSubHeader(std::uint8_t* out /* 8 bytes */, bool form2);

// Whether a raw sector is built with its EDC and ECC, or with those bytes left zero for a reader
// that takes only the sync, header, sub-header and user data: their parity costs more than all the
// rest of the sector.
enum class Parity { Computed, Omitted };

// Builds the raw sector at logical block `lba` from `body`: for Mode 1 the 2048 user bytes; for
// Mode 2 the 2336 bytes behind the header (sub-header first). EDC and ECC are computed for Mode 1
// and Form 1, the EDC for Form 2 (unless `parity` omits them); a formless Mode 2 body is taken as it
// is.
void encodeRawSector(SectorKind kind, std::int32_t lba, const std::uint8_t* body,
                     std::uint8_t* raw /* 2352 */, Parity parity = Parity::Computed);

// The EDC of ECMA-130, 14.3: a CRC of 32 bits over `length` bytes.
std::uint32_t sectorEdc(const std::uint8_t* data, std::size_t length);

// The P and Q parity of ECMA-130, Annex A, over bytes 12 to 2075 of `raw` (its header zeroed first
// for Mode 2), written into bytes 2076 to 2351.
void writeSectorEcc(std::uint8_t* raw, bool zeroHeader);

}  // namespace tvx::disc

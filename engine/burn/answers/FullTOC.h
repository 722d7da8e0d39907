// The descriptors of a full table of contents (READ TOC/PMA/ATIP format 2, MMC-5 6.26.3.4): a
// 4-byte header whose first two bytes give the data length, then 11-byte descriptors. The walk
// keeps to the bytes received, to the buffer and to 2 + the data length, whichever ends first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Points of the descriptors that describe a session (MMC-5, table 492).
inline constexpr std::uint8_t kTOCPointFirstTrack = 0xA0;  // PSEC: the session's disc type
inline constexpr std::uint8_t kTOCPointLastTrack = 0xA1;   // PMIN: the session's last track
inline constexpr std::uint8_t kTOCPointLeadOut = 0xA2;     // PMIN:PSEC:PFRAME: the lead-out start
inline constexpr std::size_t kTOCDescriptorSize = 11;
inline constexpr std::size_t kTOCHeaderSize = 4;

struct FullTOCDescriptor {
    std::uint8_t session = 0;  // byte 0
    std::uint8_t point = 0;    // byte 3
    std::uint8_t pmin = 0;     // byte 8
    std::uint8_t psec = 0;     // byte 9
    std::uint8_t pframe = 0;   // byte 10
};

// The descriptors of an answer of `received` bytes, in order.
std::vector<FullTOCDescriptor> fullTOCDescriptors(const std::uint8_t* answer, std::size_t received);

// The logical block address of a descriptor's PMIN:PSEC:PFRAME (its MSF less the 150 blocks before
// address 0), as a signed 64-bit number.
std::int64_t fullTOCAddress(const FullTOCDescriptor& d);

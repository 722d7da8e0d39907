// Explicit encoders for every number that goes to disc or into a file.
// Nothing in the project writes a host-order struct as bytes; it goes through these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx {

// Big-endian (most significant byte first): MMC data, Apple partition map, HFS, HFS Plus, "TMND".
inline void putBE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void putBE24(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 16);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v);
}
inline void putBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void putBE64(std::uint8_t* p, std::uint64_t v) {
    putBE32(p, std::uint32_t(v >> 32));
    putBE32(p + 4, std::uint32_t(v));
}
inline std::uint16_t getBE16(const std::uint8_t* p) {
    return std::uint16_t((p[0] << 8) | p[1]);
}
inline std::uint32_t getBE24(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}
inline std::uint32_t getBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint64_t getBE64(const std::uint8_t* p) {
    return (std::uint64_t(getBE32(p)) << 32) | getBE32(p + 4);
}

// Little-endian (least significant byte first): the disc-image file, the drive database.
inline void putLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void putLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline void putLE64(std::uint8_t* p, std::uint64_t v) {
    putLE32(p, std::uint32_t(v));
    putLE32(p + 4, std::uint32_t(v >> 32));
}
inline std::uint16_t getLE16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t getLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t getLE64(const std::uint8_t* p) {
    return std::uint64_t(getLE32(p)) | (std::uint64_t(getLE32(p + 4)) << 32);
}

// Both-byte orders (ISO 9660 7.2.3 / 7.3.3): little-endian copy first, then big-endian.
inline void putBoth16(std::uint8_t* p, std::uint16_t v) {
    putLE16(p, v);
    putBE16(p + 2, v);
}
inline void putBoth32(std::uint8_t* p, std::uint32_t v) {
    putLE32(p, v);
    putBE32(p + 4, v);
}
// Reads a both-order field; false when the two halves disagree (a damaged or crafted record).
inline bool getBoth16(const std::uint8_t* p, std::uint16_t* out) {
    *out = getLE16(p);
    return *out == getBE16(p + 2);
}
inline bool getBoth32(const std::uint8_t* p, std::uint32_t* out) {
    *out = getLE32(p);
    return *out == getBE32(p + 4);
}

}  // namespace tvx

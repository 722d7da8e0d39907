#include "platform/discformat/CdSector.h"

#include <array>
#include <cstring>

#include "platform/core/ByteOrder.h"

namespace tvx::disc {

namespace {

// Offsets in a raw sector (ECMA-130, 14).
constexpr std::size_t kHeader = 12;
constexpr std::size_t kModeByte = 15;
constexpr std::size_t kMode1Edc = 2064;
constexpr std::size_t kForm1Edc = 2072;
constexpr std::size_t kForm2Edc = 2348;
constexpr std::size_t kPParity = 2076;
constexpr std::size_t kQParity = 2248;
// The parity is computed over the words from the header on (Annex A): 1032 words, two bytes each.
constexpr std::size_t kPColumns = 86;  // 43 words x 2 bytes
constexpr std::size_t kPRows = 24;
constexpr std::size_t kQDiagonals = 52;  // 26 words x 2 bytes
constexpr std::size_t kQLength = 43;
constexpr std::size_t kQSpan = 2236;  // the data and the P parity, in bytes

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1 (Annex A), alpha = x.
constexpr std::uint8_t times2(std::uint8_t v) {
    return std::uint8_t((v << 1) ^ (v & 0x80 ? 0x1D : 0));
}

struct Tables {
    std::array<std::uint32_t, 256> edc{};
    std::array<std::uint8_t, 256> divideBy3{};  // v / (alpha + 1)
    Tables() {
        // The EDC polynomial (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), least significant bit first.
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (c & 1 ? 0xD8018001u : 0);
            edc[i] = c;
        }
        for (unsigned v = 0; v < 256; ++v)
            divideBy3[std::uint8_t(v ^ times2(std::uint8_t(v)))] = std::uint8_t(v);
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// One RS code word of `length` data bytes taken from `area` by `at(i)`; its two parity bytes make
// the sum of the word and its sum weighted by alpha^(n-1-i) both zero.
template <typename At>
void parity(const std::uint8_t* area, std::size_t length, At at, std::uint8_t* p0, std::uint8_t* p1) {
    std::uint8_t sum = 0, weighted = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t v = area[at(i)];
        sum ^= v;
        weighted = times2(std::uint8_t(weighted ^ v));
    }
    weighted = times2(weighted);
    const std::uint8_t first = tables().divideBy3[std::uint8_t(sum ^ weighted)];
    *p0 = first;
    *p1 = std::uint8_t(first ^ sum);
}

std::uint8_t bcd(unsigned v) {
    return std::uint8_t((v / 10) << 4 | (v % 10));
}

}  // namespace

void writeSubHeader(std::uint8_t* out, bool form2) {
    const std::uint8_t submode = form2 ? 0x20 : 0x08;
    const std::uint8_t sub[kSubHeaderBytes] = {0, 0, submode, 0, 0, 0, submode, 0};
    std::memcpy(out, sub, sizeof sub);
}

std::uint32_t sectorEdc(const std::uint8_t* data, std::size_t length) {
    const Tables& t = tables();
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < length; ++i) c = (c >> 8) ^ t.edc[(c ^ data[i]) & 0xFF];
    return c;
}

void writeSectorEcc(std::uint8_t* raw, bool zeroHeader) {
    std::uint8_t saved[4];
    std::memcpy(saved, raw + kHeader, 4);
    if (zeroHeader) std::memset(raw + kHeader, 0, 4);
    std::uint8_t* area = raw + kHeader;
    for (std::size_t c = 0; c < kPColumns; ++c)
        parity(
            area, kPRows, [c](std::size_t row) { return row * kPColumns + c; }, raw + kPParity + c,
            raw + kPParity + kPColumns + c);
    for (std::size_t d = 0; d < kQDiagonals; ++d) {
        const std::size_t base = (d >> 1) * kPColumns + (d & 1);
        parity(
            area, kQLength, [base](std::size_t i) { return (base + i * (kPColumns + 2)) % kQSpan; },
            raw + kQParity + d, raw + kQParity + kQDiagonals + d);
    }
    std::memcpy(raw + kHeader, saved, 4);
}

void encodeRawSector(SectorKind kind, std::int32_t lba, const std::uint8_t* body, std::uint8_t* raw,
                     Parity parity) {
    std::memset(raw, 0, kRawSectorBytes);
    std::memset(raw + 1, 0xFF, 10);
    const std::int64_t a = std::int64_t(lba) + kLbaToAbsoluteFrames;
    const unsigned frames = a < 0 ? 0u : unsigned(a);
    raw[kHeader] = bcd(frames / 4500 % 100);
    raw[kHeader + 1] = bcd(frames / 75 % 60);
    raw[kHeader + 2] = bcd(frames % 75);
    if (kind == SectorKind::Mode1) {
        raw[kModeByte] = 1;
        std::memcpy(raw + kSyncHeaderBytes, body, kUserDataBytes);
        if (parity == Parity::Omitted) return;
        tvx::putLE32(raw + kMode1Edc, sectorEdc(raw, kMode1Edc));
        writeSectorEcc(raw, false);
        return;
    }
    raw[kModeByte] = 2;
    std::memcpy(raw + kSyncHeaderBytes, body, kMode2Bytes);
    if (parity == Parity::Omitted) return;
    if (kind == SectorKind::Mode2Form1) {
        tvx::putLE32(raw + kForm1Edc, sectorEdc(raw + kSyncHeaderBytes, kForm1Edc - kSyncHeaderBytes));
        writeSectorEcc(raw, true);
    } else if (kind == SectorKind::Mode2Form2) {
        tvx::putLE32(raw + kForm2Edc, sectorEdc(raw + kSyncHeaderBytes, kForm2Edc - kSyncHeaderBytes));
    }
}

}  // namespace tvx::disc

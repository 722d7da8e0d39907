// Raw CD sectors: header and sub-header bytes where ECMA-130 puts them, and EDC and ECC that an
// independent check of the codes accepts, and that catch a changed byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/discformat/CdSector.h"

using namespace tvx::disc;

namespace {

using Sector = std::array<std::uint8_t, kRawSectorBytes>;

// GF(2^8) of ECMA-130 Annex A through log tables, apart from the encoder's own arithmetic.
struct Field {
    std::array<std::uint8_t, 512> exp{};
    std::array<int, 256> log{};
    Field() {
        unsigned v = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = std::uint8_t(v);
            log[v] = i;
            v <<= 1;
            if (v & 0x100) v ^= 0x11D;
        }
    }
    std::uint8_t mul(std::uint8_t a, int power) const { return a ? exp[(log[a] + power) % 255] : 0; }
};

// The two syndromes of every P and Q word of Annex A, in its own terms: 16-bit words S(n) from
// byte 12, P words down the 43 columns of 24 words (plus 2 parity), Q words along the 26 diagonals
// of 43 words (plus 2 parity), each byte plane apart. True when all are zero.
bool parityHolds(Sector s, bool mode2) {
    static const Field f;
    if (mode2) std::fill(s.begin() + 12, s.begin() + 16, 0);
    auto byteOf = [&](std::size_t word, int plane) { return s[12 + 2 * word + plane]; };
    for (int plane = 0; plane < 2; ++plane) {
        for (std::size_t np = 0; np < 43; ++np) {
            std::uint8_t s0 = 0, s1 = 0;
            for (std::size_t mp = 0; mp < 26; ++mp) {
                const std::uint8_t v = byteOf(43 * mp + np, plane);
                s0 ^= v;
                s1 ^= f.mul(v, int(25 - mp));
            }
            if (s0 || s1) return false;
        }
        for (std::size_t nq = 0; nq < 26; ++nq) {
            std::uint8_t s0 = 0, s1 = 0;
            for (std::size_t mq = 0; mq < 45; ++mq) {
                const std::size_t word = mq < 43 ? (44 * mq + 43 * nq) % 1118 : 1118 + 26 * (mq - 43) + nq;
                const std::uint8_t v = byteOf(word, plane);
                s0 ^= v;
                s1 ^= f.mul(v, int(44 - mq));
            }
            if (s0 || s1) return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// A CRC followed by its own value (least significant byte first) leaves no remainder.
bool edcHolds(const std::uint8_t* covered, std::size_t length) {
    return sectorEdc(covered, length + 4) == 0;
}

}  // namespace

TEST(CdSector, Mode1SectorCarriesHeaderEdcAndEcc) {
    const auto user = noise(kUserDataBytes, 1);
    Sector s{};
    encodeRawSector(SectorKind::Mode1, 4500 * 3 - 150 + 75 * 12 + 7, user.data(), s.data());
    const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_TRUE(std::equal(sync, sync + 12, s.begin()));
    EXPECT_EQ(s[12], 0x03);  // 03:12:07 in BCD
    EXPECT_EQ(s[13], 0x12);
    EXPECT_EQ(s[14], 0x07);
    EXPECT_EQ(s[15], 1);
    EXPECT_TRUE(std::equal(user.begin(), user.end(), s.begin() + 16));
    EXPECT_TRUE(edcHolds(s.data(), 2064));
    EXPECT_TRUE(std::all_of(s.begin() + 2068, s.begin() + 2076, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(parityHolds(s, false));

    // Any changed byte of data or header breaks the codes.
    for (std::size_t at : {12u, 16u, 1000u, 2063u, 2100u, 2351u}) {
        Sector bad = s;
        bad[at] ^= 0x40;
        EXPECT_FALSE(parityHolds(bad, false)) << at;
    }
}

TEST(CdSector, Mode2FormsCarryTheirOwnCodes) {
    auto body = noise(kMode2Bytes, 2);
    writeSubHeader(body.data(), false);
    Sector s{};
    encodeRawSector(SectorKind::Mode2Form1, 0, body.data(), s.data());
    EXPECT_EQ(s[12], 0x00);
    EXPECT_EQ(s[13], 0x02);  // LBA 0 is 00:02:00
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(s[18], 0x08);  // form 1 data
    EXPECT_TRUE(std::equal(body.begin() + 8, body.begin() + 2056, s.begin() + 24));
    EXPECT_TRUE(edcHolds(s.data() + 16, 2056));
    EXPECT_TRUE(parityHolds(s, true));
    EXPECT_FALSE(parityHolds(s, false));  // the header stays out of a Mode 2 sector's parity

    writeSubHeader(body.data(), true);
    encodeRawSector(SectorKind::Mode2Form2, 10, body.data(), s.data());
    EXPECT_EQ(s[18], 0x20);
    EXPECT_TRUE(std::equal(body.begin() + 8, body.begin() + 2332, s.begin() + 24));
    EXPECT_TRUE(edcHolds(s.data() + 16, 2332));

    // A formless body is taken byte for byte.
    const auto raw = noise(kMode2Bytes, 3);
    encodeRawSector(SectorKind::Mode2Formless, 10, raw.data(), s.data());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), s.begin() + 16));
}

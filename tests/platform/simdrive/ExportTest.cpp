// Scripted burns sent straight to the simulated drive, their exported disc read back by outside tools.
#include <algorithm>

#include "platform/discformat/CdSector.h"
#include "tests/platform/simdrive/ExportBurns.h"

using namespace simtest;

TEST(SimDriveExport, TrackAtOnceDataBurnReadsBackWithIsoinfoAndCdInfo) {
    Harness h;
    trackAtOnceDataBurnReadsBackWithIsoinfoAndCdInfo(h);
}

TEST(SimDriveExport, SessionAtOnceAudioBurnWithCdTextReadsBackWithCdInfoAndCdrskin) {
    Harness h;
    sessionAtOnceAudioBurnWithCdTextReadsBackWithCdInfoAndCdrskin(h);
}

namespace {

// The EDC of a CD data sector as ECMA-130 (14.3) defines it, bit by bit: the CRC of polynomial
// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), least significant bit first, stored little-endian.
std::uint32_t edcOf(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
    }
    return crc;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

// The export's disc.bin holds the sectors as a drive records them: sync, header, the user data and
// the EDC and ECC (as the product's own .cue/.bin writer makes them, with the same code), for a
// Mode 1 track and for a Mode 2 Form 1 track alike; a raw READ CD answers the same bytes.
TEST(SimDriveExport, DiscBinSectorsCarryTheirEdcAndEcc) {
    struct Case {
        const char* name;
        std::uint8_t dataMode;
        tvx::disc::SectorKind kind;
    };
    const Case cases[] = {{"Mode 1", 1, tvx::disc::SectorKind::Mode1},
                          {"Mode 2 Form 1", 2, tvx::disc::SectorKind::Mode2Form1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(40 * 2048);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + i / 2048);
        TrackSource t;
        t.dataMode = c.dataMode;
        t.bytes = data;
        Harness h;
        h.drive->insertMedium(
            writtenDisc(Profile::CDR, {{{t}, std::uint8_t(c.dataMode == 2 ? 0x20 : 0)}}, false));
        TempDir tmp("edc");
        std::string error;
        ASSERT_TRUE(exportDisc(*h.drive->mediumSnapshot(), h.drive->writeRecord(), tmp.path(), &error))
            << error;
        const Bytes bin = readAll(fs::path(tmp.path()) / "disc.bin");
        ASSERT_GE(bin.size(), 40u * 2352);
        for (std::int32_t lba : {0, 17, 39}) {
            const std::uint8_t* s = bin.data() + std::size_t(lba) * 2352;
            const std::uint8_t* user = data.data() + std::size_t(lba) * 2048;
            EXPECT_EQ(s[15], c.dataMode);
            if (c.dataMode == 1) {
                EXPECT_TRUE(std::equal(user, user + 2048, s + 16));
                EXPECT_EQ(le32(s + 2064), edcOf(s, 2064));
            } else {
                EXPECT_EQ(s[18] & 0x20, 0);  // Form 1
                EXPECT_TRUE(std::equal(user, user + 2048, s + 24));
                EXPECT_EQ(le32(s + 2072), edcOf(s + 16, 2056));
            }
            EXPECT_NE(Bytes(s + 2076, s + 2352), Bytes(276, 0));  // the P and Q parity
            std::uint8_t expected[2352];
            std::uint8_t body[2336] = {};
            std::copy(user, user + 2048, body + (c.dataMode == 2 ? 8 : 0));
            tvx::disc::encodeRawSector(c.kind, lba, body, expected);
            EXPECT_TRUE(std::equal(expected, expected + 2352, s)) << "sector " << lba;
            // READ CD, all fields: the same 2352 bytes.
            Bytes cdb{0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0, 0};
            tvx::putBE32(&cdb[2], std::uint32_t(lba));
            const Bytes raw = h.in(cdb, 2352);
            EXPECT_EQ(raw, Bytes(s, s + 2352));
        }
    }
}

// The simulated drive's mode pages and feature lists.
#include <chrono>
#include <map>

#include "DriveHarness.h"
#include "platform/simdrive/Fixtures.h"
#include "platform/simdrive/SimMedium.h"

using namespace simtest;
using namespace std::chrono_literals;
using namespace tvx::simdrive;
using tvx::getBE16;
using tvx::getBE32;

TEST(SimDriveModePages, Page05DefaultsChangeableMaskAndValidation) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    const Bytes def = h.in({0x5A, 0, 0x80 | 0x05, 0, 0, 0, 0, 0, 68, 0}, 68);
    ASSERT_EQ(def.size(), 60u);
    EXPECT_EQ(getBE16(&def[0]), 58);
    EXPECT_EQ(def[8] & 0x3F, 0x05);
    EXPECT_EQ(def[9], 0x32);
    EXPECT_EQ(def[10] & 0x0F, 1);
    EXPECT_EQ(def[12], 8);
    EXPECT_EQ(getBE16(&def[8 + 14]), 150);
    const Bytes mask = h.in({0x5A, 0, 0x40 | 0x05, 0, 0, 0, 0, 0, 68, 0}, 68);
    EXPECT_EQ(mask[10], 0x7F);
    EXPECT_EQ(senseOf(h.run({0x5A, 0, 0xC0 | 0x05, 0, 0, 0, 0, 0, 68, 0}, DataDirection::FromDevice,
                            Bytes(68).data(), 68)),
              (Sense{5, 0x39, 0}));
    // Valid settings stick; invalid ones are refused and change nothing.
    EXPECT_EQ(senseOf(h.setWrite(2)), kGood);
    EXPECT_EQ(h.in({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 68, 0}, 68)[10] & 0x0F, 2);
    struct Bad {
        const char* name;
        std::function<void(std::uint8_t*)> edit;
    };
    const Bad bad[] = {
        {"raw write type", [](std::uint8_t* p) { p[2] = (p[2] & 0xF0) | 3; }},
        {"reserved block type", [](std::uint8_t* p) { p[4] = 5; }},
        {"audio blocks in a data track",
         [](std::uint8_t* p) {
             p[2] = 1;
             p[3] = 4;
             p[4] = 0;
         }},
        {"data blocks in an audio track",
         [](std::uint8_t* p) {
             p[2] = 1;
             p[3] = 0;
             p[4] = 8;
         }},
        {"reserved multi-session", [](std::uint8_t* p) { p[3] = 0x80 | 4; }},
        {"unknown session format", [](std::uint8_t* p) { p[8] = 0x30; }},
        {"page length", [](std::uint8_t* p) { p[1] = 0x30; }},
        {"unchangeable reserved byte", [](std::uint8_t* p) { p[6] = 1; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(senseOf(h.page05(b.edit)), (Sense{5, 0x26, 0}));
        EXPECT_EQ(h.in({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 68, 0}, 68)[10] & 0x0F, 2);
    }
    // Page 0x2A carries the buffer size; page 0x30 exists only on JustLink drives.
    const Bytes caps = h.in({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 64, 0}, 64);
    EXPECT_EQ(caps[8] & 0x3F, 0x2A);
    EXPECT_EQ(getBE16(&caps[8 + 12]), 2048);
    EXPECT_EQ(senseOf(h.run({0x5A, 0, 0x30, 0, 0, 0, 0, 0, 32, 0}, DataDirection::FromDevice,
                            Bytes(32).data(), 32)),
              (Sense{5, 0x24, 0}));
}

TEST(SimDriveModePages, DvdMinusRDoesNotTakeTrackAtOnce) {
    Harness h;
    h.drive->insertMedium(blankDVDR());
    EXPECT_EQ(senseOf(h.setWrite(1)), (Sense{5, 0x26, 0}));
    EXPECT_EQ(senseOf(h.setWrite(0)), kGood);
}

TEST(SimDriveConfiguration, FeaturesFollowTheMediumAndTheRequestType) {
    struct Case {
        const char* name;
        std::optional<SimMedium> medium;
        std::vector<std::uint16_t> current;
        std::vector<std::uint16_t> notCurrent;
    };
    const Case cases[] = {
        {"empty", std::nullopt, {0x0000, 0x0001, 0x0003}, {0x0010, 0x001E, 0x002D}},
        {"blank CD-R", blankCDR(), {0x0010, 0x001E, 0x0021, 0x002D, 0x002E}, {0x001F, 0x002A, 0x002F}},
        {"closed CD-R", closedDataCD(), {0x0010, 0x001E}, {0x0021, 0x002D, 0x002E}},
        {"blank DVD-R", blankDVDR(), {0x001F, 0x0021, 0x002F}, {0x001E, 0x002D, 0x002A}},
        {"DVD+RW", dvdPlusRW(true), {0x001F, 0x0020, 0x0023, 0x002A}, {0x0021, 0x002F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.medium) h.drive->insertMedium(*c.medium);
        const Bytes all = h.config(0);
        ASSERT_GE(all.size(), 8u);
        EXPECT_EQ(getBE32(&all[0]), all.size() - 4);
        std::map<std::uint16_t, bool> features;
        std::uint16_t previous = 0;
        for (std::size_t off = 8; off + 4 <= all.size(); off += 4 + all[off + 3]) {
            const std::uint16_t code = getBE16(&all[off]);
            if (off > 8) {
                EXPECT_GT(code, previous);  // ascending feature order
            }
            previous = code;
            features[code] = all[off + 2] & 1;
        }
        for (auto f : c.current) EXPECT_TRUE(features[f]) << std::hex << f;
        for (auto f : c.notCurrent) EXPECT_FALSE(features[f]) << std::hex << f;
        // Only current features with RT 1; exactly the one asked with RT 2.
        const Bytes cur = h.config(1);
        for (std::size_t off = 8; off + 4 <= cur.size(); off += 4 + cur[off + 3])
            EXPECT_TRUE(cur[off + 2] & 1);
        const Bytes one = h.config(2, 0x002D);
        ASSERT_EQ(one.size(), 8u + 4 + 4);
        EXPECT_EQ(getBE16(&one[8]), 0x002D);
        // The profile list marks the current profile.
        const std::uint16_t profile = getBE16(&all[6]);
        bool marked = profile == 0;
        for (std::size_t off = 12; off + 4 <= 12u + all[11]; off += 4) {
            if (getBE16(&all[off]) == profile) marked = all[off + 2] & 1;
        }
        EXPECT_TRUE(marked);
    }
}

TEST(SimDriveModePages, JustLinkPageOnDrivesThatHaveIt) {
    SimDriveSpec spec;
    spec.justLink = true;
    spec.bufe = false;
    Harness h(spec);
    h.drive->insertMedium(blankCDR());
    Bytes d = h.in({0x5A, 0, 0x30, 0, 0, 0, 0, 0, 32, 0}, 32);
    ASSERT_EQ(d.size(), 16u);
    EXPECT_EQ(d[8] & 0x3F, 0x30);
    EXPECT_EQ(d[10] & 1, 1);
    EXPECT_EQ(d[11] & 1, 0);
    d[11] |= 1;
    EXPECT_EQ(senseOf(h.out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, d)), kGood);
    EXPECT_EQ(h.in({0x5A, 0, 0x30, 0, 0, 0, 0, 0, 32, 0}, 32)[11] & 1, 1);
    // Without BUFE the bit does not change: the drive refuses it.
    EXPECT_EQ(senseOf(h.page05([](std::uint8_t* p) { p[2] |= 0x40; })), (Sense{5, 0x26, 0}));
}

TEST(SimDriveConfiguration, FeatureFieldsTellCapabilitiesNotState) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    auto feature = [&](std::uint16_t code) {
        const Bytes one = h.config(2, code);
        return one.size() > 12 ? Bytes(one.begin() + 12, one.end()) : Bytes{};
    };
    // Removable Medium: the Lock bit says the drive can lock the tray, whether or not it is locked
    // now; the lock state itself is in page 2A.
    for (bool prevent : {false, true}) {
        ASSERT_EQ(senseOf(h.run({0x1E, 0, 0, 0, std::uint8_t(prevent), 0})), kGood);
        const Bytes removable = feature(0x0003);
        ASSERT_EQ(removable.size(), 4u);
        EXPECT_EQ(removable[0] & 0x01, 1) << prevent;
        EXPECT_EQ(removable[0] >> 5, 1) << prevent;  // tray
    }
    // CD Read: the CD-Text bit, as READ TOC format 5 gives the CD-Text packs (cd-info asks it).
    const Bytes cdRead = feature(0x001E);
    ASSERT_EQ(cdRead.size(), 4u);
    EXPECT_EQ(cdRead[0] & 0x01, 1);
    // CD Track at Once: bit n of Data Type Supported offers data block type n; the drive takes
    // 0, 8, 9, 10, 12 and 13 in page 05.
    const Bytes tao = feature(0x002D);
    ASSERT_EQ(tao.size(), 4u);
    EXPECT_EQ(getBE16(&tao[2]), 0x3701);
    for (std::uint8_t dbt = 0; dbt < 16; ++dbt) {
        const bool offered = getBE16(&tao[2]) >> dbt & 1;
        const bool taken = senseOf(h.setWrite(1, dbt, dbt != 0)) == kGood;
        if (offered) {
            EXPECT_TRUE(taken) << int(dbt);
        }
    }
}

TEST(SimDriveConfiguration, TheCurrentProfileIsOneTheDriveLists) {
    struct Case {
        const char* name;
        bool readsDVD, writesCD, writesDVD;
        SimMedium medium;
        std::uint16_t profile;
    };
    const Case cases[] = {
        {"DVD-R in a DVD writer", true, true, true, blankDVDR(), 0x0011},
        {"DVD-R in a combo drive reads as DVD-ROM", true, true, false, blankDVDR(), 0x0010},
        {"CD-R in a DVD-ROM reader reads as CD-ROM", true, false, false, blankCDR(), 0x0008},
        {"DVD in a CD writer is no medium it knows", false, true, false, blankDVDR(), 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDriveSpec spec;
        spec.readsDVD = c.readsDVD;
        spec.writesCD = c.writesCD;
        spec.writesDVD = c.writesDVD;
        Harness h(spec);
        h.drive->insertMedium(c.medium);
        const Bytes all = h.config(0);
        ASSERT_GE(all.size(), 12u);
        EXPECT_EQ(getBE16(&all[6]), c.profile);
        bool listed = c.profile == 0;
        for (std::size_t off = 12; off + 4 <= 12u + all[11]; off += 4)
            if (getBE16(&all[off]) == c.profile) listed = listed || (all[off + 2] & 1);
        EXPECT_TRUE(listed);
    }
    // A drive that cannot read DVDs does not describe one.
    SimDriveSpec cdOnly;
    cdOnly.readsDVD = false;
    cdOnly.writesDVD = false;
    Harness h(cdOnly);
    h.drive->insertMedium(blankDVDR());
    EXPECT_EQ(h.tur(), (Sense{2, 0x30, 0x00}));
    ScsiResult r;
    h.discInfo(&r);
    EXPECT_EQ(senseOf(r), (Sense{2, 0x30, 0x00}));
}

// What real burning programs found the drive short of: the error recovery page the Random Readable
// feature requires (cdrskin asks for it), and refusing at MODE SELECT the raw block types it cannot
// record (wodim took the acceptance for raw session-at-once support).
TEST(SimDriveModePages, ErrorRecoveryPageAndOnlyRecordableBlockTypes) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ScsiResult r;
    const Bytes p01 = h.in({0x5A, 0, 0x01, 0, 0, 0, 0, 0, 20, 0}, 20, &r);
    ASSERT_EQ(senseOf(r), kGood);
    ASSERT_EQ(p01.size(), 20u);
    EXPECT_EQ(p01[8] & 0x3F, 0x01);
    EXPECT_EQ(p01[9], 0x0A);
    for (std::uint8_t writeType : {1, 2}) {
        for (std::uint8_t dbt : {1, 2, 3, 11})
            EXPECT_EQ(senseOf(h.setWrite(writeType, dbt, dbt == 11)), (Sense{5, 0x26, 0}))
                << "write type " << int(writeType) << ", block type " << int(dbt);
        for (std::uint8_t dbt : {8, 9, 10, 12, 13})
            EXPECT_EQ(senseOf(h.setWrite(writeType, dbt)), kGood) << "block type " << int(dbt);
    }
}

// A drive that records CD-RW track at once only: no CD Mastering on that medium, and session at
// once refused in page 05; CD-R keeps it.
TEST(SimDriveModePages, DriveWithoutSessionAtOnceOnCdRw) {
    SimDriveSpec spec;
    spec.sessionAtOnceCDRW = false;
    Harness h(spec);
    auto masteringCurrent = [&] {
        const Bytes c = h.config(2, 0x002E);
        return c.size() > 10 && (c[10] & 0x01);
    };
    h.drive->insertMedium(blankCDRW());
    EXPECT_FALSE(masteringCurrent());
    EXPECT_EQ(senseOf(h.setWrite(2)), (Sense{5, 0x26, 0}));
    EXPECT_EQ(senseOf(h.setWrite(1)), kGood);
    h.drive->insertMedium(blankCDR());
    EXPECT_TRUE(masteringCurrent());
    EXPECT_EQ(senseOf(h.setWrite(2)), kGood);
}

// Real Time Streaming is current with a DVD in the drive (not with a CD), and GET PERFORMANCE
// answers as it promises: type 03h one write speed descriptor per speed the DVD takes, fastest
// first and no more than asked for; type 00h the nominal write or read performance over the disc
// at the speed in effect (a requested speed rounds down as page 2A reports it).
TEST(SimDriveConfiguration, RealTimeStreamingAndGetPerformanceOnDvds) {
    SimDriveSpec spec;
    spec.dvdWriteSpeeds = {4 * 1385, 16 * 1385, 8 * 1385};
    Harness h(spec);
    auto rts = [&] {
        const Bytes one = h.config(2, 0x0107);
        return one.size() == 8u + 4 + 4 ? int(one[10] & 1) : -1;
    };
    auto performance = [&](std::uint8_t dataType, std::uint8_t type, std::uint16_t most, ScsiResult* r) {
        return h.in({0xAC, dataType, 0, 0, 0, 0, 0, 0, std::uint8_t(most >> 8), std::uint8_t(most), type, 0},
                    1024, r);
    };
    h.drive->insertMedium(blankCDR());
    EXPECT_EQ(rts(), 0);
    h.drive->insertMedium(blankDVDR());
    EXPECT_EQ(rts(), 1);

    ScsiResult r;
    Bytes d = performance(0, 0x03, 10, &r);
    ASSERT_EQ(senseOf(r), kGood);
    ASSERT_EQ(d.size(), 8u + 3 * 16);
    EXPECT_EQ(getBE32(&d[0]), d.size() - 4);
    const std::uint32_t last = blankDVDR().capacity - 1;
    const std::uint32_t expected[] = {16 * 1385, 8 * 1385, 4 * 1385};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(getBE32(&d[8 + 16 * i + 4]), last);
        EXPECT_EQ(getBE32(&d[8 + 16 * i + 12]), expected[i]);
    }
    d = performance(0, 0x03, 1, &r);
    EXPECT_EQ(d.size(), 8u + 16);

    // 10x asked: 8x is taken, and the current write performance says so.
    ASSERT_EQ(senseOf(h.run({0xBB, 0, 0xFF, 0xFF, std::uint8_t((10 * 1385) >> 8), std::uint8_t(10 * 1385), 0,
                             0, 0, 0, 0, 0})),
              kGood);
    d = performance(0x10 | 0x04, 0x00, 1, &r);
    ASSERT_EQ(senseOf(r), kGood);
    ASSERT_EQ(d.size(), 8u + 16);
    EXPECT_EQ(getBE32(&d[0]), 20u);
    EXPECT_EQ(d[4] & 0x03, 0x02);  // write performance, nominal
    EXPECT_EQ(getBE32(&d[8 + 4]), 8u * 1385);
    EXPECT_EQ(getBE32(&d[8 + 8]), last);
    EXPECT_EQ(getBE32(&d[8 + 12]), 8u * 1385);
    // Exceptions: none. An unknown type is refused, and type 00h needs a disc.
    d = performance(0x10 | 0x04 | 0x01, 0x00, 10, &r);
    EXPECT_EQ(d.size(), 8u);
    EXPECT_EQ(senseOf((performance(0, 0x05, 1, &r), r)), (Sense{5, 0x24, 0}));
    h.drive->removeMedium();
    EXPECT_EQ(senseOf((performance(0x14, 0x00, 1, &r), r)), (Sense{2, 0x3A, 0x02}));
    EXPECT_EQ(performance(0, 0x03, 10, &r).size(), 8u);
}

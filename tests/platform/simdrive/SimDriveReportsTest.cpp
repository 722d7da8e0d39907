// The simulated drive's reports of each kind of disc: TOC formats, disc and track information.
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

TEST(SimDriveMedia, EveryFixtureDescribesItselfAsTheStandardSays) {
    struct Case {
        const char* name;
        SimMedium medium;
        std::uint16_t profile;
        int discStatus, lastSession, sessions, firstInLast, lastInLast;
        bool erasable;
    };
    const Case cases[] = {
        {"blank CD-R 80", blankCDR(80), 0x09, 0, 0, 1, 1, 1, false},
        {"blank CD-R 74", blankCDR(74), 0x09, 0, 0, 1, 1, 1, false},
        {"blank CD-RW", blankCDRW(), 0x0A, 0, 0, 1, 1, 1, true},
        {"blank DVD-R", blankDVDR(), 0x11, 0, 0, 1, 1, 1, false},
        {"blank DVD-RW", blankDVDRW(), 0x14, 0, 0, 1, 1, 1, true},
        {"blank DVD+R", blankDVDPlusR(), 0x1B, 0, 0, 1, 1, 1, false},
        {"formatted DVD+RW", dvdPlusRW(true), 0x1A, 3, 3, 1, 1, 1, true},
        {"closed data CD-R", closedDataCD(), 0x08, 2, 3, 1, 1, 1, false},
        {"open two-session CD", openTwoSessionDataCD(), 0x09, 1, 0, 3, 3, 3, false},
        {"pressed audio CD", pressedAudioCD(), 0x08, 2, 3, 1, 1, 2, false},
        {"mixed-mode CD", mixedModeCD(), 0x08, 2, 3, 1, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.drive->insertMedium(c.medium);
        EXPECT_EQ(h.tur(), kGood);
        EXPECT_EQ(h.profile(), c.profile);
        const Bytes d = h.discInfo();
        ASSERT_EQ(d.size(), 34u);
        EXPECT_EQ(getBE16(&d[0]), 32);
        EXPECT_EQ(d[2] & 3, c.discStatus);
        EXPECT_EQ((d[2] >> 2) & 3, c.lastSession);
        EXPECT_EQ(bool(d[2] & 0x10), c.erasable);
        EXPECT_EQ(d[4], c.sessions);
        EXPECT_EQ(d[5], c.firstInLast);
        EXPECT_EQ(d[6], c.lastInLast);
        EXPECT_EQ(d[9], 0);
    }
}

TEST(SimDriveMedia, BlankCdrShowsAtipLeadInAndTheInvisibleTrack) {
    Harness h;
    h.drive->insertMedium(blankCDR(80));
    const Bytes d = h.discInfo();
    EXPECT_EQ((Bytes{d[17], d[18], d[19]}), (Bytes{97, 15, 0}));
    EXPECT_EQ((Bytes{d[21], d[22], d[23]}), (Bytes{79, 59, 74}));
    const Bytes t = h.trackInfo(0xFF);
    ASSERT_EQ(t.size(), 36u);
    EXPECT_EQ(t[2], 1);
    EXPECT_TRUE(t[6] & 0x40);  // blank
    EXPECT_TRUE(t[7] & 0x01);  // next writable address valid
    EXPECT_EQ(getBE32(&t[8]), 0u);
    EXPECT_EQ(getBE32(&t[12]), 0u);
    EXPECT_EQ(getBE32(&t[16]), 359849u);
    ScsiResult r;
    h.toc(0, 0, false, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x24, 0}));
    const Bytes atip = h.toc(4);
    ASSERT_EQ(atip.size(), 28u);
    EXPECT_EQ(atip[3], 0);
    EXPECT_EQ(atip[5] & 0xC0, 0x40);  // unrestricted use
    EXPECT_EQ(atip[6] & 0xC0, 0x80);  // CD-R: disc type bit clear
    EXPECT_EQ((Bytes{atip[8], atip[9], atip[10]}), (Bytes{97, 15, 0}));
    EXPECT_EQ((Bytes{atip[12], atip[13], atip[14]}), (Bytes{79, 59, 74}));
}

TEST(SimDriveMedia, TocFormatsOfAnOpenMultisessionDisc) {
    Harness h;
    h.drive->insertMedium(openTwoSessionDataCD());
    // Session 1: track 1 at 0 (3000 blocks), lead-out 3000; session 2 at 3000 + 11400.
    const Bytes t0 = h.toc(0);
    ASSERT_EQ(t0.size(), 4u + 3 * 8);
    EXPECT_EQ(t0[2], 1);
    EXPECT_EQ(t0[3], 2);
    EXPECT_EQ(getBE32(&t0[4 + 4]), 0u);
    EXPECT_EQ(getBE32(&t0[12 + 4]), 14400u);
    EXPECT_EQ(t0[20 + 2], 0xAA);
    EXPECT_EQ(getBE32(&t0[20 + 4]), 16400u);
    const Bytes msf = h.toc(0, 2, true);
    EXPECT_EQ((Bytes{msf[4 + 5], msf[4 + 6], msf[4 + 7]}), (Bytes{3, 14, 0}));  // 14400 + 150 frames
    const Bytes t1 = h.toc(1);
    ASSERT_EQ(t1.size(), 12u);
    EXPECT_EQ(t1[3], 2);
    EXPECT_EQ(t1[6], 2);
    EXPECT_EQ(getBE32(&t1[8]), 14400u);
    const Bytes full = h.toc(2);
    // Per session A0 A1 A2 and the track, then B0 (and C0 in session 1).
    ASSERT_EQ(full.size(), 4u + 11 * (5 + 1 + 4 + 1));
    auto point = [&](std::size_t i) { return full[4 + i * 11 + 3]; };
    EXPECT_EQ(point(0), 0xA0);
    EXPECT_EQ(point(2), 0xA2);
    EXPECT_EQ(point(4), 0xB0);
    EXPECT_EQ(point(5), 0xC0);
    EXPECT_EQ(full[4 + 4 * 11 + 1] >> 4, 5);  // mode-5 pointer
    // B0 of session 1 points at session 2's program area: 3000 + 11400 = 14400 -> 03:14:00.
    EXPECT_EQ((Bytes{full[4 + 4 * 11 + 4], full[4 + 4 * 11 + 5], full[4 + 4 * 11 + 6]}), (Bytes{3, 14, 0}));
    // Session 2 is the last; the disc stays open, so it too has B0 (lead-out 16400 + 6900).
    EXPECT_EQ(point(10), 0xB0);
    const Msf next = lbaToMsf(16400 + 6900);
    EXPECT_EQ((Bytes{full[4 + 10 * 11 + 4], full[4 + 10 * 11 + 5], full[4 + 10 * 11 + 6]}),
              (Bytes{next.m, next.s, next.f}));
    const Bytes inv = h.trackInfo(0xFF);
    EXPECT_EQ(getBE32(&inv[8]), 16400u + 6900);
    EXPECT_EQ(inv[2], 3);
    EXPECT_EQ(h.drive->medium()->toc, full);
}

TEST(SimDriveMedia, PressedAudioCdWithCdTextAnswersFormat5) {
    Harness h;
    h.drive->insertMedium(
        fixtures::pressedAudioCD({750, 1500}, {{"Album", "Band"}, {"One", ""}, {"Two", ""}}));
    const Bytes t = h.toc(5);
    ASSERT_GE(t.size(), 4u + 18 * 4);
    EXPECT_EQ(getBE16(&t[0]), t.size() - 2);
    EXPECT_EQ(t[4], 0x80);
    EXPECT_EQ(std::string(t.begin() + 8, t.begin() + 13), "Album");
    // Every pack carries its CRC; the last three tell the sizes.
    for (std::size_t off = 4; off < t.size(); off += 18) {
        const std::uint16_t crc = cdTextCrc(&t[off], 16);
        EXPECT_EQ(getBE16(&t[off + 16]), crc);
    }
    EXPECT_EQ(t[t.size() - 18], 0x8F);
    EXPECT_EQ(t[t.size() - 3 * 18 + 4 + 2], 2);  // last track
    ScsiResult r;
    h.toc(4, 0, false, &r);  // a pressed disc has no ATIP
    EXPECT_EQ(senseOf(r), (Sense{5, 0x24, 0}));
    const Bytes a = h.toc(2);
    EXPECT_EQ(a[4 + 1], 0x10);         // A0 of an audio disc: ADR 1, control 0
    EXPECT_EQ(a.size(), 4u + 11 * 5);  // no B0/C0 on a closed pressed disc
}

TEST(SimDriveMedia, DiscInformationOfAnIncompleteSession) {
    // A reserved track is not the invisible track: the invisible one follows it and counts as the
    // last track of the incomplete session.
    {
        Harness h;
        h.drive->insertMedium(blankCDR());
        ASSERT_EQ(senseOf(h.setWrite(1)), kGood);
        ASSERT_EQ(senseOf(h.reserve(100)), kGood);
        const Bytes d = h.discInfo();
        EXPECT_EQ(d[2] & 0x0F, 0x05);  // incomplete session, incomplete disc
        EXPECT_EQ(d[4], 1);
        EXPECT_EQ(d[5], 1);
        EXPECT_EQ(d[6], 2);
        EXPECT_EQ(h.trackInfo(d[6])[2], 2);
        EXPECT_EQ(getBE32(&h.trackInfo(d[6])[8]), 250u);
    }
    // The lead-in of the last session stays that of the session being written, not the disc's first.
    {
        Harness h;
        h.drive->insertMedium(openTwoSessionDataCD());
        const Msf leadIn = lbaToMsf(16400 + 6900 - 150 - 4500);
        const Bytes before = h.discInfo();
        EXPECT_EQ((Bytes{before[17], before[18], before[19]}), (Bytes{leadIn.m, leadIn.s, leadIn.f}));
        ASSERT_EQ(senseOf(h.setWrite(1)), kGood);
        ASSERT_EQ(h.writeRun(16400 + 6900, 50, 2048), kGood);
        const Bytes open = h.discInfo();
        EXPECT_EQ(open[2] & 0x0F, 0x05);
        EXPECT_EQ(open[4], 3);
        EXPECT_EQ((Bytes{open[17], open[18], open[19]}), (Bytes{leadIn.m, leadIn.s, leadIn.f}));
    }
}

// READ DVD STRUCTURE, which the DVD Read feature requires (dvd+rw-mediainfo asks it first): the
// physical format of a DVD by its book type and size; a CD has none.
TEST(SimDriveReports, DvdStructureOfEachDvdAndNoneOfACd) {
    struct Case {
        const char* name;
        SimMedium medium;
        std::uint8_t book;
    };
    std::vector<Case> cases;
    cases.push_back({"DVD-R", blankDVDR(), 0x2});
    cases.push_back({"DVD-RW", blankDVDRW(), 0x3});
    cases.push_back({"DVD+RW", dvdPlusRW(true), 0x9});
    cases.push_back({"DVD+R", blankDVDPlusR(), 0xA});
    for (auto& c : cases) {
        Harness h;
        const std::uint32_t capacity = c.medium.capacity;
        h.drive->insertMedium(std::move(c.medium));
        ScsiResult r;
        const Bytes d = h.in({0xAD, 0, 0, 0, 0, 0, 0, 0x00, 0x08, 0x04, 0, 0}, 2052, &r);
        ASSERT_EQ(senseOf(r), kGood) << c.name;
        ASSERT_EQ(d.size(), 2052u) << c.name;
        EXPECT_EQ(getBE16(&d[0]), 2050) << c.name;
        EXPECT_EQ(d[4] >> 4, c.book) << c.name;
        EXPECT_EQ(getBE32(&d[12]) - getBE32(&d[8]) + 1, capacity) << c.name;
        EXPECT_EQ(senseOf(h.run({0xAD, 0, 0, 0, 0, 0, 1, 0x00, 0x08, 0x04, 0, 0})), (Sense{5, 0x24, 0}))
            << "layer 1 of " << c.name;
    }
    Harness cd;
    cd.drive->insertMedium(blankCDR());
    EXPECT_EQ(senseOf(cd.run({0xAD, 0, 0, 0, 0, 0, 0, 0x00, 0x08, 0x04, 0, 0})), (Sense{5, 0x30, 0x02}));
}

// The structures the other formats hold, which dvd+rw-mediainfo reads: a pressed DVD's data area
// ends with its data; DVD-R/-RW name their maker in the pre-recorded lead-in (0Eh) and the control
// data zone's physical format (10h); DVD+R/+RW their ADIP (11h). The list (FFh) names exactly the
// structures the disc holds, and each other format is refused.
TEST(SimDriveReports, DvdStructuresOfEachKindOfDvd) {
    auto structure = [](Harness& h, std::uint8_t format, ScsiResult* r) {
        return h.in({0xAD, 0, 0, 0, 0, 0, 0, format, 0x08, 0x04, 0, 0}, 2052, r);
    };
    {
        Harness h;
        TrackSource t;
        t.blocks = 4000;
        h.drive->insertMedium(writtenDisc(Profile::DVDROM, {{{t}}}, false));
        ScsiResult r;
        const Bytes d = structure(h, 0x00, &r);
        ASSERT_EQ(senseOf(r), kGood);
        EXPECT_EQ(d[4] >> 4, 0);  // DVD-ROM book
        EXPECT_EQ(getBE32(&d[8]), 0x030000u);
        EXPECT_EQ(getBE32(&d[12]) - getBE32(&d[8]) + 1, 4000u);
    }
    struct Case {
        const char* name;
        SimMedium medium;
        std::vector<std::uint8_t> formats;  // besides 00h and FFh
        std::vector<std::uint8_t> refused;
    };
    std::vector<Case> cases;
    cases.push_back({"DVD-R", blankDVDR(), {0x0E, 0x10}, {0x11, 0x03}});
    cases.push_back({"DVD-RW", blankDVDRW(), {0x0E, 0x10}, {0x11}});
    cases.push_back({"DVD+R", blankDVDPlusR(), {0x11}, {0x0E, 0x10}});
    cases.push_back({"DVD+RW", dvdPlusRW(true), {0x11}, {0x0E, 0x10}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::uint32_t capacity = c.medium.capacity;
        const Profile profile = c.medium.profile;
        h.drive->insertMedium(std::move(c.medium));
        ScsiResult r;
        const Bytes list = structure(h, 0xFF, &r);
        ASSERT_EQ(senseOf(r), kGood);
        ASSERT_EQ(getBE16(&list[0]) + 2u, list.size());
        std::vector<std::uint8_t> listed;
        for (std::size_t off = 4; off + 4 <= list.size(); off += 4) {
            listed.push_back(list[off]);
            EXPECT_EQ(list[off + 1] & 0x40, 0x40);  // readable
        }
        std::vector<std::uint8_t> expected = c.formats;
        expected.insert(expected.begin(), 0x00);
        expected.push_back(0xFF);
        EXPECT_EQ(listed, expected);
        for (std::uint8_t f : c.formats) {
            const Bytes d = structure(h, f, &r);
            ASSERT_EQ(senseOf(r), kGood) << int(f);
            ASSERT_EQ(getBE16(&d[0]) + 2u, d.size());
            if (f == 0x0E) {  // fields 1 to 5; the maker in 3 and 4
                ASSERT_EQ(d.size(), 44u);
                for (int i = 0; i < 5; ++i) EXPECT_EQ(d[4 + 8 * i], i + 1);
                EXPECT_EQ(std::string(d.begin() + 21, d.begin() + 27), "TVXSIM");
                EXPECT_EQ(tvx::getBE24(&d[7]), 0x030000u + capacity - 1);
            } else if (f == 0x10) {  // the physical format of the recordable area
                ASSERT_EQ(d.size(), 2052u);
                EXPECT_EQ(d[4] >> 4, profile == Profile::DVDR ? 0x2 : 0x3);
                EXPECT_EQ(getBE32(&d[12]) - getBE32(&d[8]) + 1, capacity);
            } else {  // ADIP: the maker at 19, the media type at 27
                ASSERT_EQ(d.size(), 260u);
                EXPECT_EQ(std::string(d.begin() + 23, d.begin() + 29), "TVXSIM");
            }
        }
        for (std::uint8_t f : c.refused)
            EXPECT_EQ(senseOf((structure(h, f, &r), r)), (Sense{5, 0x24, 0})) << int(f);
    }
}

// READ HEADER: the data mode and address of a data block, as LBA or MSF; audio blocks have none,
// the run-out of a track written at once cannot be read, and no block lies past the disc.
TEST(SimDriveReports, ReadHeaderGivesTheModeAndAddressOfDataBlocks) {
    auto header = [](Harness& h, std::int32_t lba, bool msf, ScsiResult* r) {
        Bytes cdb{0x44, std::uint8_t(msf ? 2 : 0), 0, 0, 0, 0, 0, 0, 8, 0};
        tvx::putBE32(&cdb[2], std::uint32_t(lba));
        return h.in(cdb, 8, r);
    };
    Harness h;
    h.drive->insertMedium(mixedModeCD());  // data track of 1000 blocks, then audio
    ScsiResult r;
    Bytes d = header(h, 10, false, &r);
    ASSERT_EQ(senseOf(r), kGood);
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(getBE32(&d[4]), 10u);
    d = header(h, 10, true, &r);
    EXPECT_EQ((Bytes{d[5], d[6], d[7]}), (Bytes{0, 2, 10}));                   // 00:02:10
    EXPECT_EQ(senseOf((header(h, 1300, false, &r), r)), (Sense{5, 0x64, 0}));  // audio
    EXPECT_EQ(senseOf((header(h, 400000, false, &r), r)), (Sense{5, 0x21, 0}));

    Harness two;
    TrackSource xa;
    xa.dataMode = 2;
    xa.blocks = 300;
    xa.trackAtOnce = true;
    two.drive->insertMedium(writtenDisc(Profile::CDR, {{{xa}, 0x20}}, false));
    d = header(two, 5, false, &r);
    ASSERT_EQ(senseOf(r), kGood);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(senseOf((header(two, 300, false, &r), r)), (Sense{3, 0x11, 0x05}));  // run-out

    Harness dvd;
    dvd.drive->insertMedium(blankDVDR());
    EXPECT_EQ(senseOf((header(dvd, 0, false, &r), r)), (Sense{5, 0x30, 0x02}));
}

// The simulated drive's recording: track at once, test writes, blank and format, the buffer, DVD.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DriveHarness.h"
#include "platform/simdrive/Fixtures.h"
#include "platform/simdrive/SimMedium.h"

using namespace simtest;
using namespace std::chrono_literals;
using namespace tvx::simdrive;
using tvx::getBE16;
using tvx::getBE32;

TEST(SimDriveTao, DataTrackBurnFollowsTheNextWritableAddress) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1, 8, true, true)), kGood);
    EXPECT_EQ(h.writeRun(5, 1, 2048), (Sense{5, 0x21, 0x02}));              // off the next writable address
    EXPECT_EQ(senseOf(h.write10(0, 2, Bytes(2048))), (Sense{5, 0x24, 0}));  // data shorter than the blocks
    ASSERT_EQ(h.writeRun(0, 500, 2048), kGood);
    EXPECT_EQ(h.writeRun(499, 1, 2048), (Sense{5, 0x21, 0x02}));  // no rewriting on CD-R
    const Bytes open = h.trackInfo(1);
    EXPECT_EQ(getBE32(&open[12]), 500u);  // NWA moves with the writes
    EXPECT_EQ(getBE32(&open[28]), 499u);
    EXPECT_EQ(senseOf(h.closeTrack(2)), (Sense{5, 0x24, 0}));  // not the open track
    EXPECT_EQ(senseOf(h.sync()), kGood);
    EXPECT_EQ(senseOf(h.closeTrack(1)), kGood);
    const Bytes t1 = h.trackInfo(1);
    EXPECT_EQ(getBE32(&t1[24]), 502u);  // two run-out blocks
    const Bytes inv = h.trackInfo(0xFF);
    EXPECT_EQ(getBE32(&inv[8]), 652u);  // run-out and the next pregap
    // A second track, then the session: the disc stays open for another.
    ASSERT_EQ(h.writeRun(652, 100, 2048), kGood);
    EXPECT_EQ(senseOf(h.closeTrack(2)), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), kGood);
    const Bytes d = h.discInfo();
    EXPECT_EQ(d[2] & 3, 1);
    EXPECT_EQ(d[4], 2);
    const Bytes toc = h.toc(0);
    ASSERT_EQ(toc.size(), 4u + 3 * 8);
    EXPECT_EQ(getBE32(&toc[12 + 4]), 652u);
    EXPECT_EQ(getBE32(&toc[20 + 4]), 754u);
    EXPECT_EQ(getBE32(&h.trackInfo(0xFF)[8]), 754u + 11400);
    // Reads give the data back; the run-out blocks of a track-at-once track do not read.
    const Bytes b = h.read10(10, 2);
    ASSERT_EQ(b.size(), 4096u);
    EXPECT_EQ(getBE32(&b[0]), 11u);
    EXPECT_EQ(getBE32(&b[2048]), 12u);
    ScsiResult r;
    h.read10(500, 1, &r);
    EXPECT_EQ(senseOf(r), (Sense{3, 0x11, 0x05}));
}

// wodim and cdrskin end a track-at-once CD track with SYNCHRONIZE CACHE alone, as real drives take
// it: run-out written, the track closed, the next one after its pregap. A CLOSE TRACK of the track
// the flush closed is GOOD, or refused by a drive with that quirk; the disc is the same either way.
TEST(SimDriveTao, TheFlushEndsATrackAtOnceTrack) {
    struct Case {
        const char* name;
        std::uint8_t dbt;
        std::uint32_t bs;
        std::optional<tvx::mmc::SenseCode> refused;
    };
    const Case cases[] = {
        {"data", 8, 2048, std::nullopt},
        {"audio", 0, 2352, std::nullopt},
        {"data, a drive refusing the close", 8, 2048, tvx::mmc::sense::kCommandSequenceError},
        {"audio, a drive refusing the close", 0, 2352, tvx::mmc::SenseCode{5, 0x24, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDriveSpec spec;
        spec.closeAfterFlushRefused = c.refused;
        Harness h(spec);
        h.drive->insertMedium(blankCDR());
        ASSERT_EQ(senseOf(h.setWrite(1, c.dbt, c.dbt != 0)), kGood);
        std::int32_t start = 0;
        for (std::uint8_t n = 1; n <= 3; ++n) {
            ASSERT_EQ(h.writeRun(start, 300, c.bs), kGood);
            ASSERT_EQ(senseOf(h.sync()), kGood);
            const Bytes t = h.trackInfo(n);
            EXPECT_EQ(t[6] & 0x50, 0);  // neither blank nor packet: complete
            EXPECT_EQ(t[7] & 0x01, 0);  // no next writable address
            EXPECT_EQ(getBE32(&t[8]), std::uint32_t(start));
            EXPECT_EQ(getBE32(&t[24]), 302u);  // with the two run-out blocks
            const Bytes inv = h.trackInfo(0xFF);
            EXPECT_EQ(inv[2] | inv[32] << 8, n + 1);  // the invisible track comes next...
            start += 302 + 150;
            EXPECT_EQ(getBE32(&inv[8]), std::uint32_t(start));  // ...after its pregap
            const Sense expected = c.refused ? Sense{c.refused->key, c.refused->asc, c.refused->ascq} : kGood;
            EXPECT_EQ(senseOf(h.closeTrack(n)), expected);
            EXPECT_EQ(senseOf(h.sync()), kGood);  // a second flush closes nothing more
        }
        EXPECT_EQ(senseOf(h.closeTrack(4)), (Sense{5, 0x24, 0}));  // nothing written: no track 4
        ASSERT_EQ(senseOf(h.closeSession()), kGood);
        const Bytes toc = h.toc(0);
        ASSERT_EQ(toc.size(), 4u + 4 * 8);
        EXPECT_EQ(getBE32(&toc[12 + 4]), 452u);
        EXPECT_EQ(getBE32(&toc[20 + 4]), 904u);
        EXPECT_EQ(getBE32(&toc[28 + 4]), 904u + 302u);  // lead-out
        const auto events = h.drive->writeRecord().events;
        EXPECT_EQ(std::count(events.begin(), events.end(), "close track 2"), 1);
    }
}

// A flush inside a reserved track-at-once track, or inside an incremental DVD-R track, leaves it open.
TEST(SimDriveTao, TheFlushLeavesAReservationOrAnIncrementalTrackOpen) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1)), kGood);
    ASSERT_EQ(senseOf(h.reserve(100)), kGood);
    ASSERT_EQ(h.writeRun(0, 60, 2048), kGood);
    ASSERT_EQ(senseOf(h.sync()), kGood);
    EXPECT_EQ(getBE32(&h.trackInfo(1)[12]), 60u);  // still writable at 60
    ASSERT_EQ(h.writeRun(60, 40, 2048), kGood);
    ASSERT_EQ(senseOf(h.sync()), kGood);  // now whole: closed
    EXPECT_EQ(h.trackInfo(1)[7] & 0x01, 0);

    Harness d;
    d.drive->insertMedium(blankDVDR());
    ASSERT_EQ(senseOf(d.setWrite(0)), kGood);
    ASSERT_EQ(d.writeRun(0, 100, 2048), kGood);
    ASSERT_EQ(senseOf(d.sync()), kGood);
    EXPECT_EQ(getBE32(&d.trackInfo(1)[12]), 100u);
    EXPECT_EQ(d.writeRun(100, 16, 2048), kGood);
}

TEST(SimDriveTao, ClosingWithoutFurtherSessionFinalizesTheDisc) {
    Harness h;
    h.drive->insertMedium(blankCDRW());
    ASSERT_EQ(senseOf(h.setWrite(1, 8, true, false)), kGood);
    ASSERT_EQ(h.writeRun(0, 300, 2048), kGood);
    h.closeTrack(1);
    h.closeSession();
    const Bytes d = h.discInfo();
    EXPECT_EQ(d[2] & 3, 2);
    ScsiResult r;
    h.trackInfo(0xFF, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x24, 0}));
    EXPECT_EQ(h.writeRun(302 + 150, 1, 2048), (Sense{5, 0x21, 0x02}));
}

TEST(SimDriveTao, ReservedTrackRefusesWritesPastItsSize) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1)), kGood);
    EXPECT_EQ(senseOf(h.reserve(0)), (Sense{5, 0x24, 0}));
    ASSERT_EQ(senseOf(h.reserve(100)), kGood);
    const Bytes t = h.trackInfo(1);
    EXPECT_TRUE(t[6] & 0x80);  // reserved
    EXPECT_EQ(getBE32(&t[24]), 100u);
    EXPECT_EQ(getBE32(&h.trackInfo(0xFF)[8]), 250u);
    EXPECT_EQ(h.writeRun(0, 101, 2048, 101), (Sense{5, 0x63, 0x00}));
    EXPECT_EQ(h.writeRun(0, 60, 2048), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), (Sense{5, 0x72, 0x04}));  // partly written reserved track
    EXPECT_EQ(h.writeRun(60, 40, 2048), kGood);
    EXPECT_EQ(senseOf(h.reserve(50)), (Sense{5, 0x2C, 0}));  // the track being written comes first
    EXPECT_EQ(senseOf(h.closeTrack(1)), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), kGood);
}

TEST(SimDriveTao, AudioTrackNeedsAudioBlocksAndTheWholeSizeOfThem) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1, 0, false)), kGood);
    EXPECT_EQ(senseOf(h.write10(0, 1, Bytes(2048))), (Sense{5, 0x24, 0}));
    EXPECT_EQ(h.writeRun(0, 75, 2352), kGood);
    EXPECT_EQ(senseOf(h.setWrite(1, 8, true)), kGood);
    EXPECT_EQ(h.writeRun(75, 1, 2048), (Sense{5, 0x64, 0}));  // block type changed inside the track
}

TEST(SimDriveTestWrite, NothingStaysOnTheDisc) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1, 8, true, true, true)), kGood);
    ASSERT_EQ(h.writeRun(0, 200, 2048), kGood);
    EXPECT_EQ(getBE32(&h.trackInfo(1)[12]), 200u);  // the drive acts the burn out
    h.closeTrack(1);
    h.closeSession();
    EXPECT_EQ(h.discInfo()[2] & 3, 0);
    EXPECT_EQ(getBE32(&h.trackInfo(0xFF)[8]), 0u);
}

// The Test Write bit means something on a CD and on a DVD-R or DVD-RW recorded sequentially only:
// there the drive acts the burn out and keeps nothing; a DVD+R, a DVD+RW and a restricted-overwrite
// DVD-RW are written whatever it says, as real drives write them.
TEST(SimDriveTestWrite, OnlyMediaWithATestWriteKeepNothing) {
    struct Case {
        const char* name;
        SimMedium medium;
        std::uint8_t writeType;
        bool reserve;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"CD-R track at once", blankCDR(), 1, false, false},
        {"CD-RW track at once", blankCDRW(), 1, false, false},
        {"DVD-R disc at once", blankDVDR(), 2, true, false},
        {"DVD-RW sequential disc at once", blankDVDRW(), 2, true, false},
        {"DVD+R", blankDVDPlusR(), 1, false, true},
        {"DVD+RW", dvdPlusRW(true), 1, false, true},
        {"DVD-RW restricted overwrite", dvdRWRestricted(), 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.drive->insertMedium(c.medium);
        ASSERT_EQ(senseOf(h.setWrite(c.writeType, 8, true, true, true)), kGood);
        if (c.reserve) {
            ASSERT_EQ(senseOf(h.reserve(32)), kGood);
        }
        ASSERT_EQ(h.writeRun(0, 32, 2048), kGood);
        h.sync();
        h.closeTrack(1);
        h.closeSession();
        const Bytes first = h.read10(0, 1);
        const bool kept = first.size() == 2048 && getBE32(first.data()) == 1u;
        EXPECT_EQ(kept, c.kept);
        if (!c.kept) {
            EXPECT_EQ(h.discInfo()[2] & 3, 0);  // blank again
        }
    }
}

TEST(SimDriveErase, BlankImmediateAnswersNotReadyUntilItEnds) {
    Harness h;
    TrackSource t;
    t.blocks = 500;
    h.drive->insertMedium(writtenDisc(Profile::CDRW, {{{t}}}, false));
    EXPECT_EQ(senseOf(h.run({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), kGood);
    EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x07}));
    ScsiResult r;
    h.discInfo(&r);
    EXPECT_EQ(senseOf(r), (Sense{2, 0x04, 0x07}));
    // The sense-key specific bytes tell how far it has come (65536ths), to TEST UNIT READY and to
    // REQUEST SENSE alike: cdrskin and wodim show that as the blanking's progress.
    h.clock.advance(5s);
    const ScsiResult quarter = h.run({0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(quarter.sense[15], 0x80);
    EXPECT_NEAR(getBE16(&quarter.sense[16]), 0x4000, 2);
    h.clock.advance(5s);
    const Bytes half = h.in({0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_EQ(half.size(), 18u);
    EXPECT_EQ(half[15], 0x80);
    EXPECT_NEAR(getBE16(&half[16]), 0x8000, 2);
    h.clock.advance(9s);
    EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x07}));
    h.clock.advance(1s);
    EXPECT_EQ(h.tur(), kGood);
    EXPECT_EQ(h.discInfo()[2] & 3, 0);
    // A CD-R cannot be blanked (drives answer "cannot format medium, incompatible medium"); an
    // unknown blanking type is refused.
    Harness g;
    g.drive->insertMedium(blankCDR());
    EXPECT_EQ(senseOf(g.run({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), (Sense{5, 0x30, 0x06}));
    Harness k;
    k.drive->insertMedium(blankCDRW());
    EXPECT_EQ(senseOf(k.run({0xA1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), (Sense{5, 0x24, 0}));
}

TEST(SimDriveErase, DvdPlusRwFormatsInTheBackground) {
    Harness h;
    h.drive->insertMedium(dvdPlusRW(false));
    EXPECT_EQ(h.profile(), 0x1A);
    Bytes caps = h.in({0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    EXPECT_EQ(caps[8] & 3, 1);  // unformatted
    caps = h.in({0x23, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 0x20);
    ASSERT_EQ(caps.size(), 20u);
    EXPECT_EQ(caps[3], 16);
    EXPECT_EQ(caps[12 + 4] >> 2, 0x26);
    Bytes param = {0, 0x02, 0, 8};
    param.insert(param.end(), caps.begin() + 12, caps.begin() + 20);
    EXPECT_EQ(senseOf(h.out({0x04, 0x11, 0, 0, 0, 0}, param)), kGood);
    EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x04}));
    h.clock.advance(10s);
    EXPECT_EQ(h.tur(), kGood);
    EXPECT_EQ(h.in({0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12)[8] & 3, 2);
    EXPECT_EQ(h.discInfo()[2] & 3, 3);
    // Random writes anywhere on the formatted disc.
    ASSERT_EQ(h.writeRun(1000, 16, 2048), kGood);
    ASSERT_EQ(h.writeRun(16, 16, 2048), kGood);
    EXPECT_EQ(getBE32(&h.read10(1001, 1)[0]), 2u);
    // Other media do not format.
    Harness c;
    c.drive->insertMedium(blankCDR());
    EXPECT_EQ(senseOf(c.out({0x04, 0x11, 0, 0, 0, 0}, param)), (Sense{5, 0x30, 0x06}));
}

// cdrskin formats a DVD-RW for overwrite: the formats READ FORMAT CAPACITIES offers (00h full, 15h
// quick) are carried out by FORMAT UNIT, and the disc becomes the restricted overwrite profile with
// its features current, written at random in whole ECC blocks; BLANK takes it back to sequential.
TEST(SimDriveErase, DvdRwFormatsForRestrictedOverwrite) {
    for (const std::uint8_t type : {std::uint8_t(0x00), std::uint8_t(0x15)}) {
        SCOPED_TRACE(type);
        Harness h;
        h.drive->insertMedium(blankDVDRW());
        EXPECT_EQ(h.profile(), 0x14);
        const Bytes caps = h.in({0x23, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 0x20);
        ASSERT_EQ(caps.size(), 4u + 8 + 16);
        const std::uint32_t blocks = getBE32(&caps[12]);
        EXPECT_EQ(caps[12 + 4] >> 2, 0x00);
        EXPECT_EQ(caps[20 + 4] >> 2, 0x15);
        Bytes param = {0, 0x02, 0, 8};
        param.insert(param.end(), caps.begin() + (type == 0 ? 12 : 20), caps.begin() + (type == 0 ? 20 : 28));
        ASSERT_EQ(senseOf(h.out({0x04, 0x11, 0, 0, 0, 0}, param)), kGood);
        EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x04}));  // formatting in the background
        h.clock.advance(2min);
        EXPECT_EQ(h.tur(), kGood);
        EXPECT_EQ(h.profile(), 0x13);
        const Bytes rro = h.in({0x46, 2, 0x00, 0x2C, 0, 0, 0, 0, 64, 0}, 64);
        ASSERT_GE(rro.size(), 12u);
        EXPECT_EQ(getBE16(&rro[8]), 0x2C);
        EXPECT_EQ(rro[10] & 0x01, 1);  // current
        const Bytes d = h.discInfo();
        EXPECT_EQ(d[2] & 3, 3);  // like a formatted DVD+RW: one complete track over the disc
        EXPECT_EQ(getBE32(&h.in({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8)[0]), blocks - 1);
        // One track of fixed packets of an ECC block, writable from its start (MMC-5; growisofs
        // refuses a DVD-RW that reads otherwise).
        const Bytes t = h.trackInfo(1);
        EXPECT_EQ(t[6] & 0x30, 0x30);  // packet, fixed packet
        EXPECT_EQ(t[7] & 0x01, 1);     // next writable address valid
        EXPECT_EQ(getBE32(&t[12]), 0u);
        EXPECT_EQ(getBE32(&t[16]), blocks);
        EXPECT_EQ(getBE32(&t[20]), 16u);
        ASSERT_EQ(h.writeRun(1600, 32, 2048), kGood);
        ASSERT_EQ(h.writeRun(0, 16, 2048), kGood);
        EXPECT_EQ(h.writeRun(8, 16, 2048), (Sense{5, 0x21, 0x02}));  // not on an ECC block
        EXPECT_EQ(h.writeRun(32, 8, 2048), (Sense{5, 0x21, 0x02}));  // not a whole one
        EXPECT_EQ(getBE32(&h.read10(1601, 1)[0]), 2u);
        EXPECT_EQ(senseOf(h.closeSession()), kGood);
        ASSERT_EQ(senseOf(h.run({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), kGood);  // blank, minimal
        EXPECT_EQ(h.profile(), 0x14);
        EXPECT_EQ(h.discInfo()[2] & 3, 0);
    }
}

// SET STREAMING: one performance descriptor, its write speed the write size (kB) per write time (ms).
TEST(SimDriveSpeed, SetStreamingTakesAPerformanceDescriptor) {
    auto descriptor = [](std::uint8_t flags, std::uint32_t endLba, std::uint32_t writeKB,
                         std::uint32_t writeMs) {
        Bytes d(28, 0);
        d[0] = flags;
        tvx::putBE32(&d[8], endLba);
        tvx::putBE32(&d[12], 11080);  // read: 8x a second
        tvx::putBE32(&d[16], 1000);
        tvx::putBE32(&d[20], writeKB);
        tvx::putBE32(&d[24], writeMs);
        return d;
    };
    const Bytes setStreaming = {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0};
    struct Case {
        const char* name;
        Bytes cdb;
        Bytes data;
        Sense sense;
        std::uint16_t speed;  // kB/s afterwards
    } cases[] = {
        {"4x a second", setStreaming, descriptor(0, 100, 5540, 1000), kGood, 5540},
        {"8x over half a second", setStreaming, descriptor(0, 100, 5540, 500), kGood, 11080},
        {"beyond the drive: its fastest", setStreaming, descriptor(0, 100, 100000, 1000), kGood, 16 * 1385},
        {"below 1x: 1x", setStreaming, descriptor(0, 100, 100, 1000), kGood, 1385},
        {"restore the drive's own", setStreaming, descriptor(0x04, 0, 0, 0), kGood, 16 * 1385},
        {"no write time", setStreaming, descriptor(0, 100, 5540, 0), {5, 0x26, 0}, 0},
        {"end before start",
         setStreaming,
         [&] {
             Bytes d = descriptor(0, 5, 5540, 1000);
             tvx::putBE32(&d[4], 6);
             return d;
         }(),
         {5, 0x26, 0},
         0},
        {"short parameter list",
         {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0},
         descriptor(0, 100, 5540, 1000),
         {5, 0x1A, 0},
         0},
        {"another descriptor type",
         {0xB6, 0, 0, 0, 0, 0, 0, 0, 5, 0, 28, 0},
         descriptor(0, 100, 5540, 1000),
         {5, 0x24, 0},
         0},
    };
    for (const Case& c : cases) {
        Harness h;
        h.drive->insertMedium(blankDVDR());
        h.run({0xBB, 0, 0xFF, 0xFF, 0x0A, 0xD2, 0, 0, 0, 0, 0, 0});  // 2770 kB/s: 2x
        EXPECT_EQ(senseOf(h.out(c.cdb, c.data)), c.sense) << c.name;
        EXPECT_EQ(h.drive->currentWriteSpeedKBs(), c.speed ? c.speed : 2770) << c.name;
    }
}

TEST(SimDriveBuffer, FillsWithWritesAndDrainsAtTheWriteSpeed) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    h.setWrite(1);
    h.run({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0});  // 708 kB/s: 4x
    EXPECT_EQ(h.drive->currentWriteSpeedKBs(), 708);
    auto freeBytes = [&] { return getBE32(&h.in({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12)[8]); };
    const std::uint32_t empty = freeBytes();
    EXPECT_EQ(empty, 2048u * 1024);
    ASSERT_EQ(h.writeRun(0, 500, 2048), kGood);
    EXPECT_EQ(freeBytes(), empty - 500 * 2048);
    h.clock.advance(500ms);  // 354000 bytes drained
    EXPECT_NEAR(double(freeBytes()), double(empty - 500 * 2048 + 354000), 2.0);
    h.clock.advance(10s);
    EXPECT_EQ(freeBytes(), empty);
}

TEST(SimDriveBuffer, AnEmptyBufferCutsTheTrackUnlessProtectionIsOn) {
    for (bool bufe : {false, true}) {
        SCOPED_TRACE(bufe ? "BUFE" : "no BUFE");
        SimDriveSpec spec;
        spec.underrunFails = true;
        Harness h(spec);
        h.drive->insertMedium(blankCDR());
        h.page05([&](std::uint8_t* p) { p[2] = std::uint8_t((bufe ? 0x40 : 0) | 0x01); });
        h.run({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0});  // 4x: 708 kB/s
        ASSERT_EQ(h.writeRun(0, 100, 2048), kGood);
        h.clock.advance(100ms);  // still data in the buffer
        ASSERT_EQ(h.writeRun(100, 100, 2048), kGood);
        h.clock.advance(5s);  // ran dry
        EXPECT_EQ(h.writeRun(200, 1, 2048), bufe ? kGood : (Sense{3, 0x0C, 0x09}));
    }
}

TEST(SimDriveDvd, IncrementalDvdMinusRTracksAndSessions) {
    Harness h;
    h.drive->insertMedium(blankDVDR());
    ASSERT_EQ(senseOf(h.setWrite(0, 8, true, true)), kGood);
    ASSERT_EQ(h.writeRun(0, 100, 2048), kGood);
    EXPECT_EQ(h.writeRun(0, 1, 2048), (Sense{5, 0x21, 0x02}));
    EXPECT_EQ(senseOf(h.closeTrack(1)), kGood);
    EXPECT_EQ(getBE32(&h.trackInfo(1)[24]), 100u);    // no run-out on DVD
    EXPECT_EQ(getBE32(&h.trackInfo(0xFF)[8]), 112u);  // next track on a 16-block boundary
    EXPECT_EQ(senseOf(h.closeSession()), kGood);
    const Bytes t = h.toc(0);
    EXPECT_EQ(getBE32(&t[12 + 4]), 100u);
    ScsiResult r;
    h.toc(2, 0, false, &r);  // no full TOC on DVD
    EXPECT_EQ(senseOf(r), (Sense{5, 0x24, 0}));
    EXPECT_EQ(senseOf(h.sendCue({0x41, 0, 0, 0x14, 0, 0, 0, 0})), (Sense{5, 0x30, 0x05}));
}

TEST(SimDriveDvd, DvdPlusRIgnoresWriteParametersAndStaysOpenUntilFinalized) {
    Harness h;
    h.drive->insertMedium(blankDVDPlusR());
    ASSERT_EQ(senseOf(h.setWrite(1, 8, true, false)), kGood);  // page 05 means nothing to DVD+R
    ASSERT_EQ(h.writeRun(0, 64, 2048), kGood);
    EXPECT_EQ(senseOf(h.closeTrack(1)), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), kGood);
    EXPECT_EQ(h.discInfo()[2] & 3, 1);  // appendable despite multi-session 0
    ASSERT_EQ(h.writeRun(std::int32_t(getBE32(&h.trackInfo(0xFF)[8])), 16, 2048), kGood);
    EXPECT_EQ(senseOf(h.closeTrack(2)), kGood);
    EXPECT_EQ(senseOf(h.run({0x5B, 0, 5, 0, 0, 0, 0, 0, 0, 0})), kGood);  // finalize
    EXPECT_EQ(h.discInfo()[2] & 3, 2);
}

TEST(SimDriveDvd, DiscAtOnceDvdMinusRNeedsAReservationAndClosesTheDisc) {
    Harness h;
    h.drive->insertMedium(blankDVDR());
    ASSERT_EQ(senseOf(h.setWrite(2, 8, true, true)), kGood);
    // Disc at once writes lead-in, data and lead-out in one go: the drive must know the size first.
    EXPECT_EQ(h.writeRun(0, 16, 2048), (Sense{5, 0x2C, 0}));
    ASSERT_EQ(senseOf(h.reserve(1000)), kGood);
    EXPECT_EQ(getBE32(&h.trackInfo(1)[24]), 1008u);  // whole ECC blocks
    ASSERT_EQ(h.writeRun(0, 1000, 2048), kGood);
    EXPECT_EQ(senseOf(h.sync()), kGood);
    // The drive pads the last ECC block itself; the session and the disc close.
    EXPECT_EQ(senseOf(h.closeSession()), kGood);
    const Bytes d = h.discInfo();
    EXPECT_EQ(d[2] & 0x0F, 0x0E);  // complete session, complete disc
    const Bytes t = h.toc(0);
    ASSERT_EQ(t.size(), 4u + 2 * 8);
    EXPECT_EQ(getBE32(&t[12 + 4]), 1008u);
}

// cdrskin -sao ends a disc-at-once DVD-R/-RW with the flush alone, as real drives finish it there:
// the last ECC block padded, the lead-out written, the disc closed and readable. A CLOSE SESSION
// after it is GOOD or refused (a drive's quirk); a flush before the reservation is full closes nothing.
TEST(SimDriveDvd, TheFlushFinishesADiscAtOnceDvd) {
    for (const bool rw : {false, true}) {
        for (const bool refuses : {false, true}) {
            SCOPED_TRACE(std::string(rw ? "DVD-RW" : "DVD-R") + (refuses ? ", refusing" : ""));
            SimDriveSpec spec;
            if (refuses) spec.closeAfterFlushRefused = tvx::mmc::sense::kCommandSequenceError;
            Harness h(spec);
            h.drive->insertMedium(rw ? blankDVDRW() : blankDVDR());
            ASSERT_EQ(senseOf(h.setWrite(2, 8, true, true)), kGood);
            ASSERT_EQ(senseOf(h.reserve(1000)), kGood);
            ASSERT_EQ(h.writeRun(0, 990, 2048), kGood);
            ASSERT_EQ(senseOf(h.sync()), kGood);
            EXPECT_EQ(h.discInfo()[2] & 0x03, 0x01);  // short of the reservation: still open
            ASSERT_EQ(h.writeRun(990, 10, 2048), kGood);
            ASSERT_EQ(senseOf(h.sync()), kGood);
            const Bytes d = h.discInfo();
            EXPECT_EQ(d[2] & 0x0F, 0x0E);  // complete session, complete disc
            const Bytes t = h.trackInfo(1);
            EXPECT_EQ(getBE32(&t[24]), 1008u);
            EXPECT_EQ(t[7] & 0x01, 0);
            EXPECT_EQ(senseOf(h.closeTrack(1)), refuses ? (Sense{5, 0x2C, 0}) : kGood);
            EXPECT_EQ(senseOf(h.closeSession()), refuses ? (Sense{5, 0x2C, 0}) : kGood);
            EXPECT_EQ(h.discInfo()[2] & 0x0F, 0x0E);
            const Bytes b = h.read10(999, 1);
            ASSERT_EQ(b.size(), 2048u);
            EXPECT_EQ(getBE32(&b[0]), 10u);  // the last of the second run
            const Bytes toc = h.toc(0);
            ASSERT_EQ(toc.size(), 4u + 2 * 8);
            EXPECT_EQ(getBE32(&toc[12 + 4]), 1008u);
        }
    }
}

// dvd+rw-mediainfo found a DVD reported at the CD speed the drive started with: the speeds in page
// 2A are those of the medium in the drive, fastest first, and a new medium starts at full speed. A
// drive with speed lists rounds a requested speed down to one it has.
TEST(SimDriveSpeed, WriteSpeedsFollowTheMediumAndRoundDown) {
    SimDriveSpec spec;
    spec.cdrWriteSpeeds = {48 * 176, 24 * 176, 16 * 176, 8 * 176};
    spec.cdrwWriteSpeeds = {10 * 176, 4 * 176};
    spec.dvdWriteSpeeds = {8 * 1385, 4 * 1385};
    Harness h(spec);
    auto page2A = [&] {
        const Bytes d = h.in({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
        std::vector<std::uint16_t> listed;
        for (int i = 0; i < getBE16(&d[8 + 30]); ++i) listed.push_back(getBE16(&d[8 + 34 + 4 * i]));
        return std::make_pair(getBE16(&d[8 + 28]), listed);
    };
    auto setWriteSpeed = [&](std::uint16_t kbs) {
        h.run({0xBB, 0, 0xFF, 0xFF, std::uint8_t(kbs >> 8), std::uint8_t(kbs), 0, 0, 0, 0, 0, 0});
    };
    struct Case {
        SimMedium medium;
        std::uint16_t ask, got;
        std::vector<std::uint16_t> listed;
    };
    std::vector<Case> cases;
    cases.push_back({blankCDR(), 20 * 176, 16 * 176, spec.cdrWriteSpeeds});
    cases.push_back({blankCDR(), 2 * 176, 8 * 176, spec.cdrWriteSpeeds});
    cases.push_back({blankCDRW(), 48 * 176, 10 * 176, spec.cdrwWriteSpeeds});
    cases.push_back({blankDVDR(), 6 * 1385, 4 * 1385, spec.dvdWriteSpeeds});
    for (auto& c : cases) {
        h.drive->insertMedium(std::move(c.medium));
        EXPECT_EQ(page2A(), std::make_pair(c.listed.front(), c.listed));  // full speed after a load
        setWriteSpeed(c.ask);
        EXPECT_EQ(h.drive->currentWriteSpeedKBs(), c.got) << "asked " << c.ask;
        EXPECT_EQ(page2A().first, c.got);
    }

    Harness plain;  // without lists: any speed up to the medium's maximum
    plain.drive->insertMedium(blankDVDR());
    const Bytes d = plain.in({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    EXPECT_EQ(getBE16(&d[8 + 28]), SimDriveSpec{}.maxDVDWriteKBs);
    EXPECT_EQ(getBE16(&d[8 + 18]), SimDriveSpec{}.maxDVDWriteKBs);
}

// A drive that reports RECOVERED ERROR on some writes: the blocks are written all the same, the
// command ends CHECK CONDITION with sense key 1 and its whole transfer.
TEST(SimDriveFaults, RecoveredErrorWritesTheBlocksAndSaysSo) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1)), kGood);
    DriveFault f;
    f.opcode = 0x2A;
    f.skip = 1;
    f.key = 1;
    f.asc = 0x17;
    f.ascq = 0x01;
    h.drive->addFault(f);
    ASSERT_EQ(senseOf(h.write10(0, 16, Bytes(16 * 2048, 0x11))), kGood);
    const ScsiResult r = h.write10(16, 16, Bytes(16 * 2048, 0x22));
    EXPECT_EQ(senseOf(r), (Sense{1, 0x17, 0x01}));
    EXPECT_EQ(r.transferred, 16u * 2048);
    EXPECT_EQ(senseOf(h.write10(32, 16, Bytes(16 * 2048, 0x33))), kGood);  // went on at 32
    ASSERT_EQ(senseOf(h.closeTrack(1)), kGood);
    EXPECT_EQ(h.in({0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, 2048), Bytes(2048, 0x22));
}

// BLANK, FORMAT UNIT and CLOSE SESSION without the Immed bit return when the work is done: the
// drive holds the command for the operation's time, and the drive is ready at once afterwards.
// With Immed they return at once and the drive answers NOT READY meanwhile.
TEST(SimDriveErase, WithoutImmedTheCommandIsHeldForTheOperationsTime) {
    SimDriveSpec spec;
    spec.blankMinimal = 20s;
    spec.blankFull = 120s;
    spec.closeSession = 15s;
    TrackSource t;
    t.blocks = 500;
    {
        Harness h(spec);
        h.drive->insertMedium(writtenDisc(Profile::CDRW, {{{t}}}, false));
        const auto before = h.clock.monotonicNow();
        EXPECT_EQ(senseOf(h.run({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), kGood);
        EXPECT_EQ(h.clock.monotonicNow() - before, 20s);
        EXPECT_EQ(h.tur(), kGood);
        EXPECT_EQ(h.discInfo()[2] & 3, 0);
        EXPECT_EQ(senseOf(h.run({0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), kGood);
        EXPECT_EQ(h.clock.monotonicNow() - before, 140s);
    }
    for (const bool immed : {false, true}) {
        SCOPED_TRACE(immed ? "immed" : "held");
        Harness h(spec);
        h.drive->insertMedium(blankCDR());
        ASSERT_EQ(senseOf(h.setWrite(1)), kGood);
        ASSERT_EQ(h.writeRun(0, 300, 2048), kGood);
        ASSERT_EQ(senseOf(h.sync()), kGood);
        const auto before = h.clock.monotonicNow();
        EXPECT_EQ(senseOf(h.closeSession(immed)), kGood);
        EXPECT_EQ(h.clock.monotonicNow() - before, immed ? 0s : 15s);
        EXPECT_EQ(h.tur(), immed ? (Sense{2, 0x04, 0x07}) : kGood);
    }
}

// A track written at once on a CD ends in two run-out blocks, which must lie before the last
// possible start of the lead-out like the data: on a 74-minute CD-R (lead-out at 74:00:00 at the
// latest) the drive takes no block that would push the run-out past it.
TEST(SimDriveTao, The74MinuteCdrKeepsRoomForTheRunOutBeforeItsLastLeadOut) {
    Harness h;
    TrackSource first;
    first.blocks = 320000;
    h.drive->insertMedium(writtenDisc(Profile::CDR, {{{first}}}, true, 74));
    const std::int32_t lastLeadOut = tvx::msf::msfToLba(74, 0, 0);
    const std::int32_t start = 320000 + 11400;  // behind the lead-out, the next lead-in and pregap
    ASSERT_EQ(getBE32(&h.trackInfo(2)[12]), std::uint32_t(start));
    const std::uint32_t room = std::uint32_t(lastLeadOut - start - 2);
    ASSERT_EQ(senseOf(h.setWrite(1)), kGood);
    ASSERT_EQ(h.writeRun(start, room, 2048, 64, false), kGood);
    EXPECT_EQ(h.writeRun(start + std::int32_t(room), 1, 2048), (Sense{5, 0x21, 0}));
    ASSERT_EQ(senseOf(h.sync()), kGood);
    const Bytes t = h.trackInfo(2);
    EXPECT_EQ(getBE32(&t[8]) + getBE32(&t[24]), std::uint32_t(lastLeadOut));
    ASSERT_EQ(senseOf(h.closeSession()), kGood);
    const Bytes toc = h.toc(0);
    EXPECT_EQ(getBE32(&toc[toc.size() - 4]), std::uint32_t(lastLeadOut));
}

// SEND OPC INFORMATION: a power calibration on a medium the drive records (DoOpc), or OPC values
// the host hands over in 8-byte entries; a pressed disc has nothing to calibrate for.
TEST(SimDriveTao, SendOpcInformationOnRecordableMedia) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    EXPECT_EQ(senseOf(h.run({0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})), kGood);
    const auto events = h.drive->writeRecord().events;
    EXPECT_NE(std::find(events.begin(), events.end(), "power calibration"), events.end());
    EXPECT_EQ(senseOf(h.out({0x54, 0, 0, 0, 0, 0, 0, 0, 8, 0}, Bytes(8, 0))), kGood);
    EXPECT_EQ(senseOf(h.out({0x54, 0, 0, 0, 0, 0, 0, 0, 7, 0}, Bytes(7, 0))), (Sense{5, 0x1A, 0}));
    Harness dvd;
    dvd.drive->insertMedium(blankDVDR());
    EXPECT_EQ(senseOf(dvd.run({0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})), kGood);
    Harness pressed;
    pressed.drive->insertMedium(closedDataCD());
    EXPECT_EQ(senseOf(pressed.run({0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})), (Sense{5, 0x30, 0x05}));
    Harness empty;
    EXPECT_EQ(senseOf(empty.run({0x54, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})), (Sense{2, 0x3A, 0x01}));
}

/*
 * Sends SCSI/MMC command blocks to a simulated optical drive and checks the reply bytes, the sense
 * codes and the state left on the disc. A typical test builds its own Harness, inserts a medium,
 * issues commands through h.in, h.out, h.run or the shorter helpers, and compares fixed reply
 * offsets or a Sense triple of key, ASC and ASCQ. Burns depend on order: write parameters first,
 * then writes at the next writable address, then the track close, then the session close.
 * Blanking, formatting, buffer drain and spin-up are tested by advancing the harness clock, so no
 * test has to wait in real time.
 */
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

namespace {

// The count is widened to size_t before the multiplication, so a large block count cannot wrap in
// 32 bits. The default of 1000 blocks gives 2,048,000 bytes.
SimMedium closedDataCD(std::uint32_t blocks = 1000) {
    return fixtures::closedDataCD(Bytes(std::size_t(blocks) * 2048));
}

// The two sizes fix addresses that tests write out as numbers. Session 1 fills 0 to 2999, session
// 2 starts at 3000 + 11400 = 14400 and ends at 16400, and the next session could start at 16400 +
// 6900 = 23300. Changing a size means changing those expectations.
SimMedium openTwoSessionDataCD() {
    return fixtures::openTwoSessionDataCD(Bytes(3000 * 2048), Bytes(2000 * 2048));
}

// Two entries make two tracks, which is why the media table expects 2 as the last track.
SimMedium pressedAudioCD() {
    return fixtures::pressedAudioCD({750, 1500});
}

// The READ CD test counts on the 1000 data blocks: it looks for audio at 1000 + 150, past the
// pregap.
SimMedium mixedModeCD() {
    return fixtures::mixedModeCD(Bytes(1000 * 2048), {500});
}

}  // namespace

// INQUIRY text fields have fixed widths of 8, 16 and 4 characters and are padded with spaces. The
// 14-character product therefore comes back with two trailing spaces, while the 4-character
// revision needs none.
TEST(SimDriveIdentity, InquiryAnswersTheConfiguredIdentityAndRefusesVitalPages) {
    SimDriveSpec spec;
    spec.vendor = "SONY";
    spec.product = "CD-RW  CRX140E";
    spec.revision = "1.0n";
    Harness h(spec);
    const Bytes d = h.in({0x12, 0, 0, 0, 96, 0}, 96);
    ASSERT_EQ(d.size(), 96u);
    EXPECT_EQ(d[0], 0x05);
    EXPECT_EQ(d[1], 0x80);
    // The additional length counts the bytes after byte 4, so a 96-byte reply says 96 - 5 = 91.
    EXPECT_EQ(d[4], 91);
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "SONY    ");
    EXPECT_EQ(std::string(d.begin() + 16, d.begin() + 32), "CD-RW  CRX140E  ");
    EXPECT_EQ(std::string(d.begin() + 32, d.begin() + 36), "1.0n");
    EXPECT_EQ(h.in({0x12, 0, 0, 0, 36, 0}, 255).size(), 36u);  // the allocation length limits
    // Bit 0 of byte 1 asks for a vital product data page, which is refused as an invalid field.
    // The temporary buffer lives until the end of the full expression, so its pointer stays valid
    // throughout the call.
    EXPECT_EQ(senseOf(h.run({0x12, 1, 0x80, 0, 36, 0}, DataDirection::FromDevice, Bytes(36).data(), 36)),
              (Sense{5, 0x24, 0}));
    // An unknown opcode has its own code, 0x20, distinct from the 0x24 of a bad field in a known
    // command.
    EXPECT_EQ(senseOf(h.run({0xFF, 0, 0, 0, 0, 0})), (Sense{5, 0x20, 0}));
}

// The last sense byte tells the tray state: 0x01 for closed, 0x02 for open. A caller can thus tell
// an empty closed drive from an open one without another command.
TEST(SimDriveEmpty, AnswersNotReadyWithTheTrayStateAndStillDescribesItself) {
    Harness h;
    EXPECT_EQ(h.tur(), (Sense{2, 0x3A, 0x01}));
    ScsiResult r;
    h.toc(0, 0, false, &r);
    EXPECT_EQ(senseOf(r), (Sense{2, 0x3A, 0x01}));
    EXPECT_EQ(h.profile(), 0x0000);
    h.drive->setTray(true);
    EXPECT_EQ(h.tur(), (Sense{2, 0x3A, 0x02}));
    // READ FORMAT CAPACITIES tells "no medium" in the descriptor type, without an error.
    const Bytes f = h.in({0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    // Four header bytes and one 8-byte descriptor make 12. The descriptor type sits in the low two
    // bits of byte 8, where 3 means no medium.
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[8] & 3, 3);
    EXPECT_FALSE(h.drive->medium());
}

// Runs one set of checks over each fixture, so a new fixture needs just a table row. Byte 2 of the
// disc information packs three of the columns: disc status in bits 0-1, state of the last session
// in bits 2-3, erasable in bit 4.
TEST(SimDriveMedia, EveryFixtureDescribesItselfAsTheStandardSays) {
    struct Case {
        const char* name;
        SimMedium medium;
        std::uint16_t profile;
        int discStatus, lastSession, sessions, firstInLast, lastInLast;
        bool erasable;
    };
    // Disc status is 0 empty, 1 appendable, 2 complete, 3 other; session state is 0 empty, 1
    // incomplete, 3 complete. The open two-session CD reports 3 sessions because the empty session
    // that could follow is counted too, and its first and last track are both the invisible track
    // 3.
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
        // A new drive for each row keeps tray, mode page and medium state from leaking into the
        // next case.
        Harness h;
        h.drive->insertMedium(c.medium);
        EXPECT_EQ(h.tur(), kGood);
        EXPECT_EQ(h.profile(), c.profile);
        const Bytes d = h.discInfo();
        ASSERT_EQ(d.size(), 34u);
        // The length field leaves out its own two bytes: 34 - 2 = 32.
        EXPECT_EQ(getBE16(&d[0]), 32);
        EXPECT_EQ(d[2] & 3, c.discStatus);
        EXPECT_EQ((d[2] >> 2) & 3, c.lastSession);
        EXPECT_EQ(bool(d[2] & 0x10), c.erasable);
        EXPECT_EQ(d[4], c.sessions);
        EXPECT_EQ(d[5], c.firstInLast);
        EXPECT_EQ(d[6], c.lastInLast);
        // Byte 9 is the high byte of the session count whose low byte is d[4].
        EXPECT_EQ(d[9], 0);
    }
}

// A blank disc has no TOC, so its geometry must come from the disc information and the ATIP. Both
// have to give the same lead-in start and last possible lead-out, since burning software may read
// either one.
TEST(SimDriveMedia, BlankCdrShowsAtipLeadInAndTheInvisibleTrack) {
    Harness h;
    h.drive->insertMedium(blankCDR(80));
    const Bytes d = h.discInfo();
    EXPECT_EQ((Bytes{d[17], d[18], d[19]}), (Bytes{97, 15, 0}));
    EXPECT_EQ((Bytes{d[21], d[22], d[23]}), (Bytes{79, 59, 74}));
    // Track number 0xFF asks for the invisible track, the one the next write would begin.
    const Bytes t = h.trackInfo(0xFF);
    ASSERT_EQ(t.size(), 36u);
    EXPECT_EQ(t[2], 1);
    EXPECT_TRUE(t[6] & 0x40);  // blank
    EXPECT_TRUE(t[7] & 0x01);  // next writable address valid
    EXPECT_EQ(getBE32(&t[8]), 0u);
    EXPECT_EQ(getBE32(&t[12]), 0u);
    // Free blocks follow from the lead-out limit 79:59:74: (79 * 60 + 59) * 75 + 74 = 359999
    // frames, less the 150 frames before address 0, gives 359849.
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

// Checks the three TOC formats against one disc whose addresses are known, then checks that the
// invisible track agrees with the pointer to the next session.
TEST(SimDriveMedia, TocFormatsOfAnOpenMultisessionDisc) {
    Harness h;
    h.drive->insertMedium(openTwoSessionDataCD());
    // Session 1: track 1 at 0 (3000 blocks), lead-out 3000; session 2 at 3000 + 11400.
    const Bytes t0 = h.toc(0);
    // The reply is a 4-byte header and 8-byte descriptors: track 1, track 2 and the lead-out,
    // which is numbered 0xAA. They begin at offsets 4, 12 and 20, and the address is 4 bytes into
    // each.
    ASSERT_EQ(t0.size(), 4u + 3 * 8);
    EXPECT_EQ(t0[2], 1);
    EXPECT_EQ(t0[3], 2);
    EXPECT_EQ(getBE32(&t0[4 + 4]), 0u);
    EXPECT_EQ(getBE32(&t0[12 + 4]), 14400u);
    EXPECT_EQ(t0[20 + 2], 0xAA);
    EXPECT_EQ(getBE32(&t0[20 + 4]), 16400u);
    // Starting at track 2 makes that track the first descriptor. In MSF form, 14550 frames / 75 =
    // 194 seconds, which is 3:14 with no frames left over.
    const Bytes msf = h.toc(0, 2, true);
    EXPECT_EQ((Bytes{msf[4 + 5], msf[4 + 6], msf[4 + 7]}), (Bytes{3, 14, 0}));  // 14400 + 150 frames
    // Format 1 has a single descriptor, for the first track of the last complete session. The open
    // third session does not count, so the header says 2.
    const Bytes t1 = h.toc(1);
    ASSERT_EQ(t1.size(), 12u);
    EXPECT_EQ(t1[3], 2);
    EXPECT_EQ(t1[6], 2);
    EXPECT_EQ(getBE32(&t1[8]), 14400u);
    const Bytes full = h.toc(2);
    // Per session A0 A1 A2 and the track, then B0 (and C0 in session 1).
    ASSERT_EQ(full.size(), 4u + 11 * (5 + 1 + 4 + 1));
    // Full TOC entries are 11 bytes long and hold POINT at byte 3. Entries 0-5 belong to session 1
    // and 6-10 to session 2, so index 4 is the first B0 and index 10 the second.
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
    // 23300 plus 150 frames is 23450, or 05:12:50. In a B0 entry this address is in bytes 4 to 6,
    // before the zero byte, and not in the last three bytes where a track entry keeps its start.
    const Msf next = lbaToMsf(16400 + 6900);
    EXPECT_EQ((Bytes{full[4 + 10 * 11 + 4], full[4 + 10 * 11 + 5], full[4 + 10 * 11 + 6]}),
              (Bytes{next.m, next.s, next.f}));
    const Bytes inv = h.trackInfo(0xFF);
    EXPECT_EQ(getBE32(&inv[8]), 16400u + 6900);
    EXPECT_EQ(inv[2], 3);
    // The medium stores its TOC in the encoding that format 2 returns, so the stored and the
    // reported bytes must match exactly.
    EXPECT_EQ(h.drive->medium()->toc, full);
}

// CD-Text comes as 18-byte packs after a 4-byte header: 4 bytes of pack header, 12 of text and 2
// of CRC. The first title therefore starts at offset 4 + 4 = 8.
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
        // The CRC covers the first 16 bytes of the pack and is stored big-endian in the last two.
        // A loop step other than 18 would compare text with checksums.
        const std::uint16_t crc = cdTextCrc(&t[off], 16);
        EXPECT_EQ(getBE16(&t[off + 16]), crc);
    }
    EXPECT_EQ(t[t.size() - 18], 0x8F);
    // This is the first of the three size packs. Its text begins 4 bytes in, and the third text
    // byte holds the last track number.
    EXPECT_EQ(t[t.size() - 3 * 18 + 4 + 2], 2);  // last track
    ScsiResult r;
    h.toc(4, 0, false, &r);  // a pressed disc has no ATIP
    EXPECT_EQ(senseOf(r), (Sense{5, 0x24, 0}));
    const Bytes a = h.toc(2);
    EXPECT_EQ(a[4 + 1], 0x10);         // A0 of an audio disc: ADR 1, control 0
    // The five entries are A0, A1, A2 and the two tracks.
    EXPECT_EQ(a.size(), 4u + 11 * 5);  // no B0/C0 on a closed pressed disc
}

// PREVENT ALLOW MEDIUM REMOVAL (0x1E) locks with bit 0 of byte 4. START STOP UNIT (0x1B) ejects
// with 0x02 in byte 4 and loads with 0x03. The disc stays in the open tray, so the load makes the
// same medium ready again without another insertMedium.
TEST(SimDriveTray, PreventBlocksEjectAndALoadBringsTheDiscBack) {
    Harness h;
    int changes = 0;
    // Counts notifications. Insert, eject and load add one each, while the refused eject must add
    // none.
    h.drive->setMediumListener([&] { ++changes; });
    h.drive->insertMedium(blankCDR());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(senseOf(h.run({0x1E, 0, 0, 0, 1, 0})), kGood);
    EXPECT_EQ(senseOf(h.run({0x1B, 0, 0, 0, 0x02, 0})), (Sense{5, 0x53, 0x02}));
    EXPECT_FALSE(h.drive->trayOpen());
    EXPECT_EQ(senseOf(h.run({0x1E, 0, 0, 0, 0, 0})), kGood);
    EXPECT_EQ(senseOf(h.run({0x1B, 0, 0, 0, 0x02, 0})), kGood);
    EXPECT_TRUE(h.drive->trayOpen());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(h.tur(), (Sense{2, 0x3A, 0x02}));
    EXPECT_EQ(senseOf(h.run({0x1B, 0, 0, 0, 0x03, 0})), kGood);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(h.tur(), kGood);
    // The system's tray call works while we prevent removal.
    h.run({0x1E, 0, 0, 0, 1, 0});
    EXPECT_EQ(h.drive->setTray(true), tvx::kPlatformOK);
    EXPECT_TRUE(h.drive->trayOpen());
}

// The order of the answers matters. The pending medium change is reported first and is used up by
// that report, then the drive says it is becoming ready, and it is ready once the configured 2
// seconds have passed.
TEST(SimDriveTray, UnitAttentionAndBecomingReadyWhenConfigured) {
    SimDriveSpec spec;
    spec.unitAttentionOnChange = true;
    spec.becomingReady = 2s;
    Harness h(spec);
    h.drive->insertMedium(blankCDR());
    EXPECT_EQ(h.in({0x12, 0, 0, 0, 36, 0}, 36).size(), 36u);  // INQUIRY does not take the report
    EXPECT_EQ(h.tur(), (Sense{6, 0x28, 0}));
    EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x01}));
    h.clock.advance(2s);
    EXPECT_EQ(h.tur(), kGood);
}

// The top two bits of CDB byte 2 choose which values MODE SENSE returns: 0x00 current, 0x40 the
// changeable mask, 0x80 defaults, 0xC0 saved. Saved values are refused with 0x39. Page bytes start
// after an 8-byte header, so reply byte 10 is page byte 2, where the low four bits are the write
// type.
TEST(SimDriveModePages, Page05DefaultsChangeableMaskAndValidation) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    const Bytes def = h.in({0x5A, 0, 0x80 | 0x05, 0, 0, 0, 0, 0, 68, 0}, 68);
    // The 8-byte header, 2 bytes of page code and length, and 0x32 = 50 bytes of page body make
    // 60.
    ASSERT_EQ(def.size(), 60u);
    EXPECT_EQ(getBE16(&def[0]), 58);
    EXPECT_EQ(def[8] & 0x3F, 0x05);
    EXPECT_EQ(def[9], 0x32);
    EXPECT_EQ(def[10] & 0x0F, 1);
    EXPECT_EQ(def[12], 8);
    EXPECT_EQ(getBE16(&def[8 + 14]), 150);
    const Bytes mask = h.in({0x5A, 0, 0x40 | 0x05, 0, 0, 0, 0, 0, 68, 0}, 68);
    // The mask lets bits 0 to 6 of this byte change and keeps the top bit fixed.
    EXPECT_EQ(mask[10], 0x7F);
    EXPECT_EQ(senseOf(h.run({0x5A, 0, 0xC0 | 0x05, 0, 0, 0, 0, 0, 68, 0}, DataDirection::FromDevice,
                            Bytes(68).data(), 68)),
              (Sense{5, 0x39, 0}));
    // Valid settings stick; invalid ones are refused and change nothing.
    EXPECT_EQ(senseOf(h.setWrite(2)), kGood);
    EXPECT_EQ(h.in({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 68, 0}, 68)[10] & 0x0F, 2);
    // Each edit spoils one aspect of the page. The pointer is to the page itself, so p[1] is its
    // length, p[2] the write type, p[3] the track mode and multi-session bits, and p[4] the data
    // block type.
    struct Bad {
        const char* name;
        std::function<void(std::uint8_t*)> edit;
    };
    const Bad bad[] = {
        {"raw write type", [](std::uint8_t* p) { p[2] = (p[2] & 0xF0) | 3; }},
        {"reserved block type", [](std::uint8_t* p) { p[4] = 5; }},
        {"audio blocks in a data track",
         [](std::uint8_t* p) {
             // Bit 2 of the track mode marks a data track, but block type 0 is raw 2352-byte
             // audio. Each value is legal alone; the combination is what the drive refuses.
             p[2] = 1;
             p[3] = 4;
             p[4] = 0;
         }},
        {"data blocks in an audio track",
         [](std::uint8_t* p) {
             // The opposite mismatch: an audio track mode with the 2048-byte Mode 1 block type.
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
        // Write type 2 was set before the loop. Reading it back after each refusal proves that a
        // rejected page is not partly applied.
        EXPECT_EQ(h.in({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 68, 0}, 68)[10] & 0x0F, 2);
    }
    // Page 0x2A carries the buffer size; page 0x30 exists only on JustLink drives.
    const Bytes caps = h.in({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 64, 0}, 64);
    EXPECT_EQ(caps[8] & 0x3F, 0x2A);
    // The size is in kilobytes and agrees with the 2048 * 1024 bytes that the buffer test finds
    // free.
    EXPECT_EQ(getBE16(&caps[8 + 12]), 2048);
    EXPECT_EQ(senseOf(h.run({0x5A, 0, 0x30, 0, 0, 0, 0, 0, 32, 0}, DataDirection::FromDevice,
                            Bytes(32).data(), 32)),
              (Sense{5, 0x24, 0}));
}

// Write type 1 is refused while this medium is loaded, although the same value is accepted with a
// CD-R. Type 0, incremental writing, is what DVD-R takes instead.
TEST(SimDriveModePages, DvdMinusRDoesNotTakeTrackAtOnce) {
    Harness h;
    h.drive->insertMedium(blankDVDR());
    EXPECT_EQ(senseOf(h.setWrite(1)), (Sense{5, 0x26, 0}));
    EXPECT_EQ(senseOf(h.setWrite(0)), kGood);
}

// Follows the addresses through a whole track-at-once burn. Track 1 has 500 blocks and 2 run-out
// blocks and ends at 502; after a 150-block pregap track 2 starts at 652; its 100 blocks and 2
// run-out blocks put the lead-out at 754.
TEST(SimDriveTao, DataTrackBurnFollowsTheNextWritableAddress) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    // The arguments are write type, data block type, data track and multi-session. The last one
    // decides whether closing the session leaves room for another or finalizes the disc.
    ASSERT_EQ(senseOf(h.setWrite(1, 8, true, true)), kGood);
    EXPECT_EQ(h.writeRun(5, 1, 2048), (Sense{5, 0x21, 0x02}));              // off the next writable address
    EXPECT_EQ(senseOf(h.write10(0, 2, Bytes(2048))), (Sense{5, 0x24, 0}));  // data shorter than the blocks
    ASSERT_EQ(h.writeRun(0, 500, 2048), kGood);
    EXPECT_EQ(h.writeRun(499, 1, 2048), (Sense{5, 0x21, 0x02}));  // no rewriting on CD-R
    const Bytes open = h.trackInfo(1);
    EXPECT_EQ(getBE32(&open[12]), 500u);  // NWA moves with the writes
    // Bytes 28 to 31 hold the last recorded address, one less than the next writable one while the
    // track is open.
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
    // One closed session plus the empty one that may follow.
    EXPECT_EQ(d[4], 2);
    const Bytes toc = h.toc(0);
    ASSERT_EQ(toc.size(), 4u + 3 * 8);
    EXPECT_EQ(getBE32(&toc[12 + 4]), 652u);
    EXPECT_EQ(getBE32(&toc[20 + 4]), 754u);
    // The first session is followed by a gap of 11400 blocks, so the next track would start at
    // 12154. After a later session the gap is 6900.
    EXPECT_EQ(getBE32(&h.trackInfo(0xFF)[8]), 754u + 11400);
    // Reads give the data back; the run-out blocks of a track-at-once track do not read.
    const Bytes b = h.read10(10, 2);
    ASSERT_EQ(b.size(), 4096u);
    // writeRun numbers its blocks from 1 within each run, so the block at address 10 of a run that
    // began at 0 holds 11. The stamp matches address + 1 just for runs starting at 0.
    EXPECT_EQ(getBE32(&b[0]), 11u);
    EXPECT_EQ(getBE32(&b[2048]), 12u);
    ScsiResult r;
    h.read10(500, 1, &r);
    EXPECT_EQ(senseOf(r), (Sense{3, 0x11, 0x05}));
}

// Multi-session is off here, so closing the session completes the disc. After that there is no
// invisible track to ask about, and a write to 302 + 150, where the next track would have begun,
// is refused.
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

// A reservation fixes the size of a track before it is written. The next track then starts at 100
// + 150 = 250, and the session cannot close until the reserved blocks are filled and the track is
// closed.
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
    // The run goes out as one command of 101 blocks. It fails as a whole and leaves the next
    // writable address at 0, which is where the following run starts.
    EXPECT_EQ(h.writeRun(0, 101, 2048, 101), (Sense{5, 0x63, 0x00}));
    EXPECT_EQ(h.writeRun(0, 60, 2048), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), (Sense{5, 0x72, 0x04}));  // partly written reserved track
    EXPECT_EQ(h.writeRun(60, 40, 2048), kGood);
    // The track is full by now but still open, so a new reservation stays out of sequence until
    // the close.
    EXPECT_EQ(senseOf(h.reserve(50)), (Sense{5, 0x2C, 0}));  // the track being written comes first
    EXPECT_EQ(senseOf(h.closeTrack(1)), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), kGood);
}

// Block type 0 needs 2352 bytes for each block. The mode page may be changed in the middle of a
// track, but the next write then fails, because one track cannot mix block types.
TEST(SimDriveTao, AudioTrackNeedsAudioBlocksAndTheWholeSizeOfThem) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(1, 0, false)), kGood);
    EXPECT_EQ(senseOf(h.write10(0, 1, Bytes(2048))), (Sense{5, 0x24, 0}));
    EXPECT_EQ(h.writeRun(0, 75, 2352), kGood);
    EXPECT_EQ(senseOf(h.setWrite(1, 8, true)), kGood);
    EXPECT_EQ(h.writeRun(75, 1, 2048), (Sense{5, 0x64, 0}));  // block type changed inside the track
}

// In a test write the open track reports progress as a real one would, so software can follow it.
// Closing the session drops everything, and the disc is blank again with its next address back at
// 0.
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

// Byte 1 of BLANK holds the blanking type in its low bits and the immediate flag in 0x10. With the
// flag set the command returns at once, and later commands answer 2/04/07 until 20 seconds have
// passed. The check at 19 seconds pins that limit.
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
    h.clock.advance(19s);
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

// The drive's own format descriptor is sent back to it in FORMAT UNIT, so the test need not know
// the capacity. The disc goes from unformatted (1) to formatted (2) in the capacity descriptor.
TEST(SimDriveErase, DvdPlusRwFormatsInTheBackground) {
    Harness h;
    h.drive->insertMedium(dvdPlusRW(false));
    EXPECT_EQ(h.profile(), 0x1A);
    Bytes caps = h.in({0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    EXPECT_EQ(caps[8] & 3, 1);  // unformatted
    caps = h.in({0x23, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 0x20);
    // The longer allocation leaves room for a second descriptor: 4 header bytes, 8 for the current
    // capacity and 8 for the offered format. The offered one starts at 12, with its format type in
    // the upper six bits of its fifth byte.
    ASSERT_EQ(caps.size(), 20u);
    EXPECT_EQ(caps[3], 16);
    EXPECT_EQ(caps[12 + 4] >> 2, 0x26);
    // This is the parameter list header: 0x02 is the immediate flag, and the final 8 is the length
    // of the one descriptor appended next.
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
    // Address 1001 is the second block of the run that began at 1000, so its stamp is 2. The later
    // run at 16 has not disturbed it.
    EXPECT_EQ(getBE32(&h.read10(1001, 1)[0]), 2u);
    // Other media do not format.
    Harness c;
    c.drive->insertMedium(blankCDR());
    EXPECT_EQ(senseOf(c.out({0x04, 0x11, 0, 0, 0, 0}, param)), (Sense{5, 0x30, 0x06}));
}

// SET CD SPEED carries the write speed in bytes 4 and 5: 0x02C4 = 708. A kilobyte per second is
// 1000 bytes here, so half a second drains 354000 bytes.
TEST(SimDriveBuffer, FillsWithWritesAndDrainsAtTheWriteSpeed) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    h.setWrite(1);
    h.run({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0});  // 708 kB/s: 4x
    EXPECT_EQ(h.drive->currentWriteSpeedKBs(), 708);
    // READ BUFFER CAPACITY gives the free space in bytes 8 to 11. The value is taken out before
    // the temporary reply is destroyed at the end of the expression.
    auto freeBytes = [&] { return getBE32(&h.in({0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12)[8]); };
    const std::uint32_t empty = freeBytes();
    EXPECT_EQ(empty, 2048u * 1024);
    ASSERT_EQ(h.writeRun(0, 500, 2048), kGood);
    EXPECT_EQ(freeBytes(), empty - 500 * 2048);
    h.clock.advance(500ms);  // 354000 bytes drained
    // The drain is computed from elapsed time, so two bytes of rounding are allowed.
    EXPECT_NEAR(double(freeBytes()), double(empty - 500 * 2048 + 354000), 2.0);
    h.clock.advance(10s);
    // The remaining 670000 bytes need less than a second. After ten, the free space must stop at
    // the capacity and not grow past it.
    EXPECT_EQ(freeBytes(), empty);
}

// 100 blocks are 204800 bytes, about 0.29 seconds at 708 kB/s. A pause of 100 ms therefore leaves
// data in the buffer, while 5 seconds empties it. Without protection the next write then fails
// with 3/0C/09; with the BUFE bit 0x40 it carries on.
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

// Four kinds of injected fault, each tried in turn: by call count, by address range, with empty
// sense data, and as a pure delay.
TEST(SimDriveFaults, ByCallCountByAddressWithZeroSenseAndDelays) {
    Harness h;
    h.drive->insertMedium(closedDataCD(100));
    DriveFault skipOne;
    skipOne.opcode = 0x00;
    // With skip 1 and count 2 the first matching command passes, the second and third fail, and
    // the fourth passes again.
    skipOne.skip = 1;
    skipOne.count = 2;
    skipOne.key = 2;
    skipOne.asc = 0x04;
    skipOne.ascq = 0x08;
    h.drive->addFault(skipOne);
    EXPECT_EQ(h.tur(), kGood);
    EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x08}));
    EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x08}));
    EXPECT_EQ(h.tur(), kGood);

    // No opcode or sense is set, so the defaults apply and a read that touches the range reports
    // 3/11/00. Blocks 30 to 39 stop just short of it, while 35 to 44 overlap it.
    DriveFault bad;
    bad.ranged = true;
    bad.firstLba = 40;
    bad.lastLba = 41;
    // A count of -1 keeps the fault alive after a hit, so both failing reads below see it. It must
    // be cleared before the next part.
    bad.count = -1;
    h.drive->addFault(bad);
    ScsiResult r;
    EXPECT_EQ(h.read10(30, 10, &r).size(), 10u * 2048);
    h.read10(35, 10, &r);
    EXPECT_EQ(senseOf(r), (Sense{3, 0x11, 0}));
    h.read10(40, 1, &r);
    EXPECT_EQ(senseOf(r), (Sense{3, 0x11, 0}));
    h.drive->clearFaults();

    DriveFault zero;
    zero.opcode = 0x51;
    // The command still ends with CHECK CONDITION, but the sense is 0/0/0. Callers have to look at
    // the task status and not at the sense alone.
    zero.zeroSense = true;
    h.drive->addFault(zero);
    h.discInfo(&r);
    EXPECT_EQ(r.taskStatus, tvx::device::kTaskCheckCondition);
    EXPECT_EQ(senseOf(r), (Sense{0, 0, 0}));

    DriveFault slow;
    slow.opcode = 0x00;
    // A zero key makes the command succeed, and the delay alone takes effect. It advances the
    // simulated clock, so the elapsed time is exactly 7 seconds.
    slow.key = 0;
    slow.asc = 0;
    slow.delay = 7s;
    h.drive->addFault(slow);
    const auto before = h.clock.monotonicNow();
    EXPECT_EQ(h.tur(), kGood);
    EXPECT_EQ(h.clock.monotonicNow() - before, tvx::Nanos(7s));
}

// READ CD names the sector type it expects, and a mismatch with the track gives 5/64/00. Type 0
// accepts what is there, type 1 wants audio and type 2 wants Mode 1.
TEST(SimDriveReadCd, SectorTypesAndFieldsAreCheckedAgainstTheTrack) {
    Harness h;
    h.drive->insertMedium(mixedModeCD());
    // Reads one block. The type goes into bits 2 to 4 of byte 1, the address is big-endian in
    // bytes 2 to 5, and byte 9 selects the fields to return. The address is made unsigned before
    // it is shifted into bytes.
    auto readCd = [&](std::uint8_t type, std::int32_t lba, std::uint8_t fields, std::uint32_t len,
                      ScsiResult* r) {
        const auto u = static_cast<std::uint32_t>(lba);
        return h.in({0xBE, std::uint8_t(type << 2), std::uint8_t(u >> 24), std::uint8_t(u >> 16),
                     std::uint8_t(u >> 8), std::uint8_t(u), 0, 0, 1, fields, 0, 0},
                    len, r);
    };
    ScsiResult r;
    EXPECT_EQ(readCd(2, 10, 0x10, 2048, &r).size(), 2048u);  // Mode 1 user data
    const Bytes raw = readCd(0, 10, 0xF8, 2352, &r);
    ASSERT_EQ(raw.size(), 2352u);
    // The sync pattern is 00, ten bytes of FF, then 00. Byte 15 after it is the sector mode, 1.
    EXPECT_EQ((Bytes{raw[0], raw[1], raw[11], raw[15]}), (Bytes{0x00, 0xFF, 0x00, 0x01}));
    // Address 10 plus 150 is 160 frames, or 2 seconds and 10 frames. The header is in BCD, so 10
    // frames reads 0x10.
    EXPECT_EQ((Bytes{raw[12], raw[13], raw[14]}), (Bytes{0x00, 0x02, 0x10}));  // 00:02:10 in BCD
    readCd(1, 10, 0x10, 2352, &r);  // asked for audio on a data track
    EXPECT_EQ(senseOf(r), (Sense{5, 0x64, 0}));
    const std::int32_t audio = 1000 + 150;
    EXPECT_EQ(readCd(1, audio, 0x10, 2352, &r).size(), 2352u);
    readCd(2, audio, 0x10, 2048, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x64, 0}));
    h.read10(audio, 1, &r);  // READ(10) of an audio sector
    EXPECT_EQ(senseOf(r), (Sense{5, 0x64, 0}));
}

// Mode 2 blocks can be read as type 4, the 2048 user bytes, or as type 3, all 2336 bytes with the
// subheader in front. Asking for Mode 1 or form 2 on this track is refused.
TEST(SimDriveReadCd, Mode2TrackGivesFormOneUserDataOrAll2336Bytes) {
    TrackSource t;
    t.dataMode = 2;
    t.bytes.assign(20 * 2048, 0);
    // Stamps each block with its index plus 1. The reads below ask for block 3 and so expect 4.
    for (std::size_t i = 0; i < t.bytes.size(); i += 2048) t.bytes[i] = std::uint8_t(i / 2048 + 1);
    Harness h;
    h.drive->insertMedium(writtenDisc(Profile::CDROM, {{{t}, 0x20}}, false));
    auto readCd = [&](std::uint8_t type, std::uint8_t fields, std::uint32_t len, ScsiResult* r) {
        return h.in({0xBE, std::uint8_t(type << 2), 0, 0, 0, 3, 0, 0, 1, fields, 0, 0}, len, r);
    };
    ScsiResult r;
    const Bytes form1 = readCd(4, 0x10, 2048, &r);
    ASSERT_EQ(form1.size(), 2048u);
    EXPECT_EQ(form1[0], 4);
    const Bytes formless = readCd(3, 0x10, 2336, &r);
    ASSERT_EQ(formless.size(), 2336u);
    EXPECT_EQ(formless[8], 4);  // the user data follows the 8-byte subheader
    readCd(2, 0x10, 2048, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x64, 0}));
    readCd(5, 0x10, 2324, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x64, 0}));
    EXPECT_EQ(h.read10(3, 1)[0], 4);
    EXPECT_EQ(h.discInfo()[8], 0x20);  // CD-ROM XA disc
    EXPECT_EQ(h.trackInfo(1)[6] & 0x0F, 2);
}

// Walks the feature list of GET CONFIGURATION for several media. The medium is optional so that
// the empty drive can share the same checks.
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
        // A feature absent from the reply reads as false through operator[]. It then fails the
        // current check but passes the not-current one, so the second list does not prove that a
        // feature was reported.
        std::map<std::uint16_t, bool> features;
        std::uint16_t previous = 0;
        // Each descriptor has 4 header bytes and as many more as its fourth byte says. The bound
        // guarantees a full header before it is read.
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
        // Feature 0x002D is returned in every case, even with no disc loaded, because the request
        // names it whether or not it is current. The size is an 8-byte header, a 4-byte descriptor
        // header and 4 bytes of data.
        ASSERT_EQ(one.size(), 8u + 4 + 4);
        EXPECT_EQ(getBE16(&one[8]), 0x002D);
        // The profile list marks the current profile.
        const std::uint16_t profile = getBE16(&all[6]);
        bool marked = profile == 0;
        // Feature 0, the profile list, comes first at offset 8. Its length is in all[11], and its
        // 4-byte entries start at 12. Without a medium the profile is 0 and no entry has to be
        // marked.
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
    // The page read before is sent back in MODE SELECT with just one bit changed, header included,
    // so the 16-byte length still fits.
    EXPECT_EQ(senseOf(h.out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}, d)), kGood);
    EXPECT_EQ(h.in({0x5A, 0, 0x30, 0, 0, 0, 0, 0, 32, 0}, 32)[11] & 1, 1);
    // Without BUFE the bit does not change: the drive refuses it.
    EXPECT_EQ(senseOf(h.page05([](std::uint8_t* p) { p[2] |= 0x40; })), (Sense{5, 0x26, 0}));
}

// DVD differs from CD in its addresses. The closed track has no run-out and ends at 100, and the
// next one starts at the next multiple of 16, which is 112. The full TOC and cue sheets are
// refused as CD features.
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
    // The start address is asked from the drive, so the test does not depend on the size of the
    // gap between DVD+R sessions.
    ASSERT_EQ(h.writeRun(std::int32_t(getBE32(&h.trackInfo(0xFF)[8])), 16, 2048), kGood);
    EXPECT_EQ(senseOf(h.closeTrack(2)), kGood);
    // Close function 5 is what completes the disc. The session close before it left the disc
    // appendable.
    EXPECT_EQ(senseOf(h.run({0x5B, 0, 5, 0, 0, 0, 0, 0, 0, 0})), kGood);  // finalize
    EXPECT_EQ(h.discInfo()[2] & 3, 2);
}

// The size must be reserved before the first write. 1000 blocks round up to 63 * 16 = 1008, and
// that full size is what the TOC later gives as the lead-out, although 1000 were sent.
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
    // 0x0E is session state 3 in bits 2-3 and disc status 2 in bits 0-1. The disc closes even
    // though multi-session was requested.
    EXPECT_EQ(d[2] & 0x0F, 0x0E);  // complete session, complete disc
    const Bytes t = h.toc(0);
    ASSERT_EQ(t.size(), 4u + 2 * 8);
    EXPECT_EQ(getBE32(&t[12 + 4]), 1008u);
}

TEST(SimDriveConfiguration, FeatureFieldsTellCapabilitiesNotState) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    // Strips the 8-byte reply header and the 4-byte descriptor header. A reply too short to hold
    // data gives an empty result, which the size checks catch before a byte is read.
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
    // CD Track at Once: bit n of Data Type Supported offers data block type n; the drive takes
    // 0, 8, 9, 10, 12 and 13 in page 05.
    const Bytes tao = feature(0x002D);
    ASSERT_EQ(tao.size(), 4u);
    // 0x3701 has bits 0, 8, 9, 10, 12 and 13 set.
    EXPECT_EQ(getBE16(&tao[2]), 0x3701);
    for (std::uint8_t dbt = 0; dbt < 16; ++dbt) {
        const bool offered = getBE16(&tao[2]) >> dbt & 1;
        // Block type 0 is audio, so it is tried with an audio track and the other types with a
        // data track. A wrong track mode would be refused for that reason and hide the answer.
        const bool taken = senseOf(h.setWrite(1, dbt, dbt != 0)) == kGood;
        // The check runs one way: each offered type must be accepted, while a type accepted
        // without being offered does not fail.
        if (offered) {
            EXPECT_TRUE(taken) << int(dbt);
        }
    }
}

// Byte 2 is 0x05 in both parts: session state 1 in bits 2-3 and disc status 1 in bits 0-1.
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
        // The last track number from the disc information is used to query that track. This proves
        // the two reports agree that the invisible track is 2, starting at 100 + 150.
        EXPECT_EQ(h.trackInfo(d[6])[2], 2);
        EXPECT_EQ(getBE32(&h.trackInfo(d[6])[8]), 250u);
    }
    // The lead-in of the last session stays that of the session being written, not the disc's first.
    {
        Harness h;
        h.drive->insertMedium(openTwoSessionDataCD());
        // The next program area starts at 23300. Taking off the 150-block pregap and the
        // 4500-block lead-in gives 18650, where the lead-in begins. It must not move once writing
        // has started.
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

// A drive may know less than the disc offers. A reader without the matching writer reports the
// read-only profile, and a drive that cannot read the disc reports profile 0. A nonzero profile
// must also be marked current in the drive's own list.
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
    // The disc is present but unreadable, so the answer is 2/30/00, incompatible medium, and not
    // the 2/3A of an empty tray. Disc information is refused in the same way.
    EXPECT_EQ(h.tur(), (Sense{2, 0x30, 0x00}));
    ScsiResult r;
    h.discInfo(&r);
    EXPECT_EQ(senseOf(r), (Sense{2, 0x30, 0x00}));
}

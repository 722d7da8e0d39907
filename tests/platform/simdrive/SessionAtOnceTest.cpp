/*
 * Sends cue sheets and writes to a simulated CD recorder and checks what it accepts, what it
 * refuses and what the finished disc reports. A session-at-once burn has a fixed order here:
 * choose the write type, send the cue sheet, write from the earliest address that sheet describes,
 * then synchronize the cache. Refusals are checked by their sense triple of key, code and
 * qualifier, and accepted burns through the table of contents, sub-channel and disc information.
 * The cue-sheet tests share one small data sheet whose byte offsets they rely on. The last test
 * instead sends a track-at-once burn through the platform back end to bound the disc store and
 * command log.
 */
#include <chrono>
#include <string>
#include <utility>

#include "DriveHarness.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/SimMedium.h"

using namespace simtest;
using namespace tvx::simdrive;
using tvx::getBE16;
using tvx::getBE32;

namespace {

// A one-track Mode 1 data session: lead-in, pregap, 300 blocks, run-out to 300, lead-out.
Bytes dataCue() {
    // Four entries of eight bytes, so they start at offsets 0, 8, 16 and 24; the spoiling cases
    // below index into them and break if an entry is added or moved.
    Bytes c;
    cueEntry(c, 0x41, 0, 0, 0x14, 0);
    cueEntry(c, 0x41, 1, 0, 0x10, 0);
    cueEntry(c, 0x41, 1, 1, 0x10, 150);
    // Positions count frames from the start of the pregap, 150 ahead of the logical address. The
    // lead-out at 452 is therefore address 302: 300 blocks of data and two of run-out.
    cueEntry(c, 0x41, 0xAA, 1, 0x14, 150 + 302);
    return c;
}

}  // namespace

TEST(SimDriveCueSheet, TheDriveChecksACueSheetAsItsFirmwareWould) {
    struct Case {
        const char* name;
        // Changes a fresh copy of the good sheet in place, so one case cannot affect the next.
        std::function<void(Bytes&)> spoil;
        Sense sense;
    };
    // Within an entry, byte 0 is control and ADR, byte 1 the track, byte 2 the index, byte 3 the
    // data form, and bytes 5 to 7 minute, second and frame. So c[16 + 6] is the second of index 1:
    // 2 in the good sheet, too short at 1, accepted at 3. A sheet that is not whole entries gets a
    // parameter length error (1A); the other refusals in the table are invalid field in parameter
    // list (26).
    const Case cases[] = {
        {"good", [](Bytes&) {}, kGood},
        {"not whole entries", [](Bytes& c) { c.pop_back(); }, {5, 0x1A, 0}},
        {"no lead-in first", [](Bytes& c) { c.erase(c.begin(), c.begin() + 8); }, {5, 0x26, 0}},
        {"no lead-out last", [](Bytes& c) { c.resize(c.size() - 8); }, {5, 0x26, 0}},
        {"track numbers jump", [](Bytes& c) { c[8 + 1] = c[16 + 1] = 2; }, {5, 0x26, 0}},
        {"positions go back",
         [](Bytes& c) {
             // The lead-out moves to 00:01:00, frame 75, which lies before index 1 at 00:02:00,
             // frame 150.
             c[24 + 5] = 0;
             c[24 + 6] = 1;
             c[24 + 7] = 0;
         },
         {5, 0x26, 0}},
        {"data form under audio control", [](Bytes& c) { c[16] = 0x01; }, {5, 0x26, 0}},
        {"first pregap shorter than two seconds", [](Bytes& c) { c[16 + 6] = 1; }, {5, 0x26, 0}},
        {"first pregap longer than two seconds", [](Bytes& c) { c[16 + 6] = 3; }, kGood},
        {"first track after the session start", [](Bytes& c) { c[8 + 7] = 10; }, {5, 0x26, 0}},
        {"data lead-in carrying CD-Text", [](Bytes& c) { c[3] = 0x41; }, kGood},
        {"audio lead-in under data control", [](Bytes& c) { c[3] = 0x01; }, kGood},
        {"lead-out the host would send", [](Bytes& c) { c[24 + 3] = 0x10; }, {5, 0x26, 0}},
        {"lead-out before index 1", [](Bytes& c) { c.erase(c.begin() + 16, c.begin() + 24); }, {5, 0x26, 0}},
        {"frame 75", [](Bytes& c) { c[24 + 7] = 75; }, {5, 0x26, 0}},
        {"unknown data form", [](Bytes& c) { c[16 + 3] = 0x17; }, {5, 0x26, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.drive->insertMedium(blankCDR());
        ASSERT_EQ(senseOf(h.setWrite(2)), kGood);
        Bytes cue = dataCue();
        c.spoil(cue);
        EXPECT_EQ(senseOf(h.sendCue(cue)), c.sense);
    }
    // With write type 1, track at once, even the good sheet is refused, as a command sequence
    // error.
    Harness tao;
    tao.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(tao.setWrite(1)), kGood);
    EXPECT_EQ(senseOf(tao.sendCue(dataCue())), (Sense{5, 0x2C, 0}));
}

TEST(SimDriveSessionAtOnce, DataSessionWrittenFromThePregapThroughTheRunOut) {
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(2, 8, true, true)), kGood);
    EXPECT_EQ(h.writeRun(-150, 1, 2048), (Sense{5, 0x2C, 0}));  // no cue sheet yet
    ASSERT_EQ(senseOf(h.sendCue(dataCue())), kGood);
    EXPECT_EQ(h.writeRun(0, 1, 2048), (Sense{5, 0x21, 0x02}));  // the pregap comes first
    // 452 blocks from -150 end at 301, the last address before the lead-out.
    ASSERT_EQ(h.writeRun(-150, 150 + 302, 2048, 27), kGood);
    EXPECT_EQ(h.writeRun(302, 1, 2048), (Sense{5, 0x21, 0x02}));  // past the lead-out
    EXPECT_EQ(senseOf(h.sync()), kGood);
    const Bytes d = h.discInfo();
    EXPECT_EQ(d[2] & 3, 1);  // multi-session 3: appendable
    const Bytes toc = h.toc(0);
    // A four-byte header and two descriptors of eight bytes, track 1 and the lead-out.
    ASSERT_EQ(toc.size(), 4u + 2 * 8);
    EXPECT_EQ(getBE32(&toc[4 + 4]), 0u);
    EXPECT_EQ(getBE32(&toc[12 + 4]), 302u);
    // The gap of 11400 is the first session's lead-out (6750), the next lead-in (4500) and a
    // pregap (150), so the next track starts at 11702.
    EXPECT_EQ(getBE32(&h.trackInfo(0xFF)[8]), 302u + 11400);
    EXPECT_EQ(getBE32(&h.read10(5, 1)[0]), 156u);  // block 5 was the 156th written
    // The next session's cue sheet starts at its own next writable address.
    Bytes second;
    // As a cue position p lies 150 frames ahead of the same number as an address: the pregap entry
    // at 11702 means address 11552, and index 1 at p + 150 means address 11702. That is why the
    // write below starts at p - 150.
    const std::uint32_t p = 302 + 11400;
    cueEntry(second, 0x41, 0, 0, 0x14, p);
    cueEntry(second, 0x41, 2, 0, 0x10, p);
    cueEntry(second, 0x41, 2, 1, 0x10, p + 150);
    cueEntry(second, 0x41, 0xAA, 1, 0x14, p + 150 + 300);
    EXPECT_EQ(senseOf(h.sendCue(second)), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), (Sense{5, 0x2C, 0x04}));  // nothing written yet
    // The sheet promises 450 blocks; these 100 do not even fill the pregap.
    ASSERT_EQ(h.writeRun(std::int32_t(p) - 150, 100, 2048), kGood);
    EXPECT_EQ(senseOf(h.closeSession()), (Sense{5, 0x72, 0x03}));  // stopped half way
}

TEST(SimDriveSessionAtOnce, AudioSessionWithCdTextInTheLeadIn) {
    Harness h;
    h.drive->insertMedium(blankCDR(80));
    ASSERT_EQ(senseOf(h.setWrite(2, 8, true, false)), kGood);
    Bytes cue;
    // Form 0x41 announces that the host will supply the CD-Text in the lead-in, which moves the
    // first writable address from -150 back to the lead-in's start.
    cueEntry(cue, 0x01, 0, 0, 0x41, 0);
    cueEntry(cue, 0x01, 1, 0, 0x00, 0);
    cueEntry(cue, 0x01, 1, 1, 0x00, 150);
    // Track 2 has no index 0 entry, so it follows track 1 without a pause.
    cueEntry(cue, 0x01, 2, 1, 0x00, 150 + 752);
    cueEntry(cue, 0x01, 0xAA, 1, 0x01, 150 + 752 + 300);
    ASSERT_EQ(senseOf(h.sendCue(cue)), kGood);
    const auto packs = buildCdTextPacks({{"Album", "Band"}, {"One", "Band"}, {"Two", "Band"}});
    const Bytes raw = toRaw(packs);
    // Lead-in times count up towards 100 minutes, so 97:15:00 becomes a negative address: 437625 -
    // 450150 = -12525. That leaves 12375 blocks up to -150, sent as 24 commands of 500 and one of
    // 375.
    const std::int32_t leadIn = msfToLba(97, 15, 0);
    EXPECT_EQ(h.writeRun(-150, 1, 2352), (Sense{5, 0x21, 0x02}));  // the lead-in comes first
    EXPECT_EQ(h.writeRun(leadIn, 1, 2352), (Sense{5, 0x24, 0}));   // lead-in blocks carry 96 bytes
    const std::uint32_t leadInBlocks = std::uint32_t(-150 - leadIn);
    // Kept across commands, so the packs repeat without a break where one write ends and the next
    // begins. A block's 96 bytes hold four packs, each 18 bytes spread over 24 six-bit symbols.
    std::size_t off = 0;
    for (std::uint32_t done = 0; done < leadInBlocks;) {
        const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(500, leadInBlocks - done));
        Bytes b(std::size_t(n) * 96);
        for (auto& x : b) {
            x = raw[off];
            off = (off + 1) % raw.size();
        }
        ASSERT_EQ(senseOf(h.write10(leadIn + std::int32_t(done), n, b)), kGood);
        done += n;
    }
    ASSERT_EQ(h.writeRun(-150, 150 + 752 + 300, 2352, 40), kGood);
    ASSERT_EQ(senseOf(h.sync()), kGood);
    EXPECT_EQ(h.discInfo()[2] & 3, 2);  // closed
    const Bytes toc = h.toc(0);
    ASSERT_EQ(toc.size(), 4u + 3 * 8);
    // The TOC puts ADR in the high half and control in the low half, the reverse of the cue sheet:
    // 0x01 there reads as 0x10 here.
    EXPECT_EQ(toc[4 + 1], 0x10);
    EXPECT_EQ(getBE32(&toc[12 + 4]), 752u);
    EXPECT_EQ(getBE32(&toc[20 + 4]), 1052u);
    const Bytes text = h.toc(5);
    ASSERT_EQ(text.size(), 4 + packs.size() * 18);
    for (std::size_t i = 0; i < packs.size(); ++i)
        EXPECT_TRUE(std::equal(packs[i].begin(), packs[i].end(), text.begin() + 4 + i * 18)) << i;
    EXPECT_EQ(h.drive->writeRecord().cueSheets.front(), cue);
}

// cdrdao writes a media catalog number and ISRCs as ADR 2 and 3 entries of its cue sheet; they are
// kept, carried by the Q sub-channel (modes 2 and 3) and answered by READ SUB-CHANNEL (formats 2, 3),
// as cdrdao read-toc and cd-info read them. Entries out of their pairs or with wrong characters are
// refused.
TEST(SimDriveSessionAtOnce, CatalogNumberAndIsrcsAreKept) {
    // Appends one text as two entries. A catalog number has no track byte and splits 7 + 6 digits;
    // an ISRC names its track in byte 1 and splits 6 + 6 characters.
    auto pair = [](Bytes& cue, std::uint8_t adr, std::uint8_t tno, const std::string& text) {
        Bytes a(8, 0), b(8, 0);
        a[0] = b[0] = adr;
        if (adr == 0x02) {
            std::copy_n(text.begin(), 7, a.begin() + 1);
            std::copy_n(text.begin() + 7, 6, b.begin() + 1);
        } else {
            a[1] = b[1] = tno;
            std::copy_n(text.begin(), 6, a.begin() + 2);
            std::copy_n(text.begin() + 6, 6, b.begin() + 2);
        }
        cue.insert(cue.end(), a.begin(), a.end());
        cue.insert(cue.end(), b.begin(), b.end());
    };
    // The two pairs take the first 32 bytes, ahead of the lead-in entry; the lone-entry check
    // below skips them by that offset.
    auto sheet = [&](const std::string& mcn, const std::string& isrc2) {
        Bytes cue;
        pair(cue, 0x02, 0, mcn);
        pair(cue, 0x03, 2, isrc2);
        cueEntry(cue, 0x01, 0, 0, 0x01, 0);
        cueEntry(cue, 0x01, 1, 0, 0x00, 0);
        cueEntry(cue, 0x01, 1, 1, 0x00, 150);
        cueEntry(cue, 0x01, 2, 1, 0x00, 150 + 300);
        cueEntry(cue, 0x01, 0xAA, 1, 0x01, 150 + 300 + 300);
        return cue;
    };
    // One fault a case: a letter in the catalog number, lower case in the ISRC, and a letter among
    // the ISRC's closing digits.
    for (const auto& [mcn, isrc] : {std::pair<std::string, std::string>{"012345678901A", "DEXYZ2600001"},
                                    {"0123456789012", "DExyz2600001"},
                                    {"0123456789012", "DEXYZ26000A1"}}) {
        Harness h;
        h.drive->insertMedium(blankCDR());
        ASSERT_EQ(senseOf(h.setWrite(2, 8, false, false)), kGood);
        EXPECT_EQ(senseOf(h.sendCue(sheet(mcn, isrc))), (Sense{5, 0x26, 0})) << mcn << " " << isrc;
    }
    Harness h;
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(2, 8, false, false)), kGood);
    Bytes lone;  // an ISRC entry without its second half
    pair(lone, 0x03, 1, "DEXYZ2600001");
    // Keeps only the first half; the plain sheet appended next is sound, so the missing half is
    // the sole reason for refusal.
    lone.resize(8);
    const Bytes good = sheet("0123456789012", "DEXYZ2600001");
    lone.insert(lone.end(), good.begin() + 32, good.end());
    EXPECT_EQ(senseOf(h.sendCue(lone)), (Sense{5, 0x26, 0}));
    ASSERT_EQ(senseOf(h.sendCue(good)), kGood);
    ASSERT_EQ(h.writeRun(-150, 150 + 600, 2352, 50), kGood);
    ASSERT_EQ(senseOf(h.sync()), kGood);

    auto subChannel = [&](std::uint8_t format, std::uint8_t track) {
        // READ SUB-CHANNEL with the Q data asked for. In the 24-byte reply byte 4 repeats the
        // format, the top bit of byte 8 says whether a number was found, and the text starts at
        // byte 9.
        return h.in({0x42, 0, 0x40, format, 0, 0, track, 0, 24, 0}, 24);
    };
    const Bytes m = subChannel(2, 0);
    ASSERT_EQ(m.size(), 24u);
    EXPECT_EQ(m[4], 2);
    EXPECT_EQ(m[8] & 0x80, 0x80);  // MCVal
    EXPECT_EQ(std::string(m.begin() + 9, m.begin() + 22), "0123456789012");
    const Bytes i2 = subChannel(3, 2);
    EXPECT_EQ(i2[6], 2);
    EXPECT_EQ(i2[8] & 0x80, 0x80);  // TCVal
    EXPECT_EQ(std::string(i2.begin() + 9, i2.begin() + 21), "DEXYZ2600001");
    EXPECT_EQ(subChannel(3, 1)[8] & 0x80, 0);  // track 1 has none
    EXPECT_EQ(subChannel(1, 0)[4], 1);         // the current position
    ScsiResult r;
    h.in({0x42, 0, 0x40, 3, 0, 0, 7, 0, 24, 0}, 24, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x24, 0}));  // no track 7

    // The Q sub-channel of track 2's blocks: mostly positions, now and then the catalog number and
    // the ISRC, every frame with a good CRC.
    const Bytes q = h.in({0xBE, 0, 0, 0, 0x01, 0x2C, 0, 0, 200, 0x10, 0x02, 0}, 200 * (2352 + 16));
    // The read starts at 0x12C = 300, track 2's first block; each block brings 2352 bytes of audio
    // followed by 16 of Q.
    ASSERT_EQ(q.size(), 200u * (2352 + 16));
    int modes[4] = {};
    std::string digits;
    for (int i = 0; i < 200; ++i) {
        const std::uint8_t* f = &q[std::size_t(i) * (2352 + 16) + 2352];
        modes[f[0] & 3]++;
        // Digits are packed two to a byte, high half first: digit 0 is the top of f[1], digit 12
        // the top of f[7].
        if ((f[0] & 0x0F) == 2 && digits.empty())
            for (int d = 0; d < 13; ++d) digits += char('0' + ((f[1 + d / 2] >> (d % 2 ? 0 : 4)) & 0x0F));
        if ((f[0] & 0x0F) == 3) {
            // "DE": 6-bit codes 20 and 21 at the top of the first 12 bits; the serial's last digit.
            EXPECT_EQ((f[1] << 4 | f[2] >> 4), 20 << 6 | 21);
            EXPECT_EQ(f[8] >> 4, 1);
        }
        // CRC-16 with polynomial 0x1021 from zero over the first ten bytes; the disc stores it
        // inverted, high byte first, hence the complement in the comparison.
        std::uint16_t crc = 0;
        for (int k = 0; k < 10; ++k) {
            crc ^= std::uint16_t(f[k] << 8);
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? std::uint16_t(crc << 1 ^ 0x1021) : std::uint16_t(crc << 1);
        }
        EXPECT_EQ(std::uint16_t(~crc), getBE16(f + 10)) << i;
    }
    // Two of each in 200 frames is one per hundred, which leaves 196 position frames.
    EXPECT_EQ(modes[2], 2);
    EXPECT_EQ(modes[3], 2);
    EXPECT_EQ(modes[1], 196);
    EXPECT_EQ(digits, "0123456789012");
}

TEST(SimDriveSessionAtOnce, WriteContinueOnlyOnTheListedDrives) {
    SimDriveSpec listed;
    listed.vendor = "SONY";
    listed.product = "CD-RW  CRX10U";
    Harness h(listed);
    h.drive->insertMedium(blankCDR());
    ASSERT_EQ(senseOf(h.setWrite(2)), kGood);
    ASSERT_EQ(senseOf(h.sendCue(dataCue())), kGood);
    // These writes carry no address, so the drive itself must go on from -150: 4 x 113 = 452
    // blocks reach exactly to the lead-out, and one more is out of range.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(senseOf(h.writeContinue(Bytes(113 * 2048))), kGood);
    EXPECT_EQ(senseOf(h.writeContinue(Bytes(2048))), (Sense{5, 0x21, 0x02}));
    EXPECT_EQ(senseOf(h.sync()), kGood);
    EXPECT_EQ(getBE32(&h.toc(0)[12 + 4]), 302u);

    SimDriveSpec other;
    other.vendor = "SONY";
    other.product = "CD-RW CRX140E";  // one blank only: not on the list
    Harness g(other);
    g.drive->insertMedium(blankCDR());
    g.setWrite(2);
    g.sendCue(dataCue());
    // Refused as an unknown command, although the same cue sheet was sent first.
    EXPECT_EQ(senseOf(g.writeContinue(Bytes(2048))), (Sense{5, 0x20, 0}));
}

TEST(SimDriveSessionAtOnce, SevenHundredMegabytesThroughTheBackEndInSeconds) {
    // The drive and the back end are given the same clock, so both run on one simulated time.
    tvx::FakeClock clock;
    auto drive = std::make_shared<SimMmcDrive>(SimDriveSpec{}, clock);
    drive->insertMedium(blankCDR(80));
    auto backend = std::make_shared<tvx::device::SimBackend>(clock);
    tvx::device::SimDriveConfig cfg;
    cfg.target = drive;
    const std::string path = backend->plugDrive(cfg);
    auto tasks = backend->openDriveInterface(path)->taskInterface();
    ASSERT_EQ(tasks->obtainExclusiveAccess(), tvx::kPlatformOK);
    auto task = tasks->createTask();
    // Every command sent here is ten bytes long, which the fixed length relies on. The status
    // check is an EXPECT because a lambda that returns a value cannot use ASSERT.
    auto send = [&](Bytes cdb, DataDirection dir, std::uint8_t* buf, std::uint32_t len) {
        ScsiRequest q;
        std::copy(cdb.begin(), cdb.end(), q.cdb.begin());
        q.cdbLength = 10;
        q.direction = dir;
        q.buffer = buf;
        q.length = len;
        ScsiResult r;
        EXPECT_EQ(task->executeSync(q, r), tvx::kPlatformOK);
        return senseOf(r);
    };
    // An eight-byte mode header and the 52-byte write parameters page, read first so that the
    // selection sends back the drive's own values with one byte changed.
    Bytes page(8 + 52);
    send({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, DataDirection::FromDevice, page.data(), 60);
    // Write type 1 is track at once, which needs no cue sheet; the other bits of this byte are
    // cleared.
    page[8 + 2] = 0x01;
    EXPECT_EQ(send({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataDirection::ToDevice, page.data(), 60), kGood);
    // 358400 blocks, a multiple of 64, so 5600 full commands cover them with no short last one.
    const std::uint32_t blocks = 700u * 1024 * 1024 / 2048;
    Bytes buf(64 * 2048, 0);
    for (std::uint32_t lba = 0; lba < blocks; lba += 64) {
        tvx::putBE32(buf.data(), lba);  // a little data in each command
        const Sense s = send({0x2A, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16),
                              std::uint8_t(lba >> 8), std::uint8_t(lba), 0, 0, 64, 0},
                             DataDirection::ToDevice, buf.data(), std::uint32_t(buf.size()));
        ASSERT_EQ(s, kGood) << lba;
    }
    EXPECT_EQ(send({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, nullptr, 0), kGood);
    EXPECT_EQ(send({0x5B, 0, 1, 0, 0, 1, 0, 0, 0, 0}, DataDirection::None, nullptr, 0), kGood);
    const auto m = drive->mediumSnapshot();
    EXPECT_LT(m->store.bytesOnDisk(), 64u << 20);  // zero blocks are holes
    // Track at once adds two run-out blocks to what the host wrote, giving 358402.
    EXPECT_EQ(m->tracks.front().size, blocks + 2);
    std::size_t logBytes = 0;
    for (const auto& rec : backend->commandLog()) logBytes += rec.dataOutHead.size();
    // Allows 64 bytes for each of the 5600 writes and eight commands more: 358912 bytes, against
    // 700 MB sent.
    EXPECT_LE(logBytes, std::size_t(64) * (blocks / 64 + 8));  // heads only, never the data
}

// The simulated drive's identity, tray, gating, faults and reads.
#include <chrono>
#include <map>

#include "DriveHarness.h"
#include "platform/discformat/CdSector.h"
#include "platform/simdrive/Fixtures.h"
#include "platform/simdrive/SimMedium.h"

using namespace simtest;
using namespace std::chrono_literals;
using namespace tvx::simdrive;
using tvx::getBE16;
using tvx::getBE32;

// Sends raw command blocks to a simulated drive and compares the sense triple (key, code,
// qualifier), the byte counts and the data that come back. Each test builds its own Harness, so
// tray state, faults and the hand-moved clock do not leak between tests. Within a test the order
// matters: prevent states, pending reports and fault counters carry over from one command to the
// next. Faults are added to the drive and then met by ordinary commands, while the read tests
// check the answers against the layout of the sectors.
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
    // The additional length counts the bytes after byte 4, so a 96-byte answer gives 96 - 5 = 91.
    EXPECT_EQ(d[4], 91);
    // Identity fields have a fixed width and are padded with spaces: the 4 letters of the vendor
    // fill 8 bytes, the 14 characters of the product fill 16.
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "SONY    ");
    EXPECT_EQ(std::string(d.begin() + 16, d.begin() + 32), "CD-RW  CRX140E  ");
    EXPECT_EQ(std::string(d.begin() + 32, d.begin() + 36), "1.0n");
    EXPECT_EQ(h.in({0x12, 0, 0, 0, 36, 0}, 255).size(), 36u);  // the allocation length limits
    // Setting bit 0 of byte 1 asks for a vital product data page, which is refused as an invalid
    // field; an unknown opcode gets 0x20 instead. The temporary buffer lives until the end of the
    // full expression, so it outlasts the command.
    EXPECT_EQ(senseOf(h.run({0x12, 1, 0x80, 0, 36, 0}, DataDirection::FromDevice, Bytes(36).data(), 36)),
              (Sense{5, 0x24, 0}));
    EXPECT_EQ(senseOf(h.run({0xFF, 0, 0, 0, 0, 0})), (Sense{5, 0x20, 0}));
}

// The qualifier of "medium not present" follows the tray: 0x01 while it is closed, 0x02 once it is
// open. The profile query still succeeds and gives 0.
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
    ASSERT_EQ(f.size(), 12u);
    // Byte 8 comes after the 4-byte list header and the 4-byte block count; its low two bits are
    // the descriptor type.
    EXPECT_EQ(f[8] & 3, 3);
    EXPECT_FALSE(h.drive->medium());
}

TEST(SimDriveTray, PreventBlocksEjectAndALoadBringsTheDiscBack) {
    Harness h;
    int changes = 0;
    // The listener counts the insert, the eject and the load. The refused eject must not call it,
    // which is why the count is only 2 after the eject that works.
    h.drive->setMediumListener([&] { ++changes; });
    h.drive->insertMedium(blankCDR());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(senseOf(h.run({0x1E, 0, 0, 0, 1, 0})), kGood);
    // In START STOP UNIT, bit 1 of byte 4 moves the tray and bit 0 gives the direction: 0x02
    // ejects and 0x03 loads. Sense 5/53/02 says that removal is prevented.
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
    // The system's tray call is refused as well while removal is prevented, and opens it once
    // removal is allowed again.
    h.run({0x1E, 0, 0, 0, 1, 0});
    EXPECT_NE(h.drive->setTray(true), tvx::kPlatformOK);
    EXPECT_FALSE(h.drive->trayOpen());
    EXPECT_EQ(h.tur(), kGood);
    h.run({0x1E, 0, 0, 0, 0, 0});
    EXPECT_EQ(h.drive->setTray(true), tvx::kPlatformOK);
    EXPECT_TRUE(h.drive->trayOpen());
}

// The two states come out in a fixed order: the first TEST UNIT READY takes the unit attention,
// and the next one sees the drive still becoming ready. That second state ends only when the fake
// clock has moved by the full 2 seconds, so no real time is spent.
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

TEST(SimDriveFaults, ByCallCountByAddressWithZeroSenseAndDelays) {
    Harness h;
    h.drive->insertMedium(closedDataCD(100));
    DriveFault skipOne;
    skipOne.opcode = 0x00;
    // Of the four polls below, the first is skipped, the next two fail, and the fourth passes
    // because the count is used up.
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

    DriveFault bad;
    // A ranged fault hits as soon as the read overlaps its addresses. Blocks 30 to 39 stop short
    // of 40 and pass, while 35 to 44 run across it and fail. A count of -1 does not run out, so
    // the fault has to be cleared before the next part.
    bad.ranged = true;
    bad.firstLba = 40;
    bad.lastLba = 41;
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
    // The sense triple is all zero here, so only the task status shows that the command failed;
    // both are checked.
    zero.zeroSense = true;
    h.drive->addFault(zero);
    h.discInfo(&r);
    EXPECT_EQ(r.taskStatus, tvx::device::kTaskCheckCondition);
    EXPECT_EQ(senseOf(r), (Sense{0, 0, 0}));

    DriveFault slow;
    slow.opcode = 0x00;
    // With key and code both zero the fault only costs time: the command succeeds, but the fake
    // clock stands 7 seconds later.
    slow.key = 0;
    slow.asc = 0;
    slow.delay = 7s;
    h.drive->addFault(slow);
    const auto before = h.clock.monotonicNow();
    EXPECT_EQ(h.tur(), kGood);
    EXPECT_EQ(h.clock.monotonicNow() - before, tvx::Nanos(7s));
}

// A fault armed by another command counts from that command on, however many matching commands
// came before it (a wait's polls); the arming command itself may be the one that fails.
TEST(SimDriveFaults, ArmedByAnotherCommand) {
    Harness h;
    h.drive->insertMedium(closedDataCD(100));
    DriveFault afterRead;
    afterRead.opcode = 0x00;
    afterRead.armedBy = 0x28;
    // The three polls before the READ use up none of the skip. After the READ one poll passes, the
    // next fails, and the third passes again.
    afterRead.skip = 1;
    afterRead.key = 2;
    afterRead.asc = 0x04;
    afterRead.ascq = 0x08;
    h.drive->addFault(afterRead);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.tur(), kGood) << "not armed yet";
    ScsiResult r;
    EXPECT_EQ(h.read10(0, 1, &r).size(), 2048u);
    EXPECT_EQ(h.tur(), kGood) << "the skip counts from the READ";
    EXPECT_EQ(h.tur(), (Sense{2, 0x04, 0x08}));
    EXPECT_EQ(h.tur(), kGood);

    DriveFault onItsOwn;
    onItsOwn.opcode = 0x28;
    // The same READ arms this fault and is matched by it, so the first one sent already fails.
    onItsOwn.armedBy = 0x28;
    h.drive->addFault(onItsOwn);
    h.read10(0, 1, &r);
    EXPECT_EQ(senseOf(r), (Sense{3, 0x11, 0}));
}

// The mishaps of a run: a command that never arrives, a drive that goes away, a disc pulled out,
// a mode page that is refused while others pass, and a WRITE that fails once and then works.
TEST(SimDriveFaults, TransportVanishRemovedDiscPagesAndAFailureThatPasses) {
    Harness h;
    h.drive->insertMedium(closedDataCD(100));
    int mediumEvents = 0, vanished = 0;
    h.drive->setMediumListener([&] { ++mediumEvents; });
    h.drive->setVanishHandler([&] { ++vanished; });

    // A transport fault shows in the transport field, with nothing transferred, instead of in the
    // sense data. It is spent after one command, so the repeated read delivers its block.
    DriveFault transport;
    transport.kind = DriveFault::Kind::Transport;
    transport.opcode = 0x28;
    h.drive->addFault(transport);
    ScsiResult r;
    h.read10(0, 1, &r);
    EXPECT_EQ(r.transport, tvx::kPlatformIPCError);
    EXPECT_EQ(r.transferred, 0u);
    EXPECT_EQ(h.read10(0, 1, &r).size(), 2048u);

    DriveFault page;
    page.opcode = 0x55;
    // The filter looks at the page being selected, so one opcode can pass or fail depending on its
    // parameter data.
    page.page = 0x30;
    page.key = 5;
    page.asc = 0x26;
    page.count = -1;
    h.drive->addFault(page);
    EXPECT_EQ(senseOf(h.setWrite(1)), kGood) << "page 05 passes the filter by";
    // The parameter list is an 8-byte mode header followed by the page: code 0x30, length 6, and 6
    // bytes of content, so 2 + 6 = 8.
    Bytes justLink(8 + 8);
    justLink[8] = 0x30;
    justLink[9] = 6;
    EXPECT_EQ(senseOf(h.out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 8 + 8, 0}, justLink)), (Sense{5, 0x26, 0}));
    EXPECT_EQ(senseOf(h.out({0x55, 0x10, 0, 0, 0, 0, 0, 0, 8 + 8, 0}, justLink)), (Sense{5, 0x26, 0}));
    EXPECT_GT(h.in({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 68, 0}, 68).size(), 8u) << "MODE SENSE is not a select";
    h.drive->clearFaults();

    DriveFault once;
    once.opcode = 0x28;
    once.key = 3;
    once.asc = 0x11;
    h.drive->addFault(once);
    h.read10(5, 1, &r);
    EXPECT_EQ(senseOf(r), (Sense{3, 0x11, 0}));
    EXPECT_EQ(h.read10(5, 1, &r).size(), 2048u) << "the second try works";

    DriveFault recovered;
    // Key 1 means a recovered error, so the caller gets the whole block and the sense together and
    // must not treat the sense as a lost read.
    recovered.opcode = 0x28;
    recovered.key = 1;
    recovered.asc = 0x17;
    recovered.ascq = 1;
    h.drive->addFault(recovered);
    EXPECT_EQ(h.read10(5, 1, &r).size(), 2048u) << "a recovered read delivers its data";
    EXPECT_EQ(senseOf(r), (Sense{1, 0x17, 1}));

    DriveFault pulled;
    // The skipped READ leaves the disc alone, and the next one pulls it. The medium event, the
    // open tray and the "not present" sense all come from that one command.
    pulled.kind = DriveFault::Kind::RemoveMedium;
    pulled.opcode = 0x28;
    pulled.skip = 1;
    h.drive->addFault(pulled);
    EXPECT_EQ(h.read10(0, 1, &r).size(), 2048u);
    EXPECT_EQ(mediumEvents, 0);
    h.read10(0, 1, &r);
    EXPECT_EQ(senseOf(r).key, 2);
    EXPECT_EQ(senseOf(r).asc, 0x3A);
    EXPECT_EQ(mediumEvents, 1);
    EXPECT_FALSE(h.drive->hasMedium());
    EXPECT_TRUE(h.drive->trayOpen());
    EXPECT_TRUE(h.drive->mediumSnapshot()) << "the disc lies in the open tray as it was";

    ASSERT_EQ(h.drive->setTray(false), tvx::kPlatformOK);
    DriveFault gone;
    // This fault comes last because the drive stays gone: even INQUIRY finds no device afterwards.
    // The handler still runs once, not once per failed command.
    gone.kind = DriveFault::Kind::Vanish;
    gone.opcode = 0x00;
    h.drive->addFault(gone);
    EXPECT_EQ(h.run({0x00, 0, 0, 0, 0, 0}).transport, tvx::kPlatformNoDevice);
    EXPECT_EQ(h.run({0x12, 0, 0, 0, 36, 0}).transport, tvx::kPlatformNoDevice) << "every later command";
    EXPECT_EQ(vanished, 1);
}

TEST(SimDriveReadCd, SectorTypesAndFieldsAreCheckedAgainstTheTrack) {
    Harness h;
    h.drive->insertMedium(mixedModeCD());
    // READ CD takes the expected sector type in bits 2 to 4 of byte 1, the address in bytes 2 to
    // 5, high byte first, a count of one sector, and the wanted fields in byte 9.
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
    // The header holds the absolute time, which runs 150 frames ahead of the block address: 10 +
    // 150 = 160 frames, or 2 seconds and 10 frames. Bytes 0 to 11 are the sync pattern and byte 15
    // is the mode.
    EXPECT_EQ((Bytes{raw[0], raw[1], raw[11], raw[15]}), (Bytes{0x00, 0xFF, 0x00, 0x01}));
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

TEST(SimDriveReadCd, Mode2TrackGivesFormOneUserDataOrAll2336Bytes) {
    TrackSource t;
    t.dataMode = 2;
    t.bytes.assign(20 * 2048, 0);
    // Each block starts with its own number plus one, so block 3 is recognised by the value 4 in
    // all the reads below.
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
    // Formless Mode 2 data is all that follows the 16 bytes of sync and header: 2352 - 16 = 2336
    // bytes.
    const Bytes formless = readCd(3, 0x10, 2336, &r);
    ASSERT_EQ(formless.size(), 2336u);
    EXPECT_EQ(formless[8], 4);  // the user data follows the 8-byte subheader
    // Types 2 (Mode 1) and 5 (Mode 2 Form 2) do not match these Form 1 sectors and are refused.
    readCd(2, 0x10, 2048, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x64, 0}));
    readCd(5, 0x10, 2324, &r);
    EXPECT_EQ(senseOf(r), (Sense{5, 0x64, 0}));
    EXPECT_EQ(h.read10(3, 1)[0], 4);
    EXPECT_EQ(h.discInfo()[8], 0x20);  // CD-ROM XA disc
    EXPECT_EQ(h.trackInfo(1)[6] & 0x0F, 2);
}

// Every field a READ CD asks for is that slice of the whole raw sector, whose EDC and ECC hold: the
// drive leaves them out only of an answer that does not carry them.
TEST(SimDriveReadCd, EveryFieldIsASliceOfTheWholeSector) {
    TrackSource mode2;
    mode2.dataMode = 2;
    mode2.bytes.assign(20 * 2048, 0);
    // The pattern changes from byte to byte, so a slice taken one byte off does not match. As 2048
    // * 7 is a multiple of 256, the second term is what makes one sector differ from the next.
    for (std::size_t i = 0; i < mode2.bytes.size(); ++i) mode2.bytes[i] = std::uint8_t(i * 7 + i / 2048);
    struct Field {
        // The fields byte is a set of bits: 0x80 sync, 0x40 subheader, 0x20 header, 0x10 user
        // data, 0x08 EDC and ECC. On Mode 1, 0x30 is therefore header and data, bytes 12 to 2063;
        // the end offset is exclusive.
        std::uint8_t type, fields;
        std::size_t from, to;  // of the whole sector
    };
    const struct {
        const char* name;
        SimMedium disc;
        std::uint8_t wholeType;
        std::size_t edcAt, edcFrom;  // the EDC and the first byte it covers
        std::vector<Field> fields;
    } discs[] = {
        {"Mode 1",
         mixedModeCD(),
         2,
         2064,
         0,
         {{2, 0x10, 16, 2064},
          {2, 0x18, 16, 2352},
          {2, 0x30, 12, 2064},
          {2, 0x38, 12, 2352},
          {2, 0x08, 2064, 2352},
          {0, 0x10, 16, 2064}}},
        {"Mode 2 Form 1",
         writtenDisc(Profile::CDROM, {{{mode2}, 0x20}}, false),
         4,
         2072,
         16,
         {{4, 0x10, 24, 2072},
          {4, 0x18, 24, 2352},
          {4, 0x50, 16, 2072},
          {4, 0x58, 16, 2352},
          {0, 0x10, 24, 2072},
          {3, 0x10, 16, 2352}}},
    };
    for (const auto& d : discs) {
        SCOPED_TRACE(d.name);
        Harness h;
        h.drive->insertMedium(d.disc);
        auto readCd = [&](std::uint8_t type, std::uint8_t fields, std::uint32_t len) {
            ScsiResult r;
            const Bytes out =
                h.in({0xBE, std::uint8_t(type << 2), 0, 0, 0, 3, 0, 0, 1, fields, 0, 0}, len, &r);
            // A fatal assertion needs a function returning void, so this lambda, which returns the
            // bytes, uses the non-fatal kind.
            EXPECT_EQ(r.taskStatus, tvx::device::kTaskGood) << int(fields);
            return out;
        };
        const Bytes whole = readCd(d.wholeType, 0xF8, 2352);
        ASSERT_EQ(whole.size(), 2352u);
        // In Mode 1 the EDC covers everything before it, bytes 0 to 2063. In Mode 2 Form 1 it
        // leaves out sync and header and covers the 8-byte subheader and 2048 data bytes, 16 to
        // 2071.
        EXPECT_EQ(tvx::getLE32(&whole[d.edcAt]),
                  tvx::disc::sectorEdc(&whole[d.edcFrom], d.edcAt - d.edcFrom));
        // In both layouts the ECC fills the last 276 bytes, 2076 to 2351.
        EXPECT_NE(Bytes(whole.begin() + 2076, whole.end()), Bytes(276, 0)) << "no ECC";
        for (const Field& f : d.fields) {
            const Bytes got = readCd(f.type, f.fields, std::uint32_t(f.to - f.from));
            EXPECT_EQ(got, Bytes(whole.begin() + long(f.from), whole.begin() + long(f.to)))
                << "type " << int(f.type) << " fields " << std::hex << int(f.fields);
        }
    }
}

// cdrdao found every Q sub-channel of READ CD failing its CRC (the drive sent zeros): raw P-W
// carries Q in bit 6 of each byte and P through a pregap, formatted Q its 12 bytes, both giving
// track, index (0 in the pregap, counting down), relative and absolute time and a valid CRC.
TEST(SimDriveReads, ReadCdSubChannelCarriesThePosition) {
    Harness h;
    TrackSource one, two;
    one.audio = two.audio = true;
    one.blocks = 300;
    two.blocks = 300;
    two.pregap = 150;
    h.drive->insertMedium(writtenDisc(Profile::CDROM, {{{one, two}}}, false));
    // The Q checksum is a 16-bit CRC with polynomial 0x1021, started at zero over the first 10
    // bytes and stored inverted, high byte first.
    auto crcOk = [](const std::uint8_t* q) {
        std::uint16_t crc = 0;
        for (int i = 0; i < 10; ++i) {
            crc ^= std::uint16_t(q[i] << 8);
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x8000) ? std::uint16_t(crc << 1 ^ 0x1021) : std::uint16_t(crc << 1);
        }
        return std::uint16_t(~crc) == getBE16(q + 10);
    };
    struct Case {
        std::int32_t lba;
        Bytes q10;  // control/ADR, track, index, relative M S F, 0, absolute M S F (BCD)
        bool pause;
    };
    // Worked times, at 75 frames a second: block 299 is 3 s 74 f into track 1, and 299 + 150 = 449
    // frames is 5 s 74 f absolute. Block 300 opens the 150-frame pregap of track 2, so 2 s remain.
    // Block 450 starts index 1 at relative zero.
    const std::vector<Case> cases = {
        {0, {0x01, 0x01, 0x01, 0, 0, 0, 0, 0x00, 0x02, 0x00}, false},
        {299, {0x01, 0x01, 0x01, 0, 0x03, 0x74, 0, 0x00, 0x05, 0x74}, false},
        {300, {0x01, 0x02, 0x00, 0, 0x02, 0x00, 0, 0x00, 0x06, 0x00}, true},  // pregap of track 2
        {450, {0x01, 0x02, 0x01, 0, 0, 0, 0, 0x00, 0x08, 0x00}, false},
    };
    for (const Case& c : cases) {
        const auto u = std::uint32_t(c.lba);
        // Byte 10 chooses the sub-channel form appended after the 2352 audio bytes: 1 gives 96 raw
        // bytes, 2 gives 16 bytes of formatted Q.
        auto readCd = [&](std::uint8_t sub, std::uint32_t len) {
            return h.in({0xBE, 0x04, std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8),
                         std::uint8_t(u), 0, 0, 1, 0x10, sub, 0},
                        len);
        };
        const Bytes formatted = readCd(2, 2352 + 16);
        ASSERT_EQ(formatted.size(), 2352u + 16) << c.lba;
        const std::uint8_t* q = &formatted[2352];
        EXPECT_EQ(Bytes(q, q + 10), c.q10) << "formatted Q at " << c.lba;
        EXPECT_TRUE(crcOk(q)) << c.lba;
        const Bytes raw = readCd(1, 2352 + 96);
        ASSERT_EQ(raw.size(), 2352u + 96) << c.lba;
        std::uint8_t fromRaw[12] = {};
        // Each of the 96 raw bytes carries one Q bit, highest bit first, so raw byte 8 becomes bit
        // 7 of the second Q byte.
        for (int i = 0; i < 96; ++i)
            fromRaw[i / 8] |= std::uint8_t(((raw[2352 + i] >> 6) & 1) << (7 - i % 8));
        EXPECT_EQ(Bytes(fromRaw, fromRaw + 12), Bytes(q, q + 12)) << "raw Q at " << c.lba;
        // P is bit 7 of a raw byte; it is set in the pregap and clear inside a track.
        EXPECT_EQ((raw[2352] & 0x80) != 0, c.pause) << "P at " << c.lba;
    }
}

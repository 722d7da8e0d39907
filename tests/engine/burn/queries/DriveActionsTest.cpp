// Erase, tray, reservation and media speed on simulated drives, in fake time: the commands each
// action sends (from the drive's command log) and what the drive shows afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/burn/ThreadCreator.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/writers/DriveWriterSetup.h"
#include "engine/device/MMCCommands.h"
#include "platform/simdrive/Fixtures.h"
#include "tests/support/SimDeviceLayer.h"

using namespace tvx::simdrive;

namespace {

class DriveActionsTest : public ::testing::Test, protected tvx::test::SimDeviceLayer {
  protected:
    // The commands that went out as tasks (not questions through the platform's interface).
    std::vector<tvx::device::SimCommandRecord> commands(std::uint8_t opcode) {
        std::vector<tvx::device::SimCommandRecord> out;
        for (const auto& c : backend->commandLog())
            if (c.cdb[0] == opcode) out.push_back(c);
        return out;
    }
    tvx::Nanos now() const { return fake.monotonicNow(); }
};

std::vector<std::uint8_t> iso(std::size_t blocks) {
    return std::vector<std::uint8_t>(blocks * 2048, 0x33);
}

}  // namespace

TEST_F(DriveActionsTest, AQuickEraseSendsOneBlankAndTheDriveBlanksInTheBackground) {
    ASSERT_NE(insert(fixtures::writtenCDRW(iso(300))), kDC_NoDevice);
    backend->clearCommandLog();
    const tvx::Nanos before = now();
    MMC_SenseData sense{};
    ASSERT_EQ(GDT_Erase(ref, kGDT_BlankQuick, 0, &sense), 0);
    EXPECT_EQ(now(), before);  // answered at once
    const auto blanks = commands(0xA1);
    ASSERT_EQ(blanks.size(), 1u);
    EXPECT_EQ(blanks[0].cdb[1], 0x11);
    // Until the drive ends, READ DISC INFORMATION answers "not ready"; then the disc is blank.
    ASSERT_EQ(MMC_Util_WaitDiscInfoReady(ref, 60), 0);
    EXPECT_GE(now() - before, std::chrono::seconds(20));
    EXPECT_LE(now() - before, std::chrono::seconds(22));
    GDT_DiscInfo* info = nullptr;
    ASSERT_EQ(GDT_GetDiscInfo(ref, &info, nullptr), 0);
    EXPECT_EQ(info->discStatus, 0);
    EXPECT_EQ(info->erasable, 1);
    std::free(info);
}

TEST_F(DriveActionsTest, EraseOfWriteOnceMediaAnswersTheDrivesRefusal) {
    ASSERT_NE(insert(fixtures::closedDataCD(iso(30))), kDC_NoDevice);
    MMC_SenseData sense{};
    EXPECT_EQ(GDT_Erase(ref, kGDT_BlankFull, 0, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ(sense.key, 5);
    EXPECT_EQ(sense.code, 0x30);
}

TEST_F(DriveActionsTest, MediaSpeedRanges) {
    struct Case {
        const char* name;
        std::uint16_t maxCDWriteKBs;
        SimMedium medium;
        tvx::Status status;
        int writeOnce;
        std::uint16_t low, high;
        std::vector<std::uint16_t> dvdSpeeds = {};
        bool fromList = false;  // the range is the drive's list in page 2A
    };
    // A DVD has no ATIP (the read fails 05/24/00): its range comes from the drive's speed list.
    const std::vector<Case> cases = {
        {"CD-R, drive writes 48x", 48 * 176, blankCDR(), 0, 1, 1, 48},
        {"CD-R, drive writes 10x: the ATIP's 16x stays", 1764, blankCDR(), 0, 1, 1, 16},
        {"CD-RW without A1", 48 * 176, blankCDRW(), 0, 0, 1, 48},
        {"pressed CD: no ATIP", 48 * 176, fixtures::pressedAudioCD({300}), kDC_ErrCheckCondition, -7, 0, 0},
        {"blank DVD-R, listed speeds",
         48 * 176,
         blankDVDR(),
         0,
         1,
         4,
         16,
         {4 * 1385, 8 * 1385, 16 * 1385},
         true},
        {"blank DVD-R, no list: the maximum", 48 * 176, blankDVDR(), 0, 1, 16, 16, {}, true},
        {"DVD+RW", 48 * 176, dvdPlusRW(true), 0, 0, 2, 8, {2 * 1385, 8 * 1385}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.reset();
        if (ref != kDC_NoDevice) backend->unplugDrive(path);
        SimDriveSpec spec;
        spec.maxCDWriteKBs = c.maxCDWriteKBs;
        spec.dvdWriteSpeeds = c.dvdSpeeds;
        ASSERT_NE(insert(c.medium, spec), kDC_NoDevice);
        int writeOnce = -7;
        std::uint16_t low = 0, high = 0;
        EXPECT_EQ(GDT_GetMediaSpeed(ref, &writeOnce, &low, &high, nullptr), c.status);
        EXPECT_EQ(writeOnce, c.writeOnce);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        // Null pointers skip their values; without the highest, MODE SENSE is asked only for the list.
        backend->clearCommandLog();
        EXPECT_EQ(GDT_GetMediaSpeed(ref, nullptr, nullptr, nullptr, nullptr), c.status);
        EXPECT_EQ(commands(0x5A).empty(), !c.fromList);
    }
}

// The speed menu's question takes nothing: on a free drive with its file system mounted it is
// answered through questions only (no unmount, no SET CD SPEED or SET STREAMING, no wait); a drive
// another program holds, which lets no question through, is told at once (-1178).
TEST_F(DriveActionsTest, TheMediaSpeedIsAskedWithoutTakingTheDrive) {
    SimDriveSpec spec;
    spec.maxCDWriteKBs = 24 * 176;
    ASSERT_NE(insert(blankCDR(), spec), kDC_NoDevice);
    backend->addMount("/dev/sr0", "/media/user/DISC");
    backend->clearCommandLog();
    const tvx::Nanos before = now();
    int writeOnce = -7;
    std::uint16_t low = 0, high = 0;
    EXPECT_EQ(GDT_GetMediaSpeed(ref, &writeOnce, &low, &high, nullptr), 0);
    EXPECT_EQ(writeOnce, 1);
    EXPECT_EQ(high, 24);  // the drive's fastest for the disc, learned without setting it
    EXPECT_TRUE(backend->unmountRequests().empty());
    EXPECT_FALSE(backend->commandLog().empty());
    for (const auto& c : backend->commandLog()) EXPECT_TRUE(c.query) << "command " << int(c.cdb[0]);
    backend->holdByOtherProcess(path, tvx::Nanos::max());
    EXPECT_EQ(GDT_GetMediaSpeed(ref, &writeOnce, &low, &high, nullptr), kDC_ErrNoExclusive);
    EXPECT_EQ(now(), before);
    EXPECT_TRUE(backend->unmountRequests().empty());
}

TEST_F(DriveActionsTest, EjectOfAnEmptyDriveOpensTheTrayAtOnce) {
    ASSERT_NE(insert(blankCDR()), kDC_NoDevice);
    drive->removeMedium();
    drive->setTray(false);
    ASSERT_EQ(GDT_TrayStatus(ref), 0);
    const tvx::Nanos before = now();
    EXPECT_EQ(GDT_Eject(ref, nullptr), 0);
    EXPECT_EQ(now(), before);  // no medium counts as ready: no wait
    EXPECT_EQ(GDT_TrayStatus(ref), 1);
    EXPECT_EQ(GDT_Load(ref, nullptr), 0);
    EXPECT_EQ(GDT_TrayStatus(ref), 0);
}

TEST_F(DriveActionsTest, WithoutTheSystemsTrayCallsEjectAndLoadGoOutAsCommands) {
    ASSERT_NE(insert(fixtures::closedDataCD(iso(30))), kDC_NoDevice);
    backend->addMount("/dev/sr0", "/media/user/DISC");
    ASSERT_EQ(GDT_Lock(ref, nullptr), 0);
    EXPECT_TRUE(drive->prevented());
    backend->setTrayUnavailable(path, true);
    EXPECT_EQ(GDT_TrayStatus(ref), -1);
    ASSERT_EQ(GDT_ReserveDrive(ref, 1), 0);  // the eject also ends a reservation
    backend->clearCommandLog();
    ASSERT_EQ(GDT_Eject(ref, nullptr), 0);
    EXPECT_FALSE(drive->prevented());
    EXPECT_FALSE(drive->hasMedium() && !drive->trayOpen());
    EXPECT_FALSE(backend->heldExclusively(path));
    std::vector<std::pair<std::uint8_t, std::uint8_t>> sent;  // opcode, CDB byte 4
    for (const auto& c : backend->commandLog())
        if (!c.query && (c.cdb[0] == 0x1E || c.cdb[0] == 0x1B)) sent.emplace_back(c.cdb[0], c.cdb[4]);
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> expected = {{0x1E, 0x00}, {0x1B, 0x02}};
    EXPECT_EQ(sent, expected);
    EXPECT_FALSE(backend->unmountRequests().empty());

    backend->clearCommandLog();
    ASSERT_EQ(GDT_Load(ref, nullptr), 0);
    ASSERT_EQ(commands(0x1B).size(), 1u);
    EXPECT_EQ(commands(0x1B)[0].cdb[4], 0x03);
    EXPECT_TRUE(drive->hasMedium() && !drive->trayOpen());
    ASSERT_EQ(GDT_Unlock(ref, nullptr), 0);
}

TEST_F(DriveActionsTest, AReservationHoldsTheDriveUntilReleased) {
    ASSERT_NE(insert(blankCDR()), kDC_NoDevice);
    ASSERT_EQ(GDT_ReserveDrive(ref, 1), 0);
    EXPECT_TRUE(backend->heldExclusively(path));
    // Queries still answer while we hold it.
    GDT_DiscInfo* info = nullptr;
    ASSERT_EQ(GDT_GetDiscInfo(ref, &info, nullptr), 0);
    EXPECT_EQ(info->discStatus, 0);
    std::free(info);
    ASSERT_EQ(GDT_ReserveDrive(ref, 0), 0);
    EXPECT_FALSE(backend->heldExclusively(path));
    EXPECT_EQ(GDT_ReserveDrive(kDC_NoDevice, 1), kDC_ErrNoDevice);
}

// A drive on its way (becoming ready) is asked once a second until the time runs out. One without
// a disc is no drive on its way: it answers at once, as an error with its sense, or as ready where
// no disc counts as ready (an eject's wait).
TEST_F(DriveActionsTest, WaitDeviceReadyAsksOnceASecondWhileTheDriveComes) {
    ASSERT_NE(insert(blankCDR()), kDC_NoDevice);
    DriveFault comes;
    comes.opcode = 0x00;
    comes.count = -1;
    comes.key = 2;
    comes.asc = 0x04;
    comes.ascq = 0x01;
    drive->addFault(comes);
    backend->clearCommandLog();
    tvx::Nanos before = now();
    EXPECT_EQ(waitDeviceReady(ref, 5, false), kDC_ErrCheckCondition);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now() - before).count();
    EXPECT_GE(waited, 5);
    EXPECT_LE(commands(0x00).size(), std::size_t(waited) + 1);

    drive->clearFaults();
    drive->removeMedium();
    for (const bool noDiscIsReady : {false, true}) {
        SCOPED_TRACE(noDiscIsReady ? "no disc counts as ready" : "a disc is waited for");
        backend->clearCommandLog();
        before = now();
        MMC_SenseData sense{};
        EXPECT_EQ(waitDeviceReady(ref, 5, noDiscIsReady, &sense), noDiscIsReady ? 0 : kBW_ErrReadyWait);
        EXPECT_EQ(commands(0x00).size(), 1u);
        EXPECT_EQ(now(), before);
        if (noDiscIsReady) continue;
        EXPECT_EQ(sense.key, 2);
        EXPECT_EQ(sense.code, 0x3A);
    }
}

TEST_F(DriveActionsTest, ADVDPlusRWIsErasedByABlankSessionWrittenBeforeTheCallAnswers) {
    for (bool formatted : {true, false}) {
        SCOPED_TRACE(formatted ? "formatted" : "unformatted");
        drive.reset();
        if (ref != kDC_NoDevice) backend->unplugDrive(path);
        SimMedium disc = dvdPlusRW(formatted);
        if (formatted) disc.store.write(6000, SectorForm::DVD, iso(1).data(), 1);  // old contents
        ASSERT_NE(insert(disc), kDC_NoDevice);
        backend->clearCommandLog();
        ASSERT_EQ(GDT_Erase(ref, kGDT_BlankQuick, 0, nullptr), 0);
        EXPECT_TRUE(commands(0xA1).empty());  // no BLANK
        const auto m = drive->mediumSnapshot();
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->store.written(0));
        EXPECT_TRUE(m->store.written(4999));
        EXPECT_TRUE(m->formatted);
        // The last command was READ DISC INFORMATION, answered with a plausible block.
        const auto log = backend->commandLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().cdb[0], 0x51);
        GDT_DiscInfo* info = nullptr;
        ASSERT_EQ(GDT_GetDiscInfo(ref, &info, nullptr), 0);
        EXPECT_EQ(info->dvdKind, 5);
        std::free(info);
    }
}

TEST_F(DriveActionsTest, AFailedBlankWriteOfADVDPlusRWIsReportedWithItsSense) {
    ASSERT_NE(insert(dvdPlusRW(true)), kDC_NoDevice);
    DriveFault f;
    f.opcode = 0x2A;  // WRITE(10)
    f.count = -1;
    f.key = 3;
    f.asc = 0x0C;
    f.ascq = 0x00;
    drive->addFault(f);
    MMC_SenseData sense{};
    const tvx::Status s = GDT_Erase(ref, kGDT_BlankQuick, 0, &sense);
    EXPECT_NE(s, 0);
    EXPECT_EQ(sense.key, 3);
    EXPECT_EQ(sense.code, 0x0C);
    drive->clearFaults();

    // Threads that cannot start: the record's error, not success.
    TC_FailNextThreadStarts(2);
    EXPECT_EQ(GDT_Erase(ref, kGDT_BlankQuick, 0, nullptr), tvx::kErrNoMemory);
}

#include <array>
#include <chrono>
#include <functional>

#include "SimDeviceFixture.h"
#include "engine/device/MMCCommands.h"
#include "tests/engine/device/MMCBuilderCases.h"

using namespace std::chrono_literals;
using tvx::device::DataDirection;
using tvx::test::Bytes;

namespace {

using MMCCommands = SimReadyDriveTest;

}  // namespace

TEST_F(MMCCommands, EveryBuilderSendsItsCdbDataAndTimeOut) {
    std::vector<std::uint8_t> buffer(64 * 1024, 0xA5);
    for (const auto& c : tvx::test::mmcBuilderCases()) {
        backend->clearCommandLog();
        EXPECT_EQ(c.call(ref, buffer.data()), 0) << c.name;
        const auto log = backend->commandLog();
        ASSERT_EQ(log.size(), std::size_t(c.turBefore + 1)) << c.name;
        for (int i = 0; i < c.turBefore; ++i) EXPECT_EQ(log[i].cdb[0], 0x00) << c.name;
        const auto& rec = log.back();
        EXPECT_EQ(rec.cdbLength, 12) << c.name;
        Bytes sent;
        std::copy_n(rec.cdb.begin(), 12, sent.begin());
        EXPECT_EQ(sent, c.cdb) << c.name;
        EXPECT_EQ(rec.direction, c.direction) << c.name;
        EXPECT_EQ(rec.length, c.length) << c.name;
        EXPECT_EQ(rec.timeoutMs, c.timeoutMs) << c.name;
    }
}

TEST_F(MMCCommands, BuildersPassTheDrivesStatusAndSenseThrough) {
    backend->injectFault(drive.path, {tvx::device::SimFault::Kind::CheckCondition, 5, 0x24, 0x00, 0x51});
    MMC_SenseData sense{};
    std::uint8_t info[34];
    EXPECT_EQ(MMC_GetDiscInfo(ref, info, sizeof info, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ(sense.key, 5);
    EXPECT_EQ(sense.code, 0x24);
}

TEST_F(MMCCommands, EjectOnADriveThatNeverBecomesReadyStillEjects) {
    drive.target->removeMedium();
    pump();
    backend->clearCommandLog();
    EXPECT_EQ(MMC_Eject(ref, 1, nullptr), 0);
    const auto log = backend->commandLog();
    ASSERT_EQ(log.size(), 21u);
    EXPECT_EQ(log.back().cdb[0], 0x1B);
}

TEST_F(MMCCommands, WaitTestUnitReadyCountsItsTries) {
    EXPECT_EQ(MMC_WaitTestUnitReady(ref, 0), 0);
    EXPECT_TRUE(backend->commandLog().empty());
    EXPECT_EQ(MMC_WaitTestUnitReady(ref, 20), 1);
    EXPECT_EQ(backend->commandLog().size(), 1u);
    drive.target->removeMedium();
    pump();
    backend->clearCommandLog();
    EXPECT_EQ(MMC_WaitTestUnitReady(ref, 20), 0);
    EXPECT_EQ(backend->commandLog().size(), 20u);
}

TEST_F(MMCCommands, WaitDiscInfoReadyStopsOnAPlausibleBlockOrAtItsDeadline) {
    tvx::device::ScriptedTarget::Answer plausible;
    plausible.data.assign(34, 0);
    plausible.data[1] = 32;
    drive.target->setAnswer(0x51, plausible);
    EXPECT_EQ(MMC_Util_WaitDiscInfoReady(ref, 1200), 0);
    EXPECT_EQ(backend->commandLog().size(), 1u);

    // A drive still formatting answers NOT READY: one command a second, seconds + 1 in all.
    tvx::device::ScriptedTarget::Answer busy;
    busy.taskStatus = tvx::device::kTaskCheckCondition;
    busy.key = 2;
    busy.asc = 0x04;
    busy.ascq = 0x04;
    drive.target->setAnswer(0x51, busy);
    backend->clearCommandLog();
    const tvx::Nanos t0 = fake.monotonicNow();
    EXPECT_EQ(MMC_Util_WaitDiscInfoReady(ref, 3), kDC_ErrCheckCondition);
    EXPECT_EQ(backend->commandLog().size(), 4u);
    EXPECT_LE(fake.monotonicNow() - t0, tvx::Nanos(4s));

    // An implausible block (a session count over 255) is waited past too.
    tvx::device::ScriptedTarget::Answer odd = plausible;
    odd.data[9] = 1;
    drive.target->setAnswer(0x51, odd);
    backend->clearCommandLog();
    EXPECT_EQ(MMC_Util_WaitDiscInfoReady(ref, 2), 0);
    EXPECT_EQ(backend->commandLog().size(), 3u);
}

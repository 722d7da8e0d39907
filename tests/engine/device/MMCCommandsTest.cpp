#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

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
        // What goes ahead is marked so (the burn's tests tell it from the burn's own waits by
        // that mark), the command itself is not, and the device layer's table says the same.
        for (int i = 0; i < c.turBefore; ++i) {
            EXPECT_EQ(log[i].cdb[0], 0x00) << c.name;
            EXPECT_TRUE(log[i].aheadOfCommand) << c.name;
        }
        EXPECT_FALSE(log.back().aheadOfCommand) << c.name;
        EXPECT_EQ(MMC_ReadyFirstFor(c.cdb.data()) != MMC_ReadyFirst::Nothing, c.turBefore > 0) << c.name;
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

// The device layer's waits (its own, and those ahead of INQUIRY and the eject) against a drive on
// its way to ready and against one that answers otherwise. On the way: the wait asks again until
// the drive is ready. Otherwise the wait ends at the first answer: a wait called for itself says
// which command erred and with what sense; INQUIRY and the eject go at once after it. The wait for
// the end of the drive's work (READ DISC INFORMATION) goes on only while the drive is at it: a
// drive without its disc has ended it.
TEST_F(MMCCommands, WaitsGoOnOnlyWhileTheDriveIsOnItsWay) {
    using tvx::device::SimFault;
    using Kind = SimFault::Kind;
    tvx::device::ScriptedTarget::Answer plausible;
    plausible.data.assign(34, 0);
    plausible.data[1] = 32;
    drive.target->setAnswer(0x51, plausible);
    std::uint8_t buffer[64] = {};
    struct Wait {
        const char* name;
        std::uint8_t polled;                              // the command it repeats
        int after;                                        // the command sent once it ends (-1: none)
        tvx::Status erred;                                // a wait's answer to an erring drive
        bool forWork;                                     // it waits for the end of the drive's work
        std::function<tvx::Status(MMC_SenseData*)> call;  // the wait, or the builder around it
    };
    const Wait waits[] = {
        {"TEST UNIT READY wait", 0x00, -1, kBW_ErrReadyWait, false,
         [&](MMC_SenseData* s) { return MMC_WaitUnitReady(ref, kMMC_ReadyWaitTries, s); }},
        {"INQUIRY", 0x00, 0x12, tvx::kNoErr, false,
         [&](MMC_SenseData* s) { return MMC_Inquiry(ref, buffer, 36, s); }},
        {"eject", 0x00, 0x1B, tvx::kNoErr, false, [&](MMC_SenseData* s) { return MMC_Eject(ref, 1, s); }},
        {"READ DISC INFORMATION wait", 0x51, -1, kBW_ErrDiscInfoWait, true,
         [&](MMC_SenseData* s) { return MMC_Util_WaitDiscInfoReady(ref, 60, s); }},
    };
    struct Answer {
        const char* name;
        SimFault fault;
        bool onItsWay;  // for a wait for the drive to be ready
        bool atWork;    // for a wait for the end of its work
    };
    const Answer answers[] = {
        {"becoming ready", {Kind::CheckCondition, 2, 0x04, 0x01, -1, 3}, true, true},
        {"format in progress", {Kind::CheckCondition, 2, 0x04, 0x04, -1, 3}, true, true},
        {"operation in progress", {Kind::CheckCondition, 2, 0x04, 0x07, -1, 3}, true, true},
        {"long write in progress", {Kind::CheckCondition, 2, 0x04, 0x08, -1, 3}, true, true},
        {"no disc", {Kind::CheckCondition, 2, 0x3A, 0x00, -1, 3}, true, false},
        {"unit attention", {Kind::CheckCondition, 6, 0x28, 0x00, -1, 1}, true, true},
        {"medium error", {Kind::CheckCondition, 3, 0x11, 0x00, -1, 1}, false, false},
        {"hardware error", {Kind::CheckCondition, 4, 0x44, 0x00, -1, 1}, false, false},
        {"lost on the way", {Kind::Transport, 0, 0, 0, -1, 1}, false, false},
    };
    for (const Wait& w : waits) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(w.name) + ", " + a.name);
            SimFault f = a.fault;
            f.opcode = w.polled;
            backend->clearFaults(drive.path);  // what a wait that ended early left unasked
            backend->injectFault(drive.path, f);
            backend->clearCommandLog();
            MMC_SenseData sense{};
            const tvx::Status s = w.call(&sense);
            std::vector<std::uint8_t> sent;
            for (const auto& c : backend->commandLog()) sent.push_back(c.cdb[0]);
            const bool goesOn = w.forWork ? a.atWork : a.onItsWay;
            const std::size_t polls = goesOn ? std::size_t(a.fault.count) + 1 : 1;
            std::vector<std::uint8_t> want(polls, w.polled);
            if (w.after >= 0) want.push_back(std::uint8_t(w.after));
            EXPECT_EQ(sent, want);
            if (goesOn || w.after >= 0) {
                EXPECT_EQ(s, tvx::kNoErr);
                continue;
            }
            const bool transport = a.fault.kind == Kind::Transport;
            EXPECT_EQ(s, transport ? tvx::Status(kDC_ErrNotDelivered) : w.erred);
            EXPECT_EQ(sense.key, a.fault.key);
            EXPECT_EQ(sense.code, a.fault.asc);
            EXPECT_EQ(sense.qualifier, a.fault.ascq);
        }
    }
}

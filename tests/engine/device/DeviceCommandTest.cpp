/*
 * Runs the DC_ command calls against a simulated back-end and compares what the caller receives
 * (status, sense, data) with what the drive side recorded: its command log, its exclusive hold and
 * the unmount requests. Faults, holds by other processes and mounts are set on the back-end first,
 * then the call under test is made. Waiting is measured on a fake clock, so a 16 s wait is an
 * exact difference of clock readings. Asynchronous completions and removals are handled when the
 * test calls pump(). Later tests cover name matching without a drive, and commands from several
 * threads beside hot-plugging.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "SimDeviceFixture.h"

using namespace std::chrono_literals;
using tvx::device::SimFault;

namespace {

const std::uint8_t kTur[12] = {0x00};
// Byte 4 asks for 36 bytes, the size of the buffers passed with this command. Elements not listed
// are zero, which fills the array up to the 12 bytes given as its length.
const std::uint8_t kInquiry[12] = {0x12, 0, 0, 0, 36, 0};

struct DeviceCommand : SimReadyDriveTest {
    // Sends the command without a data phase to the fixture's own drive. Sense may be null when a
    // test looks at the status only.
    tvx::Status tur(MMC_SenseData* sense) {
        return DC_ExecuteMMCCmd_Sync(ref, kTur, 12, nullptr, 0, kDC_NoData, 30000, sense);
    }
};

}  // namespace

TEST_F(DeviceCommand, RunsACommandWithDataAndGivesTheTemporaryAccessBack) {
    std::uint8_t data[36] = {};
    // Starts with nonzero values so that a sense block the call never touched would fail the check
    // below.
    MMC_SenseData sense{9, 9, 9};
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(ref, kInquiry, 12, data, sizeof data, kDC_DataIn, 30000, &sense), 0);
    // Standard INQUIRY data holds the vendor name from byte 8 on, without a terminator, hence the
    // explicit length of 6.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 6), "TVXSIM");
    EXPECT_EQ(sense.key, 0);  // cleared at the start
    EXPECT_FALSE(backend->heldExclusively(drive.path));
    const auto log = backend->commandLog();
    // An ASSERT, because the lines below index log[0] and must not run on an empty log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].direction, tvx::device::DataDirection::FromDevice);
    EXPECT_EQ(log[0].length, 36u);
    EXPECT_EQ(log[0].timeoutMs, 30000u);
}

// A data phase needs both a buffer and a length. With either one missing the command still runs
// and answers 0, and the direction the caller passed is replaced by None with length 0.
TEST_F(DeviceCommand, BufferWithoutLengthOrLengthWithoutBufferHasNoDataPhase) {
    std::uint8_t data[4];
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(ref, kTur, 12, data, 0, kDC_DataIn, 1000, nullptr), 0);
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(ref, kTur, 12, nullptr, 4, kDC_DataOut, 1000, nullptr), 0);
    for (const auto& rec : backend->commandLog()) {
        EXPECT_EQ(rec.direction, tvx::device::DataDirection::None);
        EXPECT_EQ(rec.length, 0u);
    }
}

// Maps each kind of simulated failure to its status and sense. Only a check condition brings sense
// data; the other two failures leave the block zeroed. The "zero sense" row shows that the status
// does not depend on the sense: a check condition reporting 0/0/0 still answers
// kDC_ErrCheckCondition.
TEST_F(DeviceCommand, FailuresAnswerTheirStatusAndSense) {
    struct Case {
        const char* what;
        SimFault fault;
        tvx::Status expected;
        MMC_SenseData sense;
    };
    const Case cases[] = {
        {"check condition",
         {SimFault::Kind::CheckCondition, 5, 0x24, 0x00},
         kDC_ErrCheckCondition,
         {5, 0x24, 0}},
        {"zero sense", {SimFault::Kind::CheckCondition, 0, 0, 0}, kDC_ErrCheckCondition, {0, 0, 0}},
        {"not delivered", {SimFault::Kind::Transport}, kDC_ErrNotDelivered, {0, 0, 0}},
        {"no task", {SimFault::Kind::NoTask}, kDC_ErrPlatform, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The fault is used up by the next command, so each round sends two: the first gets the
        // fault, the second must answer 0, which also leaves a clean drive for the next row.
        backend->injectFault(drive.path, c.fault);
        // 7/7/7 occurs in no row, so a value left over from before the call cannot pass for an
        // expected one.
        MMC_SenseData sense{7, 7, 7};
        EXPECT_EQ(tur(&sense), c.expected) << c.what;
        EXPECT_EQ(sense.key, c.sense.key) << c.what;
        EXPECT_EQ(sense.code, c.sense.code) << c.what;
        EXPECT_EQ(sense.qualifier, c.sense.qualifier) << c.what;
        EXPECT_FALSE(backend->heldExclusively(drive.path)) << c.what;
        EXPECT_EQ(tur(&sense), 0) << c.what << ": the fault hits one command only";
    }
}

// A drive plugged with false as its second argument is known to the registry but takes neither
// commands nor a lock; both answer kDC_ErrNoDevice, the same status as for the reference
// kDC_NoDevice. The sense block is cleared even though nothing was sent, so callers can read it
// after a refusal.
TEST_F(DeviceCommand, ReadOnlyDriveTakesNoCommand) {
    auto reader = plug("sr1", false);
    MMC_SenseData sense{1, 2, 3};
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(refOf(reader.path), kTur, 12, nullptr, 0, kDC_NoData, 1000, &sense),
              kDC_ErrNoDevice);
    EXPECT_EQ(sense.key, 0);
    EXPECT_EQ(sense.code, 0);
    EXPECT_EQ(sense.qualifier, 0);
    EXPECT_EQ(DC_LockDevice(refOf(reader.path), 1), kDC_ErrNoDevice);
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(kDC_NoDevice, kTur, 12, nullptr, 0, kDC_NoData, 1000, nullptr),
              kDC_ErrNoDevice);
}

TEST_F(DeviceCommand, DriveHeldElsewhereIsWaitedForSixteenSecondsOfClock) {
    // A hold of the maximum duration does not end during the test, so the wait runs to its limit.
    backend->holdByOtherProcess(drive.path, tvx::Nanos::max());
    const tvx::Nanos t0 = fake.monotonicNow();
    EXPECT_EQ(tur(nullptr), kDC_ErrNoExclusive);
    EXPECT_EQ(fake.monotonicNow() - t0, tvx::Nanos(16s));
    // Requests fall at 0, 1, 2 ... 16 s, which makes 17 of them with 16 sleeps in between, and the
    // failure is reported at 16 s without a further sleep.
    EXPECT_EQ(fake.sleepCount(), 16u);  // 17 requests, a second apart
    EXPECT_TRUE(backend->commandLog().empty());

    // The lock waits by the same rule. As t0 is not taken anew, the two waits add up: 16 s + 16 s
    // = 32 s.
    EXPECT_EQ(DC_LockDevice(ref, 1), kDC_ErrNoExclusive);
    EXPECT_EQ(fake.monotonicNow() - t0, tvx::Nanos(32s));

    // Released by the other process after 5 s: the command goes through then.
    backend->holdByOtherProcess(drive.path, 5s);
    // With requests at 0, 1, 2, 3, 4 and 5 s, the one at 5 s is the first after the hold ends, so
    // the command succeeds with exactly 5 s gone.
    const tvx::Nanos t1 = fake.monotonicNow();
    EXPECT_EQ(tur(nullptr), 0);
    EXPECT_EQ(fake.monotonicNow() - t1, tvx::Nanos(5s));
}

namespace {

// The test's fake time, whose n-th sleep brings a stop: a stop that comes while a wait sleeps.
struct StopAtSleep final : tvx::Clock {
    StopAtSleep(tvx::FakeClock& t, std::atomic<bool>& s, std::size_t n) : time(t), stop(s), at(n) {}
    tvx::Nanos monotonicNow() const override { return time.monotonicNow(); }
    tvx::Nanos wallNow() const override { return time.wallNow(); }
    bool sleepFor(tvx::Nanos d, const std::atomic<bool>* cancel) override {
        // The count is raised before the comparison, so the first sleep is number 1 and an `at` of
        // 0 never matches. With 3, the flag is set as the third sleep begins, before the call is
        // passed on, so that sleep already sees the stop if its cancel flag is this one.
        if (++sleeps == at) {
            stop = true;
            // Taken before the sleep is passed on, so the time that sleep still consumes counts as
            // delay after the stop.
            stoppedAt = time.monotonicNow();
        }
        return time.sleepFor(d, cancel);
    }
    void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, tvx::Nanos d) override {
        time.waitOn(cv, lock, d);
    }
    // Both references point to objects of the test, which must outlive this clock.
    tvx::FakeClock& time;
    std::atomic<bool>& stop;
    std::size_t at, sleeps = 0;
    tvx::Nanos stoppedAt{-1};
};

}  // namespace

// A stop of the thread ends the wait for a drive another program holds within a moment, on every
// way of taking the drive: a command, the lock, the check. The stop heard is any scope's open on
// the thread (a tool's signal around a burn's own cancel); one that is already set lets the drive
// be asked once. Nothing reaches the drive, the drive is left unlocked, and without a stop the
// wait is the whole 16 s again.
TEST_F(DeviceCommand, AStopOfTheThreadEndsTheWaitForAHeldDrive) {
    backend->holdByOtherProcess(drive.path, tvx::Nanos::max());
    // Three ways to take the drive, each run with two scope layouts and two stop times, twelve
    // runs in all. The lambdas capture by reference and are used only inside this test.
    const std::pair<const char*, std::function<tvx::Status()>> takes[] = {
        {"command", [&] { return tur(nullptr); }},
        {"lock", [&] { return DC_LockDevice(ref, 1); }},
        {"check", [&] { return DC_CheckExclusiveAccess(ref); }},
    };
    for (const auto& [how, take] : takes) {
        for (const bool outer : {false, true}) {
            for (const std::size_t at : {std::size_t(0), std::size_t(3)}) {
                SCOPED_TRACE(std::string(how) + (outer ? ", the outer scope's stop" : ", its scope's stop") +
                             (at ? ", during the wait" : ", set before it"));
                // For `at` 0 the flag is set from the beginning; otherwise the clock sets it
                // during the wait.
                std::atomic<bool> stop{at == 0}, other{false};
                StopAtSleep clock(fake, stop, at);
                const tvx::ScopedClock paced(clock);
                // The order of these declarations matters: locals are destroyed in reverse, so
                // both stop scopes and the scoped clock end before the clock and the flags they
                // refer to.
                const DC_StopScope first(&stop);
                std::optional<DC_StopScope> second;  // an inner scope whose own stop is never set
                // Opened after the first scope and therefore the inner one. Its flag stays false,
                // so kDC_ErrStopped can only come from the outer scope's flag.
                if (outer) second.emplace(&other);
                const tvx::Nanos t0 = fake.monotonicNow();
                EXPECT_EQ(take(), kDC_ErrStopped);
                EXPECT_TRUE(DC_StopRequested());
                // A stop set beforehand allows no sleep at all, so the clock must not have moved.
                if (at == 0) {
                    EXPECT_EQ(clock.sleeps, 0u);
                    EXPECT_EQ(fake.monotonicNow(), t0);
                } else {
                    EXPECT_GE(clock.sleeps, at);
                    // Measured from the stop and not from t0, because the sleeps before the stop
                    // have already advanced the clock.
                    EXPECT_LT(fake.monotonicNow() - clock.stoppedAt, tvx::Nanos(1s));
                }
            }
        }
    }
    // Every scope of the loop has been closed by now, so no stop is in force on the thread.
    EXPECT_FALSE(DC_StopRequested());
    EXPECT_TRUE(backend->commandLog().empty());
    // The drive was left unlocked: a lock waits its whole time again.
    const tvx::Nanos t0 = fake.monotonicNow();
    EXPECT_EQ(DC_LockDevice(ref, 1), kDC_ErrNoExclusive);
    EXPECT_EQ(fake.monotonicNow() - t0, tvx::Nanos(16s));
}

// Questions only: a mounted drive is asked through its question interface and stays mounted; a
// held one answers -1178 at once; a command that is no question never reaches the drive, and the
// drive is not taken. Outside the scope commands take the drive again.
TEST_F(DeviceCommand, QuestionsOnlyNeitherUnmountNorWaitNorWrite) {
    backend->addMount("/dev/sr0", "/media/DISC");
    const tvx::Nanos t0 = fake.monotonicNow();
    {
        const DC_QuestionsOnly questions;
        std::uint8_t data[36] = {};
        // INQUIRY and TEST UNIT READY count as questions. Both get through while sr0 is mounted,
        // and they are the two log entries checked below.
        EXPECT_EQ(DC_ExecuteMMCCmd_Sync(ref, kInquiry, 12, data, sizeof data, kDC_DataIn, 30000, nullptr), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 6), "TVXSIM");
        EXPECT_EQ(tur(nullptr), 0);
        // One refused command has no data phase and the other sends data out, so a refusal cannot
        // be a matter of data direction alone.
        const std::uint8_t kSynchronizeCache[10] = {0x35};
        const std::uint8_t kModeSelect[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 8};
        std::uint8_t page[8] = {};
        EXPECT_EQ(DC_ExecuteMMCCmd_Sync(ref, kSynchronizeCache, 10, nullptr, 0, kDC_NoData, 30000, nullptr),
                  kDC_ErrNoExclusive);
        EXPECT_EQ(DC_ExecuteMMCCmd_Sync(ref, kModeSelect, 10, page, sizeof page, kDC_DataOut, 30000, nullptr),
                  kDC_ErrNoExclusive);
        EXPECT_EQ(DC_CheckExclusiveAccess(ref), kDC_ErrNoExclusive);
        EXPECT_EQ(DC_LockDevice(ref, 1), kDC_ErrNoExclusive);
        const auto log = backend->commandLog();
        ASSERT_EQ(log.size(), 2u);
        // The query flag in the log tells a command that went through the question interface from
        // one sent on a drive that was taken.
        EXPECT_TRUE(log[0].query && log[1].query);
        EXPECT_TRUE(backend->unmountRequests().empty());

        // A question to a drive held elsewhere is refused too. The unchanged clock shows that
        // there was no retry, and the log staying at two entries shows that the command was not
        // sent.
        backend->holdByOtherProcess(drive.path, tvx::Nanos::max());
        EXPECT_EQ(DC_ExecuteMMCCmd_Sync(ref, kInquiry, 12, data, sizeof data, kDC_DataIn, 30000, nullptr),
                  kDC_ErrNoExclusive);
        EXPECT_EQ(fake.monotonicNow(), t0);
        EXPECT_EQ(backend->commandLog().size(), 2u);
        EXPECT_FALSE(backend->heldExclusively(drive.path));
    }
    // The mount added at the top is still there, so this ordinary command first requests the
    // unmount of sr0. The clock stood still inside the scope, so the 1 s since t0 is entirely this
    // command's wait.
    backend->holdByOtherProcess(drive.path, 1s);
    EXPECT_EQ(tur(nullptr), 0);
    EXPECT_EQ(backend->unmountRequests(), std::vector<std::string>{"sr0"});
    EXPECT_EQ(fake.monotonicNow() - t0, tvx::Nanos(1s));
    EXPECT_FALSE(backend->commandLog().back().query);
}

// The same condition answers differently by call: a command reports kDC_ErrNoDevice, a lock
// kDC_ErrNoExclusive.
TEST_F(DeviceCommand, NoTaskInterface) {
    backend->setNoTaskInterface(drive.path, true);
    EXPECT_EQ(tur(nullptr), kDC_ErrNoDevice);
    EXPECT_EQ(DC_LockDevice(ref, 1), kDC_ErrNoExclusive);
}

// The lock is a state and not a count. Two locks followed by one unlock leave the drive free, and
// unlocking a drive that is not locked answers 0 as well.
TEST_F(DeviceCommand, LockHoldsAccessAndDoesNotNest) {
    EXPECT_EQ(DC_LockDevice(ref, 1), 0);
    EXPECT_EQ(DC_LockDevice(ref, 1), 0);
    EXPECT_TRUE(backend->heldExclusively(drive.path));
    EXPECT_EQ(tur(nullptr), 0);
    EXPECT_TRUE(backend->heldExclusively(drive.path)) << "commands on a locked drive keep its access";
    EXPECT_EQ(DC_LockDevice(ref, 0), 0);
    EXPECT_FALSE(backend->heldExclusively(drive.path)) << "one unlock releases a twice-locked drive";
    EXPECT_EQ(DC_LockDevice(ref, 0), 0);
}

TEST_F(DeviceCommand, FailedLockLeavesTheDriveUnlocked) {
    // Twenty seconds outlast the 16 s a lock waits. When the lock gives up, 4 s of the hold
    // remain, which the later command waits out before it succeeds.
    backend->holdByOtherProcess(drive.path, 20s);
    EXPECT_EQ(DC_LockDevice(ref, 1), kDC_ErrNoExclusive);
    EXPECT_EQ(GetMMCDeviceData(ref)->locked, 0u);
    // The next command takes and gives back temporary access again.
    EXPECT_EQ(tur(nullptr), 0);
    EXPECT_FALSE(backend->heldExclusively(drive.path));
}

namespace {
// A target that pulls its own drive out of the registry while answering a command.
class UnpluggingTarget final : public tvx::device::ScsiTarget {
  public:
    // Called from inside execute(), so whatever it does happens while the command is still in
    // progress. An empty function is skipped.
    std::function<void()> onCommand;
    tvx::device::ScsiResult execute(const tvx::device::ScsiRequest&) override {
        if (onCommand) onCommand();
        return {};
    }
    std::optional<MediumState> medium() const override { return std::nullopt; }
    bool trayOpen() const override { return false; }
    tvx::PlatformStatus setTray(bool) override { return tvx::kPlatformOK; }
};
}  // namespace

// The registry drops a removed drive at once, but its record must live until the running command
// returns. Inside the hook the drive is unplugged and the removal handled, yet the record still
// exists; once the call has returned, it is gone and the reference answers kDC_ErrNoDevice.
TEST_F(DeviceCommand, RemovalWhileACommandRunsKeepsTheRecordUntilItEnds) {
    auto target = std::make_shared<UnpluggingTarget>();
    tvx::device::SimDriveConfig c;
    c.deviceName = "sr9";
    c.target = target;
    const std::string path = backend->plugDrive(c);
    pump();
    const DC_DeviceRef r = refOf(path);
    // A weak pointer, so that the test does not keep the record alive itself and expired() shows
    // whether someone else still does.
    std::weak_ptr<myMMCDevice> record = GetMMCDeviceData(r);
    // Set only after the first pump(), so commands sent while the drive is being registered do not
    // trigger the unplugging.
    target->onCommand = [&] {
        backend->unplugDrive(path);
        pump();  // the removal is handled while the command still runs
        EXPECT_FALSE(record.expired());
    };
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(r, kTur, 12, nullptr, 0, kDC_NoData, 1000, nullptr), 0);
    EXPECT_TRUE(record.expired());
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(r, kTur, 12, nullptr, 0, kDC_NoData, 1000, nullptr), kDC_ErrNoDevice);
}

namespace {
struct Completion {
    int calls = 0;
    MMC_SenseData sense{};
    std::uint64_t transferred = 0;
};
void onComplete(MMC_SenseData* sense, std::uint64_t transferred, void* user) {
    auto* c = static_cast<Completion*>(user);
    ++c->calls;
    // Copies the sense values, so the test does not depend on the pointer after the callback has
    // returned.
    c->sense = *sense;
    c->transferred = transferred;
}
}  // namespace

TEST_F(DeviceCommand, AsyncCommandKeepsTemporaryAccessUntilItsCompletionRan) {
    Completion done;
    std::uint8_t data[36];
    // The data buffer and `done` must stay alive until pump() has run the completion. The call
    // itself returns before that, with zero completions and the drive still held.
    EXPECT_EQ(DC_ExecuteMMCCmd_Async(ref, kInquiry, 12, data, sizeof data, kDC_DataIn, onComplete, &done), 0);
    EXPECT_EQ(done.calls, 0);
    EXPECT_TRUE(backend->heldExclusively(drive.path));
    pump();
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.transferred, 36u);
    EXPECT_FALSE(backend->heldExclusively(drive.path));

    backend->injectFault(drive.path, {SimFault::Kind::CheckCondition, 2, 0x3A, 0x01});
    // Starting the command succeeds although the drive will refuse it: the check condition appears
    // only in the sense passed to the completion, here 2/0x3A/0x01.
    EXPECT_EQ(DC_ExecuteMMCCmd_Async(ref, kTur, 12, nullptr, 0, kDC_NoData, onComplete, &done), 0);
    pump();
    EXPECT_EQ(done.calls, 2);
    EXPECT_EQ(done.sense.key, 2);
    EXPECT_EQ(done.sense.code, 0x3A);
    EXPECT_EQ(done.sense.qualifier, 0x01);

    // Without a completion function the command still runs and gives its access back.
    EXPECT_EQ(DC_ExecuteMMCCmd_Async(ref, kTur, 12, nullptr, 0, kDC_NoData, nullptr, nullptr), 0);
    pump();
    EXPECT_EQ(done.calls, 2);
    EXPECT_FALSE(backend->heldExclusively(drive.path));

    backend->injectFault(drive.path, {SimFault::Kind::Transport});
    // A transport fault is reported by the call itself, as kDC_ErrPlatform and not the
    // kDC_ErrNotDelivered of the synchronous call. The access is given back at once, without a
    // pump().
    EXPECT_EQ(DC_ExecuteMMCCmd_Async(ref, kTur, 12, nullptr, 0, kDC_NoData, onComplete, &done),
              kDC_ErrPlatform);
    EXPECT_FALSE(backend->heldExclusively(drive.path));
}

TEST_F(DeviceCommand, UnmountAsksForTheMediumAndItsPartitionsOnly) {
    auto sr1 = plug("sr1");
    auto sr10 = plug("sr10");
    sr1.target->insertMedium({});
    pump();
    // Skipping the five characters of "/dev/" names the mount point after the device, so
    // /dev/sr1p1 is mounted at /media/sr1p1. The name sr10 begins with sr1 and must still not be
    // taken for one of its partitions.
    for (const char* source : {"/dev/sr1", "/dev/sr1p1", "/dev/sr10", "/dev/sr10p1", "/dev/sda1"})
        backend->addMount(source, std::string("/media/") + (source + 5));
    // The result tells whether the drive was found, 1 or 0, not whether anything was unmounted.
    EXPECT_EQ(DC_MacX_UnmountMedia(refOf(sr1.path)), 1);
    EXPECT_EQ(backend->unmountRequests(), (std::vector<std::string>{"sr1", "sr1p1"}));

    // No medium: found, nothing requested.
    EXPECT_EQ(DC_MacX_UnmountMedia(refOf(sr10.path)), 1);
    EXPECT_EQ(backend->unmountRequests().size(), 2u);
    EXPECT_EQ(DC_MacX_UnmountMedia(kDC_NoDevice), 0);
}

TEST_F(DeviceCommand, CommandsUnmountTheMediumFirst) {
    backend->addMount("/dev/sr0", "/media/DISC");
    EXPECT_EQ(tur(nullptr), 0);
    EXPECT_EQ(backend->unmountRequests(), (std::vector<std::string>{"sr0"}));
    EXPECT_TRUE(backend->mountTable().empty());
}

// The form of a partition name depends on how the device name ends. After a letter, digits follow
// directly (sdb1); after a digit, a letter must separate them (disk2s1, nvme0n1p2). That is why
// disk20 is no partition of disk2, and sr1s, with no number after its letter, is none of sr1. The
// source must lie directly under /dev/.
TEST(DeviceNames, PartitionMatchingInBothNamings) {
    struct Case {
        const char* source;
        const char* device;
        bool match;
    };
    const Case cases[] = {
        {"/dev/disk2", "disk2", true},       {"/dev/disk2s1", "disk2", true},
        {"/dev/disk2s2", "disk2", true},     {"/dev/disk20s1", "disk2", false},
        {"/dev/disk20", "disk2", false},     {"/dev/sr1", "sr1", true},
        {"/dev/sr10", "sr1", false},         {"/dev/sdb1", "sdb", true},
        {"/dev/sdba", "sdb", false},         {"/dev/nvme0n1p2", "nvme0n1", true},
        {"/dev/nvme0n10", "nvme0n1", false}, {"/dev/sdb", "sdb", true},
        {"/dev/sr1s", "sr1", false},         {"disk2s1", "disk2", false},
        {"/dev/mapper/sr1", "sr1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tvx::device::isDeviceOrPartition(c.source, c.device), c.match)
            << c.source << " vs " << c.device;
}

TEST(DeviceNames, OnlyPlainNamesReachASystemTool) {
    for (const char* ok : {"sr0", "sdb1", "nvme0n1p2", "disk2s1", "dm-0"})
        EXPECT_TRUE(tvx::device::isSafeDeviceName(ok)) << ok;
    // Rejected are the empty name, a leading dash that a tool could read as an option, and
    // characters such as slashes, blanks, line breaks and shell signs. A dash further in is
    // accepted, as in dm-0.
    for (const char* bad : {"", "-rf", "sr0;reboot", "../sda", "sr 0", "sr0\n", "a/b", "$(id)"})
        EXPECT_FALSE(tvx::device::isSafeDeviceName(bad)) << bad;
    // Length is limited too: 65 characters are refused although each one is a permitted letter.
    EXPECT_FALSE(tvx::device::isSafeDeviceName(std::string(65, 'a')));
}

TEST_F(DeviceCommand, CommandsFromWorkerThreadsRunBesideHotPlugOnTheMainLoop) {
    auto other = plug("sr1");
    other.target->insertMedium({});
    pump();
    const DC_DeviceRef refs[2] = {ref, refOf(other.path)};
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0};
    std::vector<std::thread> workers;
    // In `r`, workers 0 and 2 get the fixture's drive, workers 1 and 3 the second one. Workers 2
    // and 3 also lock their drive around each round. That makes one locking worker per drive,
    // which matters because locks are not counted and another worker's unlock would end the first
    // one's lock.
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            const DC_DeviceRef r = refs[w % 2];
            for (int i = 0; i < 200; ++i) {
                if (w >= 2) DC_LockDevice(r, 1);
                if (tur(nullptr) == 0 ||
                    DC_ExecuteMMCCmd_Sync(r, kTur, 12, nullptr, 0, kDC_NoData, 1000, nullptr) == 0)
                    ++ok;
                if (w >= 2) DC_LockDevice(r, 0);
                // Each call allocates a new list that belongs to the caller, so every round frees
                // its own.
                DC_Device* list = nullptr;
                DC_GetConnectedDeviceList(&list);
                std::free(list);
            }
        });
    }
    // Meanwhile the main loop sees a third drive come and go.
    for (int i = 0; i < 50 && !stop; ++i) {
        auto p = plug("sr2");
        backend->unplugDrive(p.path);
        pump();
    }
    // Joining comes before the final checks and before the locals captured by reference go out of
    // scope.
    for (auto& t : workers) t.join();
    // Commands may fail while another thread has the drive, so only some success is required and
    // no exact number. What must hold exactly is that neither drive remains taken afterwards.
    EXPECT_GT(ok.load(), 0);
    EXPECT_FALSE(backend->heldExclusively(drive.path));
    EXPECT_FALSE(backend->heldExclusively(other.path));
}

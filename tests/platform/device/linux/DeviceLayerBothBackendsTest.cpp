// The device layer's registry, exclusive access, command builders and MacX questions, run once
// over the simulated registry and once over the Linux back-end with a mocked kernel: the same
// cases, the same simulated drives, the same answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/device/DeviceConnection.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/device/linux/LinuxBackend.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/engine/device/MMCBuilderCases.h"
#include "tests/platform/device/linux/MockKernel.h"
#include "tests/support/DeviceRefs.h"

using namespace tvx;
using namespace tvx::device;
using namespace tvx::simdrive;
using tvx::test::MockKernel;

namespace {

// Runs one set of cases against the DC_ and MMC_ calls twice, with Kind choosing between a
// SimBackend and a LinuxBackend over a MockKernel. The fixture hides the difference: plug, unplug,
// sent and clearSent branch on whether kernel is set, so most test bodies need not. A test plugs
// its drives, calls start, finds them again by name through ref, and compares what the caller got
// with what sent says arrived at the drive. Arrivals, removals and disc changes are delivered by
// pump, which drains the current run loop. TearDown unlocks the drives and ends the layer while
// the fixture's back-end still exists.
enum class Kind { Sim, Linux };

// One data track of 1000 blocks. The number comes back in the track information query, which reads
// it as the track size at bytes 24 to 27.
SimMedium dataCD() {
    TrackSource t;
    t.blocks = 1000;
    return writtenDisc(Profile::CDROM, {{{t}}}, false);
}

// A command as the drive's end of the channel received it.
struct Sent {
    std::vector<std::uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    std::uint32_t length = 0;
    std::uint32_t timeoutMs = 0;
};

class DeviceLayer : public ::testing::TestWithParam<Kind> {
  protected:
    // A skip returns from here with kernel and backend still null. The test body is then not run,
    // but TearDown is, which is why it looks at started first.
    void SetUp() override {
        if (GetParam() == Kind::Linux) {
            if (!MockKernel::available()) GTEST_SKIP() << "runs under umockdev-wrapper (ctest starts it so)";
            kernel = std::make_unique<MockKernel>();
            backend = std::make_shared<LinuxBackend>();
        } else {
            // The same object is held twice: backend is what the layer gets, while sim keeps the
            // concrete type for plugging drives, adding mounts and reading the command log.
            sim = std::make_shared<SimBackend>(fake);
            backend = sim;
        }
    }
    void TearDown() override {
        if (!started) return;
        // A test that stops at a failed ASSERT may leave a drive locked, so each known path is
        // unlocked before the layer ends. Paths of unplugged drives are asked too, and the result
        // is ignored.
        for (const auto& [name, path] : paths) DC_LockDevice(test::listedRefOf(path), 0);
        DC_Term();
        // Work still queued runs now, because the fixture's members are destroyed as soon as
        // TearDown is over.
        RunLoop::current().pumpUntilIdle();
        DC_SetBackend(nullptr);
    }

    // Drives plugged before this call have to be found by the layer's own listing; drives plugged
    // later reach it as arrivals. The back-end is set before DC_Init so that the layer starts on
    // it.
    void start() {
        DC_SetBackend(backend);
        DC_Init(nullptr);
        started = true;
        pump();
    }

    // The mock's media state is brought up to date first, so that the events this raises are
    // handled by the loop run that follows.
    void pump() {
        if (kernel) kernel->syncMedia();
        RunLoop::current().pumpUntilIdle();
    }

    // Plugs a writer; once the layer runs, its arrival is announced.
    std::string plug(const std::string& name, std::shared_ptr<ScsiTarget> target) {
        if (kernel) {
            MockKernel::DriveSpec spec;
            spec.name = name;
            spec.target = target;
            // The second argument says whether the arrival is announced. It is false before start,
            // so such a drive can be found by enumeration alone.
            paths[name] = kernel->addDrive(spec, started);
        } else {
            SimDriveConfig c;
            c.deviceName = name;
            // The listing test expects these four strings from both back-ends, so they have to
            // agree with what the mock's default drive reports.
            c.properties.interconnect = "ATAPI";
            c.properties.vendor = "TVXSIM";
            c.properties.product = "DVD-RW SIMWRITER";
            c.properties.revision = "1.00";
            c.target = target;
            paths[name] = sim->plugDrive(c);
        }
        targets[name] = target;
        pump();
        return paths[name];
    }

    // A null medium gives an empty drive. A disc is inserted before plugging, so the drive arrives
    // with it already loaded.
    std::shared_ptr<SimMmcDrive> plugWriter(const std::string& name, std::optional<SimMedium> medium) {
        auto drive = std::make_shared<SimMmcDrive>(SimDriveSpec{}, fake);
        if (medium) drive->insertMedium(*medium, false);
        plug(name, drive);
        return drive;
    }

    // The entry in paths stays, so ref can still be asked about the drive and then gives
    // kDC_NoDevice.
    void unplug(const std::string& name) {
        if (kernel)
            kernel->removeDrive(name);
        else
            sim->unplugDrive(paths[name]);
        pump();
    }

    DC_DeviceRef ref(const std::string& name) { return test::listedRefOf(paths[name]); }

    // Brings both logs to one form. The mock keeps a list per drive with SG_DXFER directions,
    // which are translated. The simulated log is shared by the drives and holds CDBs in a
    // fixed-size array, so it is filtered by path and cut to cdbLength: a 10-byte command compares
    // equal to a 10-element vector.
    std::vector<Sent> sent(const std::string& name) {
        std::vector<Sent> out;
        if (kernel) {
            for (const auto& r : kernel->received(name)) {
                const DataDirection dir = r.direction == SG_DXFER_TO_DEV     ? DataDirection::ToDevice
                                          : r.direction == SG_DXFER_FROM_DEV ? DataDirection::FromDevice
                                                                             : DataDirection::None;
                out.push_back({r.cdb, dir, r.length, r.timeoutMs});
            }
        } else {
            for (const auto& r : sim->commandLog())
                if (r.drivePath == paths[name])
                    out.push_back({std::vector<std::uint8_t>(r.cdb.begin(), r.cdb.begin() + r.cdbLength),
                                   r.direction, r.length, r.timeoutMs});
        }
        return out;
    }
    // On the simulated side this empties the log of every drive, on the mocked side that of the
    // named one.
    void clearSent(const std::string& name) {
        if (kernel)
            kernel->clearReceived(name);
        else
            sim->clearCommandLog();
    }

    static std::vector<DC_Device> listed() {
        // Null at the start, so that a count of 0 with nothing stored still makes an empty vector
        // and a harmless free. The array belongs to the caller, who releases it with free.
        DC_Device* list = nullptr;
        const short n = DC_GetConnectedDeviceList(&list);
        std::vector<DC_Device> out(list, list + n);
        std::free(list);
        return out;
    }

    // Declared ahead of the members that use it. Members are destroyed in reverse order, so the
    // clock outlives its scope, the back-end and the drives.
    FakeClock fake;
    ScopedClock scope{fake};
    std::unique_ptr<MockKernel> kernel;
    std::shared_ptr<SimBackend> sim;
    std::shared_ptr<DriveBackend> backend;
    // Registry path by short drive name. Plugging a name again overwrites its path.
    std::map<std::string, std::string> paths;
    std::map<std::string, std::shared_ptr<ScsiTarget>> targets;
    bool started = false;
};

// Keeps what the layer answered during each list callback, since the answers may differ once the
// callback has returned.
struct ListProbe {
    int calls = 0;
    std::vector<std::size_t> sizes;
    std::vector<bool> watchedPathReadable;
    DC_DeviceRef watched = kDC_NoDevice;
};

void onListChanged(void* user) {
    auto* probe = static_cast<ListProbe*>(user);
    ++probe->calls;
    DC_Device* list = nullptr;
    probe->sizes.push_back(std::size_t(DC_GetConnectedDeviceList(&list)));
    std::free(list);
    // Without a watched drive nothing is added here. The indices of this vector match the call
    // numbers if watched is set before the callback is installed.
    if (probe->watched != kDC_NoDevice)
        probe->watchedPathReadable.push_back(DC_GetDevicePath(probe->watched, nullptr));
}

TEST_P(DeviceLayer, ListsDrivesPresentAtStartAndFollowsArrivalsAndRemovals) {
    plugWriter("sr0", dataCD());
    start();
    auto list = listed();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, 2);
    EXPECT_STREQ(list[0].vendorName, "TVXSIM");
    EXPECT_STREQ(list[0].productName, "DVD-RW SIMWRITER");
    EXPECT_STREQ(list[0].revisionLevel, "1.00");
    EXPECT_STREQ(list[0].interconnect, "ATAPI");
    EXPECT_EQ(list[0].bufferSizeKB, 2048u);  // from the drive's capabilities page, over the channel
    const DC_DeviceRef first = list[0].deviceRef;

    ListProbe probe;
    probe.watched = first;
    DC_InstallListUpdateCallback(onListChanged, &probe);
    plugWriter("sr1", std::nullopt);
    // An ASSERT, because the next line indexes sizes, which holds one entry per call.
    ASSERT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.sizes[0], 2u);
    EXPECT_GT(ref("sr1"), first);

    unplug("sr0");
    ASSERT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.sizes[1], 1u);              // unlisted during its callback...
    EXPECT_TRUE(probe.watchedPathReadable[1]);  // ...while its path can still be read
    // The path was readable inside the callback and is gone after it, so a client has to do its
    // last lookups there.
    EXPECT_FALSE(DC_GetDevicePath(first, nullptr));
    EXPECT_EQ(ref("sr0"), kDC_NoDevice);

    plugWriter("sr0", std::nullopt);
    EXPECT_EQ(probe.calls, 3);
    EXPECT_GT(ref("sr0"), ref("sr1"));  // references are never reused
    // The probe lives on this stack frame, while the layer runs on until TearDown, so the callback
    // has to go before the test returns.
    DC_RemoveListUpdateCallback(onListChanged);
}

TEST_P(DeviceLayer, ExclusiveAccessKeepsQuestionsOffAndOneUnlockReleasesIt) {
    plugWriter("sr0", dataCD());
    start();
    const DC_DeviceRef d = ref("sr0");
    std::uint8_t buf[64] = {};
    ASSERT_EQ(DC_LockDevice(d, 1), 0);
    // Locking again as the holder succeeds but is not counted: the single unlock further down is
    // enough for questions to pass again.
    EXPECT_EQ(DC_LockDevice(d, 1), 0);
    clearSent("sr0");
    // A recognisable fill. The memcmp after the two refused questions proves that neither wrote to
    // the caller's sense.
    const MMC_SenseData untouched{0x7E, 0x7E, 0x7E};
    MMC_SenseData sense = untouched;
    EXPECT_EQ(DC_MacX_ReadDiscInfo(d, buf, 34, &sense), -1);
    EXPECT_EQ(DC_MacX_TestUnitReady(d, &sense), -1);
    EXPECT_EQ(std::memcmp(&sense, &untouched, sizeof sense), 0);
    EXPECT_TRUE(sent("sr0").empty()) << "questions step aside without reaching the drive";
    EXPECT_EQ(MMC_GetDiscInfo(d, buf, 34, &sense), 0);  // the same question on the held access
    EXPECT_EQ(sent("sr0").size(), 1u);
    ASSERT_EQ(DC_LockDevice(d, 0), 0);
    EXPECT_EQ(DC_MacX_ReadDiscInfo(d, buf, 34, &sense), 0);
    EXPECT_EQ(buf[2] & 3, 2);  // a complete disc
}

TEST_P(DeviceLayer, EveryBuilderSendsItsCdbDataAndTimeOut) {
    auto target = std::make_shared<ScriptedTarget>();
    // A scripted target stands in for the simulated writer, as the concern here is what is sent
    // and each call has to return 0.
    target->insertMedium({});
    plug("sr0", target);
    start();
    const DC_DeviceRef d = ref("sr0");
    // The case receives a bare pointer without a size, so a case that moves more than 65536 bytes
    // needs a larger buffer here.
    std::vector<std::uint8_t> buffer(64 * 1024, 0xA5);
    for (const auto& c : test::mmcBuilderCases()) {
        SCOPED_TRACE(c.name);
        clearSent("sr0");
        EXPECT_EQ(c.call(d, buffer.data()), 0);
        const auto log = sent("sr0");
        // Some builders send TEST UNIT READY first. With turBefore at 2 the log holds three
        // commands: entries 0 and 1 have opcode 0x00, and the last is the builder's own.
        ASSERT_EQ(log.size(), std::size_t(c.turBefore + 1));
        for (int i = 0; i < c.turBefore; ++i) EXPECT_EQ(log[i].cdb[0], 0x00);
        // The size is checked first because the comparison below reads as many bytes of the logged
        // CDB as the case lists.
        ASSERT_EQ(log.back().cdb.size(), 12u);
        EXPECT_TRUE(std::equal(c.cdb.begin(), c.cdb.end(), log.back().cdb.begin()));
        EXPECT_EQ(log.back().direction, c.direction);
        EXPECT_EQ(log.back().length, c.length);
        EXPECT_EQ(log.back().timeoutMs, c.timeoutMs);
    }
}

TEST_P(DeviceLayer, TheDrivesCheckConditionReachesTheCallerAsItsSense) {
    auto drive = plugWriter("sr0", dataCD());
    start();
    // Armed after start, so that no command the layer sends while coming up can use the fault. Key
    // 5 with code 0x24 is an invalid field in the CDB.
    DriveFault f;
    f.opcode = 0x51;
    f.key = 5;
    f.asc = 0x24;
    drive->addFault(f);
    MMC_SenseData sense{};
    std::uint8_t info[34];
    EXPECT_EQ(MMC_GetDiscInfo(ref("sr0"), info, sizeof info, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ(sense.key, 5);
    EXPECT_EQ(sense.code, 0x24);
}

TEST_P(DeviceLayer, QueriesSendTheirArgumentsAndGiveTheDrivesAnswers) {
    plugWriter("sr0", dataCD());
    start();
    const DC_DeviceRef d = ref("sr0");
    // Drops the commands sent during start, so the log holds exactly the three queries below.
    clearSent("sr0");
    std::uint8_t toc[256] = {};
    ASSERT_EQ(DC_MacX_ReadTOC(d, 7, 2, 1, toc, sizeof toc, nullptr), 0);
    std::uint8_t ti[36] = {};
    ASSERT_EQ(DC_MacX_ReadTrackInfo(d, 1, 1, ti, sizeof ti, nullptr), 0);
    std::uint8_t cfg[64] = {};
    ASSERT_EQ(DC_MacX_GetConfiguration(d, 2, 0x0000, cfg, sizeof cfg, nullptr), 0);
    const auto log = sent("sr0");
    ASSERT_EQ(log.size(), 3u);
    // The 256-byte buffer becomes the big-endian length 0x01, 0x00 in bytes 7 and 8. In the next
    // CDB track 1 fills bytes 2 to 5 as 0, 0, 0, 1, and the length is 0, 36.
    EXPECT_EQ(log[0].cdb, (std::vector<std::uint8_t>{0x43, 0x02, 0x02, 0, 0, 0, 1, 0x01, 0x00, 0}));
    EXPECT_EQ(log[1].cdb, (std::vector<std::uint8_t>{0x52, 0x01, 0, 0, 0, 1, 0, 0, 36, 0}));
    EXPECT_EQ(log[2].cdb[1], 2);
    EXPECT_EQ(toc[3], 1);
    // The descriptors start after a 4-byte header, and byte 3 of a descriptor is its POINT, 0xA0
    // for the first one.
    EXPECT_EQ(toc[4 + 3], 0xA0);
    EXPECT_EQ(getBE32(ti + 24), 1000u);
    EXPECT_EQ(getBE16(cfg + 6), 0x0008);
}

TEST_P(DeviceLayer, TrayTocAndRawPathOfTheCdInAWriter) {
    auto drive = plugWriter("sr0", dataCD());
    start();
    const DC_DeviceRef d = ref("sr0");
    std::uint8_t* toc = nullptr;
    int length = -1;
    char path[64];
    ASSERT_EQ(DC_MacX_GetTOCnBSDPath(d, &toc, &length, path, sizeof path), 0);
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(toc, toc + length), drive->mediumSnapshot()->fullToc());
    EXPECT_STREQ(path, "/dev/sr0");
    // The call allocates the TOC and the caller frees it.
    std::free(toc);

    // Neither of the two valid answers, so the check for 0 shows that the call wrote it.
    std::uint8_t state = 9;
    EXPECT_EQ(DC_MacX_GetTrayState(d, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(DC_MacX_SetTrayState(d, 1), 0);
    EXPECT_TRUE(drive->trayOpen());
    EXPECT_EQ(DC_MacX_GetTrayState(d, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(DC_MacX_SetTrayState(d, 0), 0);
    EXPECT_FALSE(drive->trayOpen());
    EXPECT_EQ(DC_MacX_IsPureReader(d), 0);
}

TEST_P(DeviceLayer, DiscsPutInOrTakenOutReachTheDiscCallback) {
    auto drive = plugWriter("sr0", std::nullopt);
    start();
    const DC_DeviceRef d = ref("sr0");
    // The callback is a plain function pointer, so the lambda cannot capture and writes to a
    // static. It is cleared because the second back-end may run in the same process and would find
    // the first one's entries.
    static std::vector<DC_DeviceRef> seen;
    seen.clear();
    auto cb = [](void*, DC_DeviceRef r) { seen.push_back(r); };
    ASSERT_EQ(DC_InstallDiscChangedCallback(cb, nullptr), 0);
    drive->insertMedium(dataCD());
    pump();
    EXPECT_EQ(seen, std::vector<DC_DeviceRef>{d});
    std::uint8_t buf[34];
    EXPECT_EQ(DC_MacX_ReadDiscInfo(d, buf, sizeof buf, nullptr), 0);
    EXPECT_EQ(DC_MacX_SetTrayState(d, 1), 0);  // the eject takes the disc out of reach
    pump();
    EXPECT_EQ(seen.size(), 2u);
    MMC_SenseData sense{};
    EXPECT_EQ(DC_MacX_ReadDiscInfo(d, buf, sizeof buf, &sense), kDC_ErrCheckCondition);
    // NOT READY, medium not present, tray open: the qualifier 0x02 tells the open tray from a
    // closed empty drive.
    EXPECT_EQ((std::array<int, 3>{sense.key, sense.code, sense.qualifier}),
              (std::array<int, 3>{2, 0x3A, 0x02}));
    DC_RemoveDiscChangedCallback(cb);
}

TEST_P(DeviceLayer, ACommandAsksForTheMountedMediumToBeUnmountedFirst) {
    plugWriter("sr0", dataCD());
    plugWriter("sr1", dataCD());
    start();
    std::optional<test::UdisksctlStandIn> udisksctl;
    if (kernel) {
        udisksctl.emplace();
        // The second mount belongs to no optical drive and must not lead to an unmount request.
        kernel->setMounts("/dev/sr0 /media/me/DISC iso9660 ro 0 0\n/dev/sdb1 /media/me/STICK vfat rw 0 0\n");
    } else {
        sim->addMount("/dev/sr0", "/media/me/DISC");
        sim->addMount("/dev/sdb1", "/media/me/STICK");
    }
    // Asked first, so that a wrong request for sr1 would show up as an additional run in the
    // checks below.
    EXPECT_EQ(MMC_TestUnitReady(ref("sr1"), nullptr), 0);  // nothing of sr1 is mounted
    EXPECT_EQ(MMC_TestUnitReady(ref("sr0"), nullptr), 0);
    if (kernel) {
        const auto runs = udisksctl->runs(1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0], (std::vector<std::string>{"unmount", "--no-user-interaction", "-b", "/dev/sr0"}));
    } else {
        EXPECT_EQ(sim->unmountRequests(), std::vector<std::string>{"sr0"});
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceLayer, ::testing::Values(Kind::Sim, Kind::Linux),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                             // The name becomes the test's suffix, as in
                             // Backends/DeviceLayer.ListsDrivesPresentAtStartAndFollowsArrivalsAndRemovals/sim.
                             return std::string(i.param == Kind::Sim ? "sim" : "linux");
                         });

}  // namespace

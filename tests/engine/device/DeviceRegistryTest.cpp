/*
 * Follows drives through the registry: how they are identified and listed on arrival, how
 * references are given out and expire, and how list and disc callbacks report changes. Events are
 * raised on the simulated back-end and handled when the run loop is pumped. The callbacks run then
 * and store what they see in a probe passed as user data. Callbacks are identified by their
 * function alone, so one function serves one probe at a time. The last tests put in small
 * back-ends of their own to observe how the registry starts and stops them.
 */
#include <chrono>
#include <cstring>
#include <thread>

#include "SimDeviceFixture.h"

using tvx::device::SimBackend;

namespace {

struct ListProbe {
    int calls = 0;
    std::vector<std::vector<DC_Device>> seen;  // the list as each callback saw it
    std::vector<bool> pathReadable;            // whether a watched reference's path could be read
    DC_DeviceRef watched = kDC_NoDevice;
};

void onListChanged(void* user) {
    auto* probe = static_cast<ListProbe*>(user);
    ++probe->calls;
    DC_Device* list = nullptr;
    const short n = DC_GetConnectedDeviceList(&list);
    // The entries are copied out because the list belongs to the caller and is freed on the next
    // line.
    probe->seen.emplace_back(list, list + n);
    std::free(list);
    // A null output asks only whether the reference can still be resolved. Without a watched
    // reference nothing is recorded, so pathReadable lines up with `seen` only if the reference is
    // set before the callback is installed.
    if (probe->watched != kDC_NoDevice)
        probe->pathReadable.push_back(DC_GetDevicePath(probe->watched, nullptr));
}

struct DiscProbe {
    std::vector<DC_DeviceRef> refs;
};

void onDiscChanged(void* user, DC_DeviceRef ref) {
    static_cast<DiscProbe*>(user)->refs.push_back(ref);
}

}  // namespace

using DeviceRegistry = SimDeviceTest;

// A count of 0 does not mean there is nothing to free: the empty list is still allocated. Passing
// no place for the list is answered with 0.
TEST_F(DeviceRegistry, StartsEmptyAndAnswersNullOutput) {
    EXPECT_EQ(DC_GetConnectedDeviceList(nullptr), 0);
    DC_Device* list = nullptr;
    EXPECT_EQ(DC_GetConnectedDeviceList(&list), 0);
    EXPECT_NE(list, nullptr);  // an empty allocation, freed like any other
    std::free(list);
}

TEST_F(DeviceRegistry, IdentifiesDrivesAsTheyArrive) {
    // The 14 characters of this vendor name are cut to the 8 that the list entry is expected to
    // hold, "LONGVEND".
    auto writer = plug("sr0", true, "LONGVENDORNAME");
    auto reader = plug("sr1", false);

    auto noInterface = [&] {
        tvx::device::SimDriveConfig c;
        c.deviceName = "sr2";
        return c;
    }();
    // A kind-2 drive whose interface cannot be had, and one whose properties cannot be read,
    // are never listed.
    const std::string p2 = backend->plugDrive(noInterface);
    // Set between plugDrive() and pump(), because the arrival is handled only in pump(), and by
    // then the drive must already refuse its interface. The unreadable properties below follow the
    // same order.
    backend->setNoDriveInterface(p2, true);
    tvx::device::SimDriveConfig c3;
    c3.deviceName = "sr3";
    const std::string p3 = backend->plugDrive(c3);
    backend->setPropertiesUnreadable(p3, true);
    pump();

    const auto list = listed();
    ASSERT_EQ(list.size(), 2u);
    // The list is in order of reference, which is the order of arrival, so index 0 is the writer
    // and index 1 the reader.
    EXPECT_LT(list[0].deviceRef, list[1].deviceRef);

    const DC_Device& w = list[0];
    EXPECT_EQ(w.kind, 2);
    EXPECT_STREQ(w.vendorName, "LONGVEND");
    EXPECT_STREQ(w.productName, "Simulated Writer");
    EXPECT_STREQ(w.revisionLevel, "1.00");
    EXPECT_STREQ(w.interconnect, "ATAPI");
    EXPECT_EQ(w.bufferSizeKB, 2048u);

    const DC_Device& r = list[1];
    // The drive plugged as a reader is of kind 1 and has no buffer size, but it is listed and its
    // path can be read.
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.bufferSizeKB, 0u);
    std::string path;
    ASSERT_TRUE(DC_GetDevicePath(r.deviceRef, &path));
    EXPECT_EQ(path, reader.path);
    EXPECT_EQ(refOf(writer.path), w.deviceRef);
}

TEST_F(DeviceRegistry, BufferSizeNeedsTheCapabilitiesPage) {
    tvx::device::SimDriveConfig c;
    c.deviceName = "sr4";
    auto target = std::make_shared<tvx::device::ScriptedTarget>();
    // The page code is the low six bits of its byte: 0x6A & 0x3F = 0x2A, so the buffer size of
    // this answer is accepted.
    target->setCapabilitiesPageCode(0x6A);  // 0x2A with the PS bit: still page 0x2A after masking
    target->setBufferSizeKB(4096);
    c.target = target;
    backend->plugDrive(c);
    tvx::device::SimDriveConfig c2;
    c2.deviceName = "sr5";
    auto other = std::make_shared<tvx::device::ScriptedTarget>();
    // An answer carrying another page is not used. The drive is listed all the same, with a buffer
    // size of 0.
    other->setCapabilitiesPageCode(0x05);
    c2.target = other;
    backend->plugDrive(c2);
    pump();
    const auto list = listed();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].bufferSizeKB, 4096u);
    EXPECT_EQ(list[1].bufferSizeKB, 0u);
}

TEST_F(DeviceRegistry, ReferencesFollowArrivalAndAreNeverReused) {
    auto a = plug("sr0");
    const DC_DeviceRef first = refOf(a.path);
    backend->unplugDrive(a.path);
    pump();
    EXPECT_EQ(refOf(a.path), kDC_NoDevice);
    auto again = plug("sr0");
    const DC_DeviceRef second = refOf(again.path);
    // Plugging in the same name again gives a higher reference, so one kept from before the
    // removal cannot come to mean the new drive.
    EXPECT_GT(second, first);
    EXPECT_NE(second, kDC_ImageDeviceRef);
    EXPECT_EQ(GetMMCDeviceData(first), nullptr);
    // The image reference is a reserved value that has no drive record behind it.
    EXPECT_EQ(GetMMCDeviceData(kDC_ImageDeviceRef), nullptr);
}

TEST_F(DeviceRegistry, RemovedDriveIsUnlistedDuringItsCallbackButItsPathStaysReadable) {
    auto a = plug("sr0");
    plug("sr1");
    ListProbe probe;
    // Both drives are plugged in before the callback is installed, so the removal is the only
    // event counted. The reference is noted now, because after the removal it can no longer be
    // looked up by path.
    probe.watched = refOf(a.path);
    DC_InstallListUpdateCallback(onListChanged, &probe);
    backend->unplugDrive(a.path);
    pump();
    ASSERT_EQ(probe.calls, 1);
    ASSERT_EQ(probe.seen[0].size(), 1u);
    EXPECT_NE(probe.seen[0][0].deviceRef, probe.watched);
    // During the callback the drive is already missing from the list while its path still
    // resolves, so a listener can find out which drive has gone.
    EXPECT_TRUE(probe.pathReadable[0]);
    // After the callbacks the reference is dead.
    EXPECT_FALSE(DC_GetDevicePath(probe.watched, nullptr));
    std::uint8_t cdb[12] = {0};
    EXPECT_EQ(DC_ExecuteMMCCmd_Sync(probe.watched, cdb, 12, nullptr, 0, kDC_NoData, 1000, nullptr),
              kDC_ErrNoDevice);
    // The probe is a local of this test, so the callback that points to it is removed before it
    // goes out of scope.
    DC_RemoveListUpdateCallback(onListChanged);
}

TEST_F(DeviceRegistry, CallbackInstalledTwiceKeepsItsFirstDataAndRunsOncePerEvent) {
    ListProbe first, second;
    DC_InstallListUpdateCallback(onListChanged, &first);
    // Installing the same function again changes nothing: the data stays &first, there is one call
    // per event, and a single removal is enough.
    DC_InstallListUpdateCallback(onListChanged, &second);
    plug("sr0");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    DC_RemoveListUpdateCallback(onListChanged);
    plug("sr1");
    EXPECT_EQ(first.calls, 1);
}

namespace {
// Global because the callback is installed without user data; the test resets it before use.
int g_reentrantCalls = 0;
void otherListCallback(void*) {}
void reentrantListCallback(void*) {
    ++g_reentrantCalls;
    // A callback may list drives and install or remove callbacks, itself included.
    DC_Device* list = nullptr;
    DC_GetConnectedDeviceList(&list);
    std::free(list);
    DC_InstallListUpdateCallback(otherListCallback, nullptr);
    DC_RemoveListUpdateCallback(otherListCallback);
    // Removes the very entry being called, so the registry must not depend on that entry once the
    // callback has returned.
    DC_RemoveListUpdateCallback(reentrantListCallback);
}
}  // namespace

TEST_F(DeviceRegistry, CallbacksMayChangeTheCallbackMapsWhileCalled) {
    g_reentrantCalls = 0;
    DC_InstallListUpdateCallback(reentrantListCallback, nullptr);
    // Two drives arrive, but the callback removed itself during the first event, so the count
    // stays at 1.
    plug("sr0");
    plug("sr1");
    EXPECT_EQ(g_reentrantCalls, 1);
}

TEST_F(DeviceRegistry, MediumEventsNameTheDriveWhosePathIsAWholePrefix) {
    auto sr1 = plug("sr1");
    DiscProbe probe;
    DC_InstallDiscChangedCallback(onDiscChanged, &probe);

    sr1.target->insertMedium({});
    pump();
    // ".../sr1" must not claim a medium of ".../sr10".
    backend->postMediumEvent(SimBackend::registryPathFor("sr10") + "/medium");
    // An empty path belongs to no drive either, yet the event is still passed on, with
    // kDC_NoDevice.
    backend->postMediumEvent("");
    sr1.target->removeMedium();
    pump();
    const DC_DeviceRef ref = refOf(sr1.path);
    // One entry per event, in order: medium inserted in sr1, the medium of sr10, the empty path,
    // medium removed from sr1. Only the first and the last name a drive.
    EXPECT_EQ(probe.refs, (std::vector<DC_DeviceRef>{ref, kDC_NoDevice, kDC_NoDevice, ref}));
    DC_RemoveDiscChangedCallback(onDiscChanged);
}

TEST_F(DeviceRegistry, MediumOfADriveWithoutInterfaceAnnouncesNoDrive) {
    tvx::device::SimDriveConfig c;
    c.deviceName = "sr6";
    auto target = std::make_shared<tvx::device::ScriptedTarget>();
    c.target = target;
    const std::string path = backend->plugDrive(c);
    // Without its interface the drive is never registered, so its medium has no reference to be
    // announced under. Listeners are still called once, with kDC_NoDevice.
    backend->setNoDriveInterface(path, true);
    pump();
    DiscProbe probe;
    DC_InstallDiscChangedCallback(onDiscChanged, &probe);
    target->insertMedium({});
    pump();
    EXPECT_EQ(probe.refs, (std::vector<DC_DeviceRef>{kDC_NoDevice}));
    DC_RemoveDiscChangedCallback(onDiscChanged);
}

TEST_F(DeviceRegistry, TermEmptiesTheRegistryAndCallbacks) {
    plug("sr0");
    ListProbe probe;
    DC_InstallListUpdateCallback(onListChanged, &probe);
    // Ending the registry also forgets the installed callbacks. The drive plugged in afterwards
    // therefore reaches no listener, and the probe counts no call.
    DC_Term();
    EXPECT_EQ(listed().size(), 0u);
    backend->plugDrive({});
    pump();
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(DeviceRegistry, DrivesPresentAtInitAreListed) {
    DC_Term();
    tvx::device::SimDriveConfig c;
    c.deviceName = "sr7";
    backend->plugDrive(c);
    pump();  // no one listens: the event goes nowhere
    // The arrival event was already spent with nobody listening, so the entry can only come from
    // Init looking up the drives that are present.
    DC_Init(nullptr);
    pump();
    EXPECT_EQ(listed().size(), 1u);
}

// A registry that cannot start is a failure, never an empty machine; a later start still works.
TEST_F(DeviceRegistry, ABackEndThatCannotStartFailsInit) {
    using namespace tvx::device;
    // Only start() matters here; the other methods give the emptiest answer the interface allows.
    // The test keeps its own pointer so that it can change `refuse` between two starts.
    struct Refusing final : DriveBackend {
        bool refuse = true;
        const char* name() const override { return "refusing"; }
        tvx::PlatformStatus start(tvx::RunLoop&, DriveEventSink&) override {
            return refuse ? tvx::kPlatformNoResources : tvx::kPlatformOK;
        }
        void stop() override {}
        std::vector<std::string> presentDrives() override { return {}; }
        std::vector<std::string> presentMedia() override { return {}; }
        bool pathResolves(const std::string&) override { return false; }
        tvx::PlatformStatus readProperties(const std::string&, DriveProperties&) override {
            return tvx::kPlatformNoDevice;
        }
        std::shared_ptr<DriveInterface> openDriveInterface(const std::string&) override { return nullptr; }
        std::optional<MediumDescription> mediumOf(const std::string&) override { return std::nullopt; }
        std::vector<MountEntry> mountTable() override { return {}; }
        tvx::PlatformStatus requestUnmount(const std::string&) override { return tvx::kPlatformOK; }
        tvx::PlatformStatus requestMount(const std::string&) override { return tvx::kPlatformOK; }
    };
    DC_Term();
    auto refusing = std::make_shared<Refusing>();
    // The back-end is exchanged while the registry is ended, and the next DC_Init starts the new
    // one.
    DC_SetBackend(refusing);
    EXPECT_EQ(DC_Init(nullptr), kDC_ErrNoRegistry);
    refusing->refuse = false;
    EXPECT_EQ(DC_Init(nullptr), 0);
}

// The registry leaves the run loop it started on when that loop ends, as the main thread's loop does
// in exit() (a display going away) before the registry's static storage: the back-end is stopped
// while its loop still exists, its source taken off that loop, and nothing of it is touched later.
TEST_F(DeviceRegistry, EndsWithTheRunLoopItStartedOn) {
    using namespace tvx::device;
    struct LoopWatcher final : DriveBackend {
        tvx::RunLoop* loop = nullptr;  // null once the loop has ended
        tvx::RunLoop::Id source = 0;
        int stops = 0;
        bool stoppedWithLoopAlive = false;
        const char* name() const override { return "watcher"; }
        tvx::PlatformStatus start(tvx::RunLoop& l, DriveEventSink&) override {
            loop = &l;
            // A timer of one hour will not fire during the test. It is there so that stop() has a
            // source to take off the loop.
            source = l.addTimer(std::chrono::hours(1), false, [] {});
            // Clears the pointer when the loop ends, so a stop() that came later would record the
            // loop as gone. The handler uses `this`, so the watcher must outlive the loop; the
            // test's shared pointer sees to that.
            l.addEndHandler([this] { loop = nullptr; });
            return tvx::kPlatformOK;
        }
        void stop() override {
            ++stops;
            // Read before the pointer is cleared below, and used again to touch the timer only
            // while its loop exists.
            stoppedWithLoopAlive = loop != nullptr;
            if (loop) loop->removeTimer(source);
            loop = nullptr;
        }
        std::vector<std::string> presentDrives() override { return {}; }
        std::vector<std::string> presentMedia() override { return {}; }
        bool pathResolves(const std::string&) override { return false; }
        tvx::PlatformStatus readProperties(const std::string&, DriveProperties&) override {
            return tvx::kPlatformNoDevice;
        }
        std::shared_ptr<DriveInterface> openDriveInterface(const std::string&) override { return nullptr; }
        std::optional<MediumDescription> mediumOf(const std::string&) override { return std::nullopt; }
        std::vector<MountEntry> mountTable() override { return {}; }
        tvx::PlatformStatus requestUnmount(const std::string&) override { return tvx::kPlatformOK; }
        tvx::PlatformStatus requestMount(const std::string&) override { return tvx::kPlatformOK; }
    };
    DC_Term();
    auto watcher = std::make_shared<LoopWatcher>();
    DC_SetBackend(watcher);
    // Init runs on a thread of its own so that its run loop ends while the test goes on. Joining
    // makes sure the loop is gone before the counters are read.
    std::thread([] { ASSERT_EQ(DC_Init(nullptr), 0); }).join();  // the thread's loop ends with it
    EXPECT_EQ(watcher->stops, 1);
    EXPECT_TRUE(watcher->stoppedWithLoopAlive);
    DC_Term();  // ended already: the back-end is not stopped again on a loop that is gone
    EXPECT_EQ(watcher->stops, 1);

    // A registry ended by hand leaves no handler behind on a loop that lives on.
    auto again = std::make_shared<LoopWatcher>();
    DC_SetBackend(again);
    std::thread([] {
        ASSERT_EQ(DC_Init(nullptr), 0);
        DC_Term();
    }).join();
    // The thread's loop ends after DC_Term has already stopped the back-end. An end handler still
    // registered there would stop it a second time and make the count 2.
    EXPECT_EQ(again->stops, 1);
}

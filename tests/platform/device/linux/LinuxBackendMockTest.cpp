// The Linux back-end against a mocked kernel: udev enumeration and monitors, open(), SG_IO and the
// CD-ROM ioctls reach a simulated drive through umockdev, and the unmount request reaches a
// stand-in udisksctl first on PATH.
#include <gtest/gtest.h>
#include <linux/cdrom.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/device/linux/LinuxBackend.h"
#include "platform/device/sim/ScsiTarget.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/platform/device/linux/MockKernel.h"

using namespace tvx;
using namespace tvx::device;
using namespace tvx::simdrive;
using tvx::test::MockKernel;
using tvx::test::SenseFormat;

namespace {

// Exercises LinuxBackend through its own calls while a MockKernel answers for the kernel with
// simulated drives. The fixture maps short drive names to registry paths; addWriter fills the map,
// and taskInterface and run look names up in it. A command goes from drive interface to task
// interface, exclusive access and task, and the tests compare its result with what the mock
// recorded at the drive. Events go another way: start ties a sink to a run loop, and pump lets
// them through. RecordingSink turns them into strings in one list, so order across the three kinds
// can be compared.
struct RecordingSink : DriveEventSink {
    std::vector<std::string> events;
    void drivesAppeared(const std::vector<std::string>& p) override { add("appeared", p); }
    void drivesDisappeared(const std::vector<std::string>& p) override { add("disappeared", p); }
    void mediaChanged(const std::vector<std::string>& p) override { add("medium", p); }
    void add(const std::string& what, const std::vector<std::string>& paths) {
        // One entry per path, so a batch of two paths gives two events.
        for (const auto& p : paths) events.push_back(what + " " + p);
    }
};

SimMedium dataCD(std::uint32_t blocks = 1000) {
    TrackSource t;
    t.blocks = blocks;
    return writtenDisc(Profile::CDROM, {{{t}}}, false);
}

class LinuxBackendMock : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!MockKernel::available()) GTEST_SKIP() << "runs under umockdev-wrapper (ctest starts it so)";
        kernel = std::make_unique<MockKernel>();
        backend = std::make_shared<LinuxBackend>();
    }
    void TearDown() override {
        // Null when SetUp skipped. This also runs for tests that did not start the back-end and
        // for one that has already stopped it, so stop has to bear both. It comes before the loop
        // is drained, so that what was still queued runs with the back-end stopped.
        if (backend) backend->stop();
        RunLoop::current().pumpUntilIdle();
    }

    // With announce false the drive is there for enumeration but raises no arrival; with true it
    // reaches a started sink as an event. The bus decides the interconnect udev reports: ata reads
    // back as ATAPI, usb as USB.
    std::shared_ptr<SimMmcDrive> addWriter(const std::string& name, std::optional<SimMedium> medium,
                                           bool announce = false, const std::string& bus = "ata") {
        auto drive = std::make_shared<SimMmcDrive>(SimDriveSpec{}, fake);
        if (medium) drive->insertMedium(*medium, false);
        MockKernel::DriveSpec spec;
        spec.name = name;
        spec.bus = bus;
        spec.target = drive;
        paths[name] = kernel->addDrive(spec, announce);
        return drive;
    }

    // Media changes made directly on a simulated drive become visible to the back-end through
    // syncMedia; the loop run then delivers the events.
    void pump() {
        kernel->syncMedia();
        RunLoop::current().pumpUntilIdle();
    }

    // Each call opens the drive anew, so two calls for one name give two separate contenders for
    // exclusive access. The name must have been added, or at() throws. Null means the drive could
    // not be opened.
    std::shared_ptr<TaskInterface> taskInterface(const std::string& name) {
        auto drive = backend->openDriveInterface(paths.at(name));
        return drive ? drive->taskInterface() : nullptr;
    }

    // Runs one command on a drive taken exclusively.
    PlatformStatus run(const std::string& name, ScsiRequest q, ScsiResult& r) {
        auto ti = taskInterface(name);
        if (!ti) return kPlatformNoDevice;
        // A refusal is handed back as it is, with no command sent and r left alone.
        if (PlatformStatus s = ti->obtainExclusiveAccess(); s != kPlatformOK) return s;
        // The returned status tells whether the command got through. A CHECK CONDITION still
        // returns kPlatformOK and is found in r.taskStatus.
        const PlatformStatus s = ti->createTask()->executeSync(q, r);
        // Released again at once, so that calls can follow each other and a test can take the
        // access itself afterwards.
        ti->releaseExclusiveAccess();
        return s;
    }

    // The CDB length is the number of bytes listed, so trailing zeros have to be written out. The
    // buffer is borrowed and must live until the command has ended. No timeout is set, which
    // leaves the request's default.
    static ScsiRequest request(std::initializer_list<std::uint8_t> cdb,
                               DataDirection dir = DataDirection::None, std::uint8_t* buf = nullptr,
                               std::uint32_t len = 0) {
        ScsiRequest q;
        std::copy(cdb.begin(), cdb.end(), q.cdb.begin());
        q.cdbLength = std::uint8_t(cdb.size());
        q.direction = dir;
        q.buffer = buf;
        q.length = len;
        return q;
    }

    FakeClock fake;
    ScopedClock scope{fake};
    std::unique_ptr<MockKernel> kernel;
    std::shared_ptr<LinuxBackend> backend;
    // Registry path by short drive name, kept after a drive is removed so that tests can still
    // name it in expected events.
    std::map<std::string, std::string> paths;
};

// A machine with many drives lists them by number, as a person counts them: sr2 before sr10.
TEST_F(LinuxBackendMock, ListsDrivesByNumber) {
    // Added out of order, so that neither order of arrival nor order of text passes: sorted as
    // text they would be sr1, sr10, sr11, sr2.
    for (const char* name : {"sr10", "sr2", "sr1", "sr11"}) addWriter(name, std::nullopt);
    EXPECT_EQ(backend->presentDrives(),
              (std::vector<std::string>{paths["sr1"], paths["sr2"], paths["sr10"], paths["sr11"]}));
}

// A copy's reader and writer threads ask for the medium's device name at once; libudev's context
// is not theirs to share unguarded (the tsan preset sees it).
TEST_F(LinuxBackendMock, TheMediumsDeviceNameIsAskedFromSeveralThreads) {
    addWriter("sr0", dataCD());
    addWriter("sr1", std::nullopt);
    // The threads count mismatches instead of asserting, and the sum is checked once they have
    // been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Both keys were added before the threads began, so operator[] finds them and
                // inserts nothing. A name missing from the map would be inserted by several
                // threads at once.
                if (backend->mediumDeviceName(paths["sr0"]) != "sr0") ++wrong;
                if (!backend->mediumDeviceName(paths["sr1"]).empty()) ++wrong;
                // One thread also enumerates, at rounds 0, 20 and so on up to 180, so ten listings
                // run in between the name lookups of the others.
                if (t == 0 && i % 20 == 0 && backend->presentDrives().size() != 2) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LinuxBackendMock, ListsNoneOneAndTwoDrivesWithWhatUdevKnowsOfThem) {
    // With no drive plugged both lists are empty rather than an error.
    EXPECT_TRUE(backend->presentDrives().empty());
    EXPECT_TRUE(backend->presentMedia().empty());

    addWriter("sr0", dataCD());
    ASSERT_EQ(backend->presentDrives(), std::vector<std::string>{paths["sr0"]});
    addWriter("sr1", std::nullopt, false, "usb");
    const auto drives = backend->presentDrives();
    ASSERT_EQ(drives, (std::vector<std::string>{paths["sr0"], paths["sr1"]}));
    // A medium has a path of its own, the drive's with /medium added. The empty sr1 contributes
    // none.
    EXPECT_EQ(backend->presentMedia(), std::vector<std::string>{paths["sr0"] + "/medium"});

    struct Expect {
        const char* name;
        const char* node;
        const char* interconnect;
    };
    for (const Expect& e : {Expect{"sr0", "/dev/sr0", "ATAPI"}, Expect{"sr1", "/dev/sr1", "USB"}}) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(backend->pathResolves(paths[e.name]));
        EXPECT_EQ(backend->deviceNode(paths[e.name]), e.node);
        DriveProperties p;
        ASSERT_EQ(backend->readProperties(paths[e.name], p), kPlatformOK);
        EXPECT_TRUE(p.authoring);
        EXPECT_EQ(p.interconnect, e.interconnect);
        EXPECT_EQ(p.vendor, "TVXSIM");
        EXPECT_EQ(p.product, "DVD-RW SIMWRITER");  // the encoded value keeps the space
        EXPECT_EQ(p.revision, "1.00");
    }
    EXPECT_FALSE(backend->mediumOf(paths["sr1"]));
    // Well formed, but no such drive was added: a path resolves by what exists, not by how it
    // looks.
    EXPECT_FALSE(backend->pathResolves("/sys/devices/pci0000:00/block/sr9"));
}

TEST_F(LinuxBackendMock, TheMediumOfACdCarriesTheDrivesOwnToc) {
    auto drive = addWriter("sr0", dataCD(1000));
    const auto m = backend->mediumOf(paths["sr0"]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->registryPath, paths["sr0"] + "/medium");
    EXPECT_EQ(m->deviceName, "sr0");
    EXPECT_TRUE(m->isCD);
    EXPECT_FALSE(m->isDVD);
    EXPECT_EQ(m->rawDevicePath, "/dev/sr0");
    // The READ TOC format 2 answer as the drive gives it, sent through SG_IO.
    std::vector<std::uint8_t> toc(4 + 11 * 100);
    // The buffer has room for a 4-byte header and 100 descriptors of 11 bytes, 1104 in all or
    // 0x0450, so bytes 7 and 8 of the CDB become 0x04 and 0x50.
    ScsiRequest q =
        request({0x43, 0x02, 0x02, 0, 0, 0, 1, std::uint8_t(toc.size() >> 8), std::uint8_t(toc.size())},
                DataDirection::FromDevice, toc.data(), std::uint32_t(toc.size()));
    // Nine bytes are listed above, but the command has ten; the last is its control byte.
    q.cdbLength = 10;
    // Asked of the drive directly, past the mock, so this command does not show in received and
    // the last entry there is the back-end's own.
    const ScsiResult direct = drive->execute(q);
    // Cut to what the drive delivered; the vectors could not compare equal while the unused part
    // of the 1104 bytes was still there.
    toc.resize(std::size_t(direct.transferred));
    EXPECT_EQ(m->toc, toc);
    const auto got = kernel->received("sr0");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().cdb[0], 0x43);
    EXPECT_EQ(got.back().direction, SG_DXFER_FROM_DEV);
}

TEST_F(LinuxBackendMock, EveryKindOfDiscIsACdOrADvdAsUdevNamesIt) {
    // udev names the medium by the drive's current profile: ID_CDROM_MEDIA_DVD only for a
    // pressed DVD, ID_CDROM_MEDIA_DVD_PLUS_RW for a DVD+RW, and so on.
    struct Case {
        // The two flags are stated separately, so a disc taken for both kinds or for neither fails
        // as well. A blank DVD-R, for instance, has to give cd false and dvd true.
        const char* what;
        SimMedium medium;
        bool cd, dvd;
    };
    const Case cases[] = {
        {"CD-ROM", dataCD(), true, false},         {"blank CD-R", blankCDR(), true, false},
        {"blank CD-RW", blankCDRW(), true, false}, {"blank DVD-R", blankDVDR(), false, true},
        {"DVD-RW", blankDVDRW(), false, true},     {"DVD+R", blankDVDPlusR(), false, true},
        {"DVD+RW", dvdPlusRW(true), false, true},
    };
    auto drive = addWriter("sr0", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive->insertMedium(c.medium);
        // What udev says of the medium follows the simulated drive at this call, so it is needed
        // after the insertion and again after the removal.
        kernel->syncMedia();
        const auto m = backend->mediumOf(paths["sr0"]);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->isCD, c.cd);
        EXPECT_EQ(m->isDVD, c.dvd);
        drive->removeMedium();
        kernel->syncMedia();
        // Without this check a medium left over from one case could answer for the next.
        EXPECT_FALSE(backend->mediumOf(paths["sr0"]));
    }
}

TEST_F(LinuxBackendMock, DrivesAndMediaComingAndGoingReachTheSinkOnItsLoop) {
    RecordingSink sink;
    // Started before the first drive is plugged, so that sr0 arrives as an event.
    ASSERT_EQ(backend->start(RunLoop::current(), sink), kPlatformOK);
    auto drive = addWriter("sr0", std::nullopt, true);
    pump();
    ASSERT_EQ(sink.events, std::vector<std::string>{"appeared " + paths["sr0"]});
    sink.events.clear();

    drive->insertMedium(dataCD());
    pump();
    drive->removeMedium();
    pump();
    // Insertion and removal arrive as the same event with the same path. A sink that needs to know
    // which it was has to ask mediumOf.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"medium " + paths["sr0"] + "/medium",
                                                     "medium " + paths["sr0"] + "/medium"}));
    sink.events.clear();

    // A change that leaves the medium as it was is no medium event.
    kernel->syncMedia();
    drive->setTray(false);
    pump();
    EXPECT_TRUE(sink.events.empty());

    // A USB stick coming and going is no drive.
    kernel->plugOtherDisk("sdb", true);
    pump();
    kernel->plugOtherDisk("sdb", false);
    pump();
    EXPECT_TRUE(sink.events.empty());

    // This drive arrives with a disc already in it. The expected list below has just its
    // appearance, with no medium event besides.
    auto second = addWriter("sr1", dataCD(), true);
    pump();
    kernel->removeDrive("sr0");
    pump();
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"appeared " + paths["sr1"], "disappeared " + paths["sr0"]}));
    EXPECT_EQ(backend->presentDrives(), std::vector<std::string>{paths["sr1"]});

    // The removal that follows is real, but a stopped back-end no longer reports it.
    backend->stop();
    sink.events.clear();
    kernel->removeDrive("sr1");
    pump();
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(LinuxBackendMock, CommandsMoveDataInOutOrNone) {
    auto drive = addWriter("sr0", blankCDR());
    auto ti = taskInterface("sr0");
    ASSERT_TRUE(ti);
    ASSERT_EQ(ti->obtainExclusiveAccess(), kPlatformOK);
    // One task carries the four commands one after the other.
    auto task = ti->createTask();
    // Whatever was sent while the drive was opened is dropped, so that the indices 0 to 3 below
    // stand for INQUIRY, MODE SENSE, MODE SELECT and TEST UNIT READY.
    kernel->clearReceived("sr0");

    std::uint8_t inquiry[36] = {};
    ScsiResult r;
    ASSERT_EQ(task->executeSync(request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, inquiry, 36), r),
              kPlatformOK);
    EXPECT_EQ(r.taskStatus, kTaskGood);
    EXPECT_EQ(r.transferred, 36u);
    // The vendor field starts at byte 8 of the INQUIRY answer and is 8 bytes wide; the first six
    // are compared, which leaves out its padding.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 6), "TVXSIM");

    // Page 05 read, changed to session at once and sent back.
    std::uint8_t page[60] = {};
    ASSERT_EQ(task->executeSync(
                  request({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, DataDirection::FromDevice, page, 60), r),
              kPlatformOK);
    ASSERT_EQ(r.taskStatus, kTaskGood);
    // The page starts after the 8-byte mode header, so its byte 2 is byte 10 of the buffer. The
    // low four bits hold the write type, and the upper four are kept as the drive gave them.
    page[8 + 2] = std::uint8_t((page[8 + 2] & 0xF0) | 0x02);
    page[0] = 0;
    // The length field does not count its own two bytes: 60 less 2 is 58.
    page[1] = 58;
    ASSERT_EQ(task->executeSync(
                  request({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataDirection::ToDevice, page, 60), r),
              kPlatformOK);
    EXPECT_EQ(r.taskStatus, kTaskGood);
    ASSERT_EQ(drive->writeRecord().page05History.size(), 1u);
    // The drive stores the page without the mode header, so the write type is at index 2 here, but
    // at 8 + 2 in the data the mock captured.
    EXPECT_EQ(drive->writeRecord().page05History[0][2] & 0x0F, 0x02);

    ASSERT_EQ(task->executeSync(request({0x00, 0, 0, 0, 0, 0}), r), kPlatformOK);
    EXPECT_EQ(r.taskStatus, kTaskGood);

    const auto got = kernel->received("sr0");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(got[0].length, 36u);
    EXPECT_EQ(got[0].timeoutMs, 30000u);  // the default of a request without its own
    EXPECT_EQ(got[2].direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(got[2].cdb, (std::vector<std::uint8_t>{0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}));
    EXPECT_EQ(got[2].dataOut[8 + 2] & 0x0F, 0x02);
    EXPECT_EQ(got[3].direction, SG_DXFER_NONE);
    EXPECT_EQ(got[3].length, 0u);
    ti->releaseExclusiveAccess();
}

TEST_F(LinuxBackendMock, ExclusiveAccessIsRefusedToASecondHolderUntilReleased) {
    addWriter("sr0", dataCD());
    auto first = taskInterface("sr0");
    // The two are separate holders although they belong to one process and one drive: access goes
    // with the task interface that obtained it.
    auto second = taskInterface("sr0");
    auto drive = backend->openDriveInterface(paths["sr0"]);
    ASSERT_EQ(first->obtainExclusiveAccess(), kPlatformOK);
    EXPECT_EQ(first->obtainExclusiveAccess(), kPlatformOK);  // the holder asking again keeps it
    EXPECT_EQ(second->obtainExclusiveAccess(), kPlatformExclusiveAccess);
    // Without the access a task may not send at all, which is a different error from being refused
    // the access. The result is not wanted here; the temporary it points to lives until the call
    // is over.
    EXPECT_EQ(
        second->createTask()->executeSync(request({0x00, 0, 0, 0, 0, 0}), *std::make_unique<ScsiResult>()),
        kPlatformNotPrivileged);
    // Questions step aside without reaching the drive while it is held.
    kernel->clearReceived("sr0");
    ScsiResult r;
    // The drive interface's query needs no exclusive access of its own, but gives way while
    // somebody holds it.
    EXPECT_EQ(drive->query(request({0x00, 0, 0, 0, 0, 0}), r), kPlatformExclusiveAccess);
    EXPECT_TRUE(kernel->received("sr0").empty());

    ASSERT_EQ(first->releaseExclusiveAccess(), kPlatformOK);
    EXPECT_EQ(drive->query(request({0x00, 0, 0, 0, 0, 0}), r), kPlatformOK);
    EXPECT_EQ(second->obtainExclusiveAccess(), kPlatformOK);
    EXPECT_EQ(second->releaseExclusiveAccess(), kPlatformOK);
}

TEST_F(LinuxBackendMock, CheckConditionArrivesAsFixedSenseFromEitherFormat) {
    auto drive = addWriter("sr0", std::nullopt);
    // The mock sends the same sense in both layouts, and the checks are identical because the
    // back-end is expected to hand out the fixed one, which starts with 0x70.
    for (SenseFormat format : {SenseFormat::Fixed, SenseFormat::Descriptor}) {
        SCOPED_TRACE(format == SenseFormat::Fixed ? "fixed" : "descriptor");
        kernel->setSenseFormat("sr0", format);
        ScsiResult r;
        // The drive is empty, so this command fails without an injected fault. The transport
        // worked, hence kPlatformOK next to a CHECK CONDITION.
        ASSERT_EQ(run("sr0", request({0x00, 0, 0, 0, 0, 0}), r), kPlatformOK);
        EXPECT_EQ(r.taskStatus, kTaskCheckCondition);
        EXPECT_EQ(r.sense[0], 0x70);
        EXPECT_EQ(r.senseKey(), 2);  // NOT READY, MEDIUM NOT PRESENT
        EXPECT_EQ(r.asc(), 0x3A);

        // Key, code and qualifier are three different values other than zero, so a field read from
        // the wrong place of either layout shows.
        DriveFault f;
        f.opcode = 0x12;
        f.key = 4;
        f.asc = 0x44;
        f.ascq = 0x01;
        // One INQUIRY uses the fault up, so the second turn of the loop arms its own.
        drive->addFault(f);
        std::uint8_t buf[36];
        ASSERT_EQ(run("sr0", request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), r),
                  kPlatformOK);
        EXPECT_EQ(r.taskStatus, kTaskCheckCondition);
        EXPECT_EQ(r.senseKey(), 4);
        EXPECT_EQ(r.asc(), 0x44);
        EXPECT_EQ(r.ascq(), 0x01);
    }
}

TEST_F(LinuxBackendMock, TransportFailuresAreNeverSuccess) {
    addWriter("sr0", dataCD());
    struct Case {
        const char* what;
        // The fields are, in order, the errno of the ioctl, the host status, the driver status and
        // the number of bytes left unmoved.
        MockKernel::Fault fault;
        PlatformStatus expected;
    };
    const Case cases[] = {
        {"ioctl fails", {EIO, 0, 0, -1}, kPlatformIPCError},
        {"no memory for the request", {ENOMEM, 0, 0, -1}, kPlatformNoMemory},
        {"host status: timed out on the bus", {0, tvx::test::kDidTimeOut, 0, -1}, kPlatformIPCError},
        {"driver status: timed out", {0, 0, tvx::test::kDriverTimeout, -1}, kPlatformIPCError},
        // A drive unplugged: the driver has let go of it, or the command met it gone.
        {"device gone (ENODEV)", {ENODEV, 0, 0, -1}, kPlatformNoDevice},
        {"device gone (ENXIO)", {ENXIO, 0, 0, -1}, kPlatformNoDevice},
        {"host status: not connected", {0, tvx::test::kDidNoConnect, 0, -1}, kPlatformNoDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t buf[36] = {};
        // This applies to the next command alone, which is why it is set again before the
        // asynchronous one.
        kernel->failNext("sr0", c.fault);
        ScsiResult r;
        EXPECT_EQ(run("sr0", request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), r),
                  c.expected);

        // The same failure on the asynchronous path arrives as the result's transport status.
        auto ti = taskInterface("sr0");
        ASSERT_EQ(ti->obtainExclusiveAccess(), kPlatformOK);
        kernel->failNext("sr0", c.fault);
        std::optional<ScsiResult> done;
        // Handing the command over succeeds even though the command will fail; the failure comes
        // with the completion. The task is a temporary that ends with this statement, and its
        // completion still has to arrive.
        ASSERT_EQ(ti->createTask()->executeAsync(
                      request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), RunLoop::current(),
                      [&](const ScsiResult& res) { done = res; }),
                  kPlatformOK);
        // The completion is delivered on this loop, so the test has to turn it. The limit of 5000
        // turns makes a lost completion fail at the ASSERT instead of hanging.
        for (int i = 0; i < 5000 && !done; ++i) RunLoop::current().runOnce(std::chrono::milliseconds(1));
        ASSERT_TRUE(done);
        EXPECT_EQ(done->transport, c.expected);
        // Access has to be given up here, or run would be refused it in the next case.
        ti->releaseExclusiveAccess();
    }
    // The drive is fine afterwards.
    ScsiResult r;
    std::uint8_t buf[36] = {};
    EXPECT_EQ(run("sr0", request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), r),
              kPlatformOK);
    EXPECT_EQ(r.transport, kPlatformOK);
}

// The simulated drive's own mishaps through the kernel: a command lost on the way comes back with a
// host status and nothing moved, a drive gone fails every later ioctl with ENODEV; never GOOD with no
// data (cdrskin said "burning done" on a drive that had vanished).
TEST_F(LinuxBackendMock, DriveFaultsArriveAsTheKernelReportsThem) {
    auto drive = addWriter("sr0", dataCD());
    std::uint8_t buf[36] = {};
    ScsiResult r;
    DriveFault lost;
    lost.kind = DriveFault::Kind::Transport;
    lost.opcode = 0x12;
    drive->addFault(lost);
    // Nothing answered, so the command must not look like a good one that moved no data.
    EXPECT_EQ(run("sr0", request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), r),
              kPlatformIPCError);
    // The same command again gets through, which shows that the lost one did no lasting harm to
    // the drive.
    ASSERT_EQ(run("sr0", request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), r),
              kPlatformOK);
    EXPECT_EQ(r.transferred, 36u);
    DriveFault gone;
    // Set off by the TEST UNIT READY below. The INQUIRY after it has no fault of its own and still
    // fails, as the drive stays gone.
    gone.kind = DriveFault::Kind::Vanish;
    gone.opcode = 0x00;
    drive->addFault(gone);
    EXPECT_EQ(run("sr0", request({0x00, 0, 0, 0, 0, 0}, DataDirection::None, nullptr, 0), r),
              kPlatformNoDevice);
    EXPECT_EQ(run("sr0", request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), r),
              kPlatformNoDevice);
}

// Holds the drive's answer to INQUIRY until let go, so a command stays in flight while the test
// ends what waits for it.
struct HeldInquiry {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool letGo = false;

    void install(ScriptedTarget& target) {
        target.setResponder([this](const ScsiRequest& q) -> std::optional<ScriptedTarget::Answer> {
            // Other commands pass straight on to the target's usual answer, so opening the drive
            // is not held up.
            if (q.cdb[0] != 0x12) return std::nullopt;
            std::unique_lock<std::mutex> l(mutex);
            arrived = true;
            changed.notify_all();
            // Waiting gives the mutex up, so waitArrived and release can take it meanwhile. The
            // null answer afterwards lets the target reply to the INQUIRY as usual.
            changed.wait(l, [this] { return letGo; });
            return std::nullopt;
        });
    }
    // False after a minute without an INQUIRY. One that came before the call is seen at once,
    // because arrived stays set.
    bool waitArrived() {
        std::unique_lock<std::mutex> l(mutex);
        return changed.wait_for(l, std::chrono::minutes(1), [this] { return arrived; });
    }
    // The flag is not set back, so later INQUIRYs are not held and a second call does no harm.
    void release() {
        std::lock_guard<std::mutex> g(mutex);
        letGo = true;
        changed.notify_all();
    }
    // A test that leaves early through an ASSERT would otherwise keep the drive's answer waiting
    // for good.
    ~HeldInquiry() { release(); }
};

TEST_F(LinuxBackendMock, ACommandThatOutlivesItsRunLoopDropsItsCompletion) {
    auto target = std::make_shared<ScriptedTarget>();
    HeldInquiry held;
    held.install(*target);
    MockKernel::DriveSpec spec;
    spec.target = target;
    paths["sr0"] = kernel->addDrive(spec, false);
    auto ti = taskInterface("sr0");
    ASSERT_EQ(ti->obtainExclusiveAccess(), kPlatformOK);

    // The completion's captures are destroyed wherever the completion is dropped: that is the
    // event the test waits for.
    struct Token {
        std::promise<void> gone;
        ~Token() { gone.set_value(); }
    };
    // Shared by the test and the completion. The future is taken first, as the test gives its own
    // share up before the wait.
    auto token = std::make_shared<Token>();
    std::future<void> gone = token->gone.get_future();
    bool called = false;
    std::uint8_t buf[36] = {};
    // A loop of the test's own, since it has to be destroyed in the middle of the command.
    auto loop = std::make_unique<RunLoop>();
    ASSERT_EQ(
        ti->createTask()->executeAsync(request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36),
                                       *loop, [token, &called](const ScsiResult&) { called = true; }),
        kPlatformOK);
    // From here the completion holds the last share, so gone becomes ready when the last copy of
    // the completion is destroyed, whether it was called or not.
    token.reset();
    // Without this wait the loop could end before the command had reached the drive, and the test
    // would no longer cover a command in flight.
    ASSERT_TRUE(held.waitArrived());
    loop.reset();  // the loop (and the task) end while the command is in flight
    held.release();
    // Also keeps buf and called alive until the command is done with them, and makes it sound to
    // read both below.
    ASSERT_EQ(gone.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_FALSE(called);
    // The low five bits are the device type, 5 for a CD or DVD drive. The buffer began as zeros,
    // so the 5 must have come from the drive.
    EXPECT_EQ(buf[0] & 0x1F, 0x05) << "the command itself ran to its end";
    ti->releaseExclusiveAccess();
}

TEST_F(LinuxBackendMock, AShortTransferReportsWhatMoved) {
    addWriter("sr0", dataCD());
    // Ten bytes are left unmoved, so of the 36 asked for 26 are reported. The status stays GOOD,
    // and a caller learns of the shortfall from transferred alone.
    kernel->failNext("sr0", {0, 0, 0, 10});
    std::uint8_t buf[36] = {};
    ScsiResult r;
    ASSERT_EQ(run("sr0", request({0x12, 0, 0, 0, 36, 0}, DataDirection::FromDevice, buf, 36), r),
              kPlatformOK);
    EXPECT_EQ(r.taskStatus, kTaskGood);
    EXPECT_EQ(r.transferred, 26u);
}

TEST_F(LinuxBackendMock, TheTrayOpensAndClosesThroughTheCdromIoctls) {
    RecordingSink sink;
    ASSERT_EQ(backend->start(RunLoop::current(), sink), kPlatformOK);
    auto drive = addWriter("sr0", dataCD());
    ASSERT_EQ(backend->presentDrives().size(), 1u);  // drives present at start are listed, not announced
    auto di = backend->openDriveInterface(paths["sr0"]);
    // Starts as the opposite of the expected answer, so a call that wrote nothing would be caught.
    // The second question likewise starts from false and expects true.
    bool open = true;
    ASSERT_EQ(di->getTrayState(open), kPlatformOK);
    EXPECT_FALSE(open);
    ASSERT_EQ(di->setTrayState(true), kPlatformOK);
    EXPECT_TRUE(drive->trayOpen());
    ASSERT_EQ(di->getTrayState(open), kPlatformOK);
    EXPECT_TRUE(open);
    pump();
    // Opening the tray with a disc inside counts as one medium event, after which mediumOf finds
    // nothing until the tray is closed again.
    EXPECT_EQ(sink.events, std::vector<std::string>{"medium " + paths["sr0"] + "/medium"});
    EXPECT_FALSE(backend->mediumOf(paths["sr0"]));
    ASSERT_EQ(di->setTrayState(false), kPlatformOK);
    EXPECT_FALSE(drive->trayOpen());
    pump();
    EXPECT_TRUE(backend->mediumOf(paths["sr0"]));
    // The list is exact: two questions, one eject, one close. Setting the tray therefore sends its
    // ioctl without asking for the state first.
    EXPECT_EQ(kernel->cdromIoctls("sr0"), (std::vector<unsigned long>{CDROM_DRIVE_STATUS, CDROMEJECT,
                                                                      CDROM_DRIVE_STATUS, CDROMCLOSETRAY}));
}

TEST_F(LinuxBackendMock, UnmountAndMountRequestsRunUdisksctlWithTheirExactArguments) {
    tvx::test::UdisksctlStandIn udisksctl;
    // The request takes the bare device name; the command line gets it as /dev/sr0.
    EXPECT_EQ(backend->requestUnmount("sr0"), kPlatformOK);
    auto runs = udisksctl.runs(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"unmount", "--no-user-interaction", "-b", "/dev/sr0"}));
    EXPECT_EQ(backend->requestMount("sr1"), kPlatformOK);
    runs = udisksctl.runs(2);
    ASSERT_EQ(runs.size(), 2u);
    const std::vector<std::string> mount{"mount", "--no-user-interaction", "-b", "/dev/sr1"};
    // Either place is accepted, so the check does not depend on the order in which the two runs
    // were recorded.
    EXPECT_TRUE(runs[0] == mount || runs[1] == mount);
}

TEST_F(LinuxBackendMock, TheMountTableIsTheProcessesOwn) {
    // In the table itself the space is written as \040, octal for 32, and the mount point has to
    // come back with a real space. The proc line shows that the table is not narrowed to optical
    // drives.
    kernel->setMounts("/dev/sr0 /media/me/MY\\040DISC iso9660 ro 0 0\nproc /proc proc rw 0 0\n");
    const auto m = backend->mountTable();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].source, "/dev/sr0");
    EXPECT_EQ(m[0].mountPoint, "/media/me/MY DISC");
}

}  // namespace

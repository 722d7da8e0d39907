// The drive list's cached disc state over simulated drives, on a fake clock and this thread's run
// loop: what an examination stores and posts, busy drives, and examinations that overlap with
// each other and with changes of the table (a gated disc query holds one on a worker thread).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/SizeTexts.h"
#include "engine/burn/queries/DiscQueries.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/simdrive/Fixtures.h"
#include "tests/support/SimDeviceLayer.h"

using namespace tvx::simdrive;

namespace {

class DiscStateCacheTest : public ::testing::Test, protected tvx::test::SimDeviceLayer {
  protected:
    DiscStateCacheTest() : center(tvx::RunLoop::current()) {}

    // A further writer on the registry.
    DC_DeviceRef plug(const std::string& name, std::optional<SimMedium> medium) {
        auto d = std::make_shared<SimMmcDrive>(SimDriveSpec{}, fake);
        if (medium) d->insertMedium(*medium, false);
        drives[name] = d;
        tvx::device::SimDriveConfig c;
        c.deviceName = name;
        c.target = d;
        paths[name] = backend->plugDrive(c);
        tvx::RunLoop::current().pumpUntilIdle();
        return tvx::test::listedRefOf(paths[name]);
    }

    // The manager over the drives plugged so far, counting its "TVX_DriveInfoUpdated" posts.
    void makeManager(DeviceListManager::DiscQuery query = {}) {
        DeviceListManager::Options o;
        o.center = &center;
        o.discQuery = std::move(query);
        manager = std::make_unique<DeviceListManager>(o);
        center.addObserver(kDriveInfoUpdatedNotification, manager.get(), [this](const tvx::Notification&) {
            ++posts;
            onMain = onMain && center.onMainThread();
        });
    }
    int pumpedPosts() {
        tvx::RunLoop::current().pumpUntilIdle();
        const int n = posts;
        posts = 0;
        return n;
    }

    tvx::NotificationCenter center;
    std::map<std::string, std::shared_ptr<SimMmcDrive>> drives;
    std::map<std::string, std::string> paths;
    std::unique_ptr<DeviceListManager> manager;
    int posts = 0;
    bool onMain = true;
};

// A described disc with these track types (0 audio, 8 data).
struct Record {
    std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> info{nullptr, &std::free};
};
Record record(std::uint8_t isDVD, std::uint8_t kind, std::uint8_t status, std::uint8_t discType,
              std::vector<std::uint16_t> types) {
    Record r;
    r.info.reset(GDT_NewDiscInfo(std::uint32_t(types.size())));
    r.info->isDVD = isDVD;
    r.info->dvdKind = kind;
    r.info->discStatus = status;
    r.info->discType = discType;
    r.info->tracks = std::uint16_t(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) r.info->track[i].trackType = types[i];
    return r;
}

}  // namespace

TEST(DiscTypeEnum, ClassificationOfDescribedDiscs) {
    struct Case {
        const char* name;
        Record r;
        DiscTypeEnum expected;
    };
    std::vector<Case> cases;
    cases.push_back({"data only", record(0, 0, 1, 0x00, {8, 8}), kDiscData});
    cases.push_back({"audio only", record(0, 0, 1, 0x00, {0, 0}), kDiscAudio});
    cases.push_back({"data, then audio", record(0, 0, 1, 0x00, {8, 0, 0}), kDiscMixedMode});
    cases.push_back({"audio, data in a second session", record(0, 0, 2, 0x20, {0, 0, 8}), kDiscCDExtra});
    cases.push_back({"CD-I", record(0, 0, 1, 0x10, {9}), kDiscCDI});
    cases.push_back({"blank CD", record(0, 0, 0, 0xFF, {}), kDiscBlankCD});
    cases.push_back({"disc type 0xFF", record(0, 0, 1, 0xFF, {0}), kDiscUnknownCD});
    cases.push_back({"disc type 0x30", record(0, 0, 1, 0x30, {8}), kDiscUnknownCD});
    cases.push_back({"blank DVD", record(1, 2, 0, 0, {}), kDiscBlankDVD});
    cases.push_back({"DVD-ROM", record(1, 1, 1, 0, {8}), kDiscDVDROM});
    cases.push_back({"DVD-RW", record(1, 3, 2, 0, {8}), kDiscDVDRW});
    cases.push_back({"DVD+RW", record(1, 5, 1, 0, {8}), kDiscDVDPlusRW});
    cases.push_back({"DVD of kind 0", record(1, 0, 1, 0, {8}), kDiscUnknownDVD});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discTypeEnumOf(*c.r.info), c.expected);
    }
    EXPECT_STREQ(discTypeEnumKey(kDiscCDExtra), "CD Extra Disc");
    EXPECT_STREQ(discTypeEnumKey(kDiscBlankDVD), "Blank DVD");
    EXPECT_STREQ(discTypeEnumKey(kDiscNothingCached), "");
}

TEST_F(DiscStateCacheTest, ExaminationsStoreTheDiscAndPostOnlyChanges) {
    const DC_DeviceRef cdr = plug("sr1", blankCDR());
    const DC_DeviceRef dvd = plug("sr2", blankDVDR());
    const DC_DeviceRef audio = plug("sr3", fixtures::pressedAudioCD({600, 700}));
    makeManager();

    manager->checkDiskStatusProgress(cdr);
    EXPECT_EQ(pumpedPosts(), 1);
    const DiscInDriveInfo blank = manager->getDiscInfo(cdr);
    EXPECT_EQ(blank.discTypeEnum, kDiscBlankCD);
    EXPECT_EQ(blank.discStatus, 0);
    EXPECT_EQ(blank.trayStatus, 0);
    GDT_DiscInfo* direct = nullptr;
    ASSERT_EQ(GDT_GetDiscInfo(cdr, &direct, nullptr), 0);
    EXPECT_EQ(blank.freeBlocks, direct->freeBlocks);
    std::free(direct);
    manager->checkDiskStatusProgress(cdr);
    EXPECT_EQ(pumpedPosts(), 0);  // nothing changed: the chain ends

    manager->checkDiskStatusProgress(dvd);
    EXPECT_EQ(pumpedPosts(), 1);
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(dvd), kDiscBlankDVD);
    EXPECT_EQ(manager->DDI_getFreeSpace(dvd), 4'707'319'808u);  // 2,298,496 blocks: more than 32 bits

    // The every-entry pass: one post however many entries changed.
    manager->checkDiskStatusProgress(kDC_NoDevice);
    EXPECT_EQ(pumpedPosts(), 1);  // the audio CD is new
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(dvd), kDiscBlankDVD);
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(audio), kDiscAudio);
    EXPECT_EQ(manager->DDI_getDiscStatus(audio), 1);
    EXPECT_EQ(manager->DDI_getUsedSpace(audio), std::uint64_t(manager->getDiscInfo(audio).usedBlocks) * 2048);
    // Its size as the windows show it counts its audio blocks whole, as Disc Information does.
    EXPECT_EQ(manager->DDI_getUsedSpaceText(audio),
              bytesToString(std::uint64_t(manager->getDiscInfo(audio).usedBlocks) * 2352, " "));
    EXPECT_EQ(manager->DDI_getFreeSpaceText(dvd), bytesToString(4'707'319'808u, " "));
    EXPECT_TRUE(onMain);

    // The tray opens: no disc information, one post, then none.
    drives["sr3"]->setTray(true);
    manager->checkDiskStatusProgress(audio);
    EXPECT_EQ(pumpedPosts(), 1);
    const DiscInDriveInfo open = manager->getDiscInfo(audio);
    EXPECT_EQ(open.trayStatus, 1);
    EXPECT_EQ(open.discTypeEnum, kDiscNone);
    EXPECT_EQ(open.usedBlocks, 0u);
    manager->checkDiskStatusProgress(audio);
    EXPECT_EQ(pumpedPosts(), 0);

    // Unknown references: zero, and nothing changes.
    manager->checkDiskStatusProgress(9999);
    EXPECT_EQ(pumpedPosts(), 0);
    EXPECT_EQ(manager->getDiscInfo(9999), DiscInDriveInfo{});
    EXPECT_EQ(manager->DDI_getFreeSpace(9999), 0u);
}

TEST_F(DiscStateCacheTest, AnEmptyDriveBeforeADiscDriveInOnePass) {
    const DC_DeviceRef empty = plug("sr1", std::nullopt);
    const DC_DeviceRef full = plug("sr2", fixtures::closedDataCD(std::vector<std::uint8_t>(20 * 2048, 1)));
    makeManager();
    manager->checkDiskStatusProgress(kDC_NoDevice);
    EXPECT_EQ(pumpedPosts(), 1);
    EXPECT_EQ(manager->DDI_getTrayStatus(empty), 1);
    EXPECT_EQ(manager->DDI_getTrayStatus(full), 0);
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(full), kDiscData);
    // The pseudo-drives are never examined in the pass.
    EXPECT_EQ(manager->DDI_getTrayStatus(kDC_ImageDeviceRef), 0);
}

TEST_F(DiscStateCacheTest, ABusyDriveIsClearedWithoutACommand) {
    const DC_DeviceRef ref = plug("sr1", fixtures::pressedAudioCD({600}));
    makeManager();
    manager->checkDiskStatusProgress(ref);
    EXPECT_EQ(pumpedPosts(), 1);
    manager->updateStatus(ref, kDriveBurning);
    backend->clearCommandLog();
    for (DC_DeviceRef r : {ref, kDC_NoDevice}) {
        manager->checkDiskStatusProgress(r);
        EXPECT_TRUE(backend->commandLog().empty());
        EXPECT_EQ(pumpedPosts(), 0);
        const DiscInDriveInfo d = manager->getDiscInfo(ref);
        EXPECT_EQ(d.discTypeEnum, kDiscAudio);  // kept
        EXPECT_EQ(d.discStatus, 0);
        EXPECT_EQ(d.usedBlocks, 0u);
        EXPECT_EQ(d.rewritable, 0);
    }
}

// Another program blanks the CD-RW (BLANK with Immed, then NOT READY 04/07 until it ends): the
// drive shows as busy, its disc unknown, never "No Disc"; once the blanking ends the next
// examination finds the blank disc and the drive ready.
TEST_F(DiscStateCacheTest, ADriveAnotherProgramBlanksIsBusyNotEmpty) {
    const DC_DeviceRef ref = plug("sr1", fixtures::writtenCDRW(std::vector<std::uint8_t>(300 * 2048)));
    makeManager();
    manager->checkDiskStatusProgress(ref);
    EXPECT_EQ(manager->getDiscInfo(ref).discTypeEnum, kDiscData);
    tvx::device::ScsiRequest blank;
    blank.cdb = {0xA1, 0x11};  // minimal blanking, Immed
    blank.cdbLength = 12;
    ASSERT_EQ(drives["sr1"]->execute(blank).taskStatus, tvx::device::kTaskGood);
    pumpedPosts();

    manager->checkDiskStatusProgress(ref);
    EXPECT_EQ(pumpedPosts(), 1);
    EXPECT_EQ(manager->statusOfDevice(ref), kDriveBusy);
    EXPECT_STREQ(deviceStatusKey(manager->statusOfDevice(ref)), "Drive Busy");
    DiscInDriveInfo d = manager->getDiscInfo(ref);
    EXPECT_EQ(d.busyElsewhere, 1);
    EXPECT_EQ(d.trayStatus, 0);
    // Still examined while busy elsewhere (our own work is not), and ready again afterwards.
    fake.advance(std::chrono::minutes(2));
    manager->checkDiskStatusProgress(ref);
    EXPECT_EQ(manager->statusOfDevice(ref), kDriveReady);
    d = manager->getDiscInfo(ref);
    EXPECT_EQ(d.busyElsewhere, 0);
    EXPECT_EQ(d.discTypeEnum, kDiscBlankCD);
}

// Another program holds the drive and lets no question through: the examination asks and is told
// at once, with nothing unmounted and no wait, and shows the drive busy, its disc unknown, never
// "No Disc"; once the hold ends the next examination finds the blank disc and the drive ready.
TEST_F(DiscStateCacheTest, ADriveAnotherProgramHoldsIsBusyAtOnceNotEmpty) {
    const DC_DeviceRef ref = plug("sr1", blankCDR());
    backend->addMount("/dev/sr1", "/media/user/DISC");
    makeManager();
    manager->checkDiskStatusProgress(ref);
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(ref), kDiscBlankCD);
    pumpedPosts();
    backend->holdByOtherProcess(paths["sr1"], std::chrono::minutes(5));
    const tvx::Nanos before = fake.monotonicNow();
    manager->checkDiskStatusProgress(ref);
    EXPECT_EQ(fake.monotonicNow(), before);
    EXPECT_TRUE(backend->unmountRequests().empty());
    EXPECT_EQ(pumpedPosts(), 1);
    EXPECT_EQ(manager->statusOfDevice(ref), kDriveBusy);
    const DiscInDriveInfo d = manager->getDiscInfo(ref);
    EXPECT_EQ(d.busyElsewhere, 1);
    EXPECT_EQ(d.trayStatus, 0);  // not "No Disc"
    fake.advance(std::chrono::minutes(6));
    manager->checkDiskStatusProgress(ref);
    EXPECT_EQ(manager->statusOfDevice(ref), kDriveReady);
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(ref), kDiscBlankCD);
    EXPECT_TRUE(backend->unmountRequests().empty());
}

namespace {

// A disc query that answers, then waits for the test before handing the answer back (the first
// `gated` calls only).
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<int> gated{1};
    DeviceListManager::DiscQuery query() {
        return [this](DC_DeviceRef ref, GDT_DiscInfo** out) {
            const tvx::Status s = GDT_GetDiscInfo(ref, out, nullptr);
            if (gated.fetch_sub(1) > 0) {
                entered.set_value();
                release.get_future().wait();
            }
            return s;
        };
    }
};

}  // namespace

TEST_F(DiscStateCacheTest, AHeldExaminationBlocksNoOneAndItsDriveMayGo) {
    const DC_DeviceRef ref = plug("sr1", blankCDR());
    Gate gate;
    makeManager(gate.query());
    std::thread worker([&] { manager->checkDiskStatusProgress(ref); });
    gate.entered.get_future().wait();
    // The lock is free while the query runs.
    EXPECT_EQ(manager->numberOfAllDrives(), 3);  // sr1 and the two image drives
    manager->updateStatus(ref, kDriveBusy);
    EXPECT_EQ(manager->statusOfDevice(ref), kDriveBusy);
    manager->updateStatus(ref, kDriveReady);
    // The drive goes away; the held answer is for no entry.
    backend->unplugDrive(paths["sr1"]);
    tvx::RunLoop::current().pumpUntilIdle();
    manager->updateDeviceList();
    gate.release.set_value();
    worker.join();
    EXPECT_EQ(pumpedPosts(), 0);
    EXPECT_EQ(manager->getIndexOfDeviceByRef(ref), -1);
}

TEST_F(DiscStateCacheTest, AnOlderAnswerNeverOverwritesANewerOne) {
    const DC_DeviceRef ref = plug("sr1", blankCDR());
    Gate gate;
    makeManager(gate.query());
    std::thread worker([&] { manager->checkDiskStatusProgress(ref); });  // sees the blank disc
    gate.entered.get_future().wait();
    drives["sr1"]->removeMedium();
    manager->checkDiskStatusProgress(ref);  // newer: no disc
    EXPECT_EQ(manager->DDI_getTrayStatus(ref), 1);
    gate.release.set_value();
    worker.join();
    EXPECT_EQ(manager->DDI_getTrayStatus(ref), 1);
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(ref), kDiscNone);
    EXPECT_EQ(pumpedPosts(), 1);
}

TEST_F(DiscStateCacheTest, AWorkersPostReachesTheMainThreadOnlyAfterAPump) {
    const DC_DeviceRef ref = plug("sr1", blankDVDR());
    makeManager();
    std::thread worker([&] { manager->checkDiskStatusProgress(ref); });
    worker.join();
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(manager->DDI_getDiscTypeEnum(ref), kDiscBlankDVD);
    EXPECT_EQ(pumpedPosts(), 1);
    EXPECT_TRUE(onMain);
}

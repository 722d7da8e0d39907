// The drive list over the device layer and simulated drives coming and going, kept up to date from
// the device layer's list callback as the application's glue keeps it.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "GUI/DataModels/DeviceListManager.h"
#include "engine/device/DeviceConnection.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/GUI/DataModels/DriveListFixture.h"
#include "tests/support/DeviceRefs.h"

using namespace tvx::test;

namespace {

struct DriveListHotPlug : DriveListFixture {
    tvx::FakeClock fake;
    tvx::ScopedClock scope{fake};
    std::shared_ptr<tvx::device::SimBackend> backend = std::make_shared<tvx::device::SimBackend>(fake);
    std::unique_ptr<DeviceListManager> list;
    std::vector<std::thread::id> postedOn;

    static void listChanged(void* self) {
        auto* t = static_cast<DriveListHotPlug*>(self);
        // The glue: the first report creates the list, later ones rebuild it.
        if (!t->list)
            t->list = t->makeOverDeviceLayer();
        else
            t->list->updateDeviceList();
    }

    std::unique_ptr<DeviceListManager> makeOverDeviceLayer() {
        DeviceListManager::Options o;
        o.center = &center;
        o.database = where;
        return std::make_unique<DeviceListManager>(std::move(o));
    }

    DriveListHotPlug() {
        DC_SetBackend(backend);
        DC_Init(nullptr);
        DC_InstallListUpdateCallback(&DriveListHotPlug::listChanged, this);
        center.addObserver(kDeviceListUpdatedNotification, nullptr, [this](const tvx::Notification&) {
            postedOn.push_back(std::this_thread::get_id());
        });
    }
    ~DriveListHotPlug() override {
        DC_RemoveListUpdateCallback(&DriveListHotPlug::listChanged);
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        DC_SetBackend(nullptr);
    }

    std::string plug(const char* device, const char* vendor, const char* product) {
        tvx::device::SimDriveConfig c;
        c.deviceName = device;
        c.properties.vendor = vendor;
        c.properties.product = product;
        c.properties.revision = "1.00";
        c.properties.interconnect = "USB";
        tvx::simdrive::SimDriveSpec spec;
        spec.vendor = vendor;
        spec.product = product;
        c.target = std::make_shared<tvx::simdrive::SimMmcDrive>(spec, fake);
        const std::string path = backend->plugDrive(c);
        tvx::RunLoop::current().pumpUntilIdle();
        loop.pumpUntilIdle();
        return path;
    }
    void unplug(const std::string& path) {
        backend->unplugDrive(path);
        tvx::RunLoop::current().pumpUntilIdle();
        loop.pumpUntilIdle();
    }
};

}  // namespace

TEST_F(DriveListHotPlug, AKeptDriveKeepsItsStateAndANewOneStartsFresh) {
    tvx::bdb::Record sony = makeRecord("SONY", "CD-RW  CRX140E");
    sony.cap.bBurnProof = 2;
    ship({sony});
    const DC_DeviceRef first = listedRefOf(plug("sr0", "SONY", "CD-RW  CRX140E"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->numberOfAllDrives(), 3);
    list->updateStatus(first, kDriveBurning);
    list->withEntry(first, [](DeviceItem& e) {
        e.discInfo.discTypeEnum = 7;
        e.discInfo.freeBlocks = 359847;
    });
    const int postsBefore = updates;

    const std::string secondPath = plug("sr1", "TVXSIM", "DVD-RW SIMWRITER");
    const DC_DeviceRef second = listedRefOf(secondPath);
    ASSERT_NE(second, kDC_NoDevice);
    EXPECT_EQ(updates - postsBefore, 1);
    ASSERT_EQ(postedOn.size(), std::size_t(updates));
    EXPECT_EQ(postedOn.back(), std::this_thread::get_id());
    EXPECT_EQ(list->numberOfAllDrives(), 4);
    EXPECT_EQ(list->statusOfDevice(first), kDriveBurning);
    EXPECT_EQ(list->entryAtIndex(0)->deviceCap.bBurnProof, 2);
    EXPECT_EQ(list->entryAtIndex(0)->discInfo.freeBlocks, 359847u);
    EXPECT_EQ(list->entryAtIndex(0)->discInfo.discTypeEnum, 7u);
    EXPECT_EQ(list->statusOfDevice(second), kDriveReady);
    EXPECT_EQ(list->entryAtIndex(1)->discInfo, DiscInDriveInfo{});

    // Removed and plugged again: a new reference, status 0 and a fresh lookup in the database.
    list->updateStatus(second, kDriveBusy);
    unplug(secondPath);
    EXPECT_EQ(list->getIndexOfDeviceByRef(second), -1);
    tvx::bdb::Record sim = makeRecord("TVXSIM", "DVD-RW SIMWRITER");
    sim.cap.bSAO = 0;
    ship({sony, sim});
    const DC_DeviceRef again = listedRefOf(plug("sr1", "TVXSIM", "DVD-RW SIMWRITER"));
    ASSERT_NE(again, second);
    const int index = list->getIndexOfDeviceByRef(again);
    ASSERT_EQ(index, 1);
    EXPECT_EQ(list->statusOfDevice(again), kDriveReady);
    EXPECT_FALSE(list->driveSupportSAO(index));
    EXPECT_EQ(list->statusOfDevice(first), kDriveBurning);
}

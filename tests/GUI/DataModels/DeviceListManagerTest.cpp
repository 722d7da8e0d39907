#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "GUI/DataModels/DeviceListManager.h"
#include "tests/GUI/DataModels/DriveListFixture.h"

using namespace tvx::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr DC_DeviceRef kImage = kDC_ImageDeviceRef;

struct DriveList : DriveListFixture {};

}  // namespace

TEST_F(DriveList, CountsAndDestinationMenusOfSmallMachines) {
    struct Case {
        const char* what;
        std::vector<DC_Device> drives;
        int all;
        int supported;
        std::vector<DC_DeviceRef> writerRefs;  // getWriterRefByIndex(-1), (0), (1), ...
    } cases[] = {
        {"one authoring drive", {makeDevice(4, 2, "TVXSIM", "DVD-RW SIMWRITER")}, 3, 2, {0, 4, kImage, 0}},
        {"a lone reader-only drive", {makeDevice(4, 1, "READER", "CD-ROM")}, 3, 1, {0, kImage, 0}},
        {"no drive", {}, 2, 1, {0, kImage, 0}},
        {"reader between writers",
         {makeDevice(1, 2, "A", "W1"), makeDevice(2, 1, "B", "R"), makeDevice(3, 2, "C", "W2")},
         5,
         3,
         {0, 1, 3, kImage, 0}},
    };
    for (const auto& c : cases) {
        drives = c.drives;
        auto list = make();
        EXPECT_EQ(list->numberOfAllDrives(), c.all) << c.what;
        EXPECT_EQ(list->numberOfSupportedDrives(), c.supported) << c.what;
        std::vector<DC_DeviceRef> refs;
        for (int n = -1; n < int(c.writerRefs.size()) - 1; ++n) refs.push_back(list->getWriterRefByIndex(n));
        EXPECT_EQ(refs, c.writerRefs) << c.what;
        EXPECT_EQ(list->indexOfCDImageReader(), c.all - 2) << c.what;
        EXPECT_EQ(list->indexOfCDImageWriter(), c.all - 1) << c.what;
    }
}

TEST_F(DriveList, TheImagePseudoDriveIsFoundAsTheImageReader) {
    drives = {makeDevice(7, 2, "TVXSIM", "DVD-RW SIMWRITER")};
    auto list = make();
    const int n = list->numberOfAllDrives();
    EXPECT_EQ(list->getIndexOfDeviceByRef(kImage), n - 2);
    EXPECT_EQ(list->getIndexOfDeviceByRef(8), -1);
    EXPECT_EQ(list->getIndexOfDeviceByRef(0), -1);
    EXPECT_TRUE(list->isCDImageWriter(n - 1));
    EXPECT_FALSE(list->isCDImageReader(n - 1));
    EXPECT_TRUE(list->isCDImageReader(n - 2));
    EXPECT_FALSE(list->isCDImageWriter(0));
    EXPECT_FALSE(list->OEM_anyDrivesInUse());

    list->updateStatus(8, kDriveBurning);  // unknown: nothing changes
    EXPECT_EQ(list->statusOfDevice(8), 0u);
    EXPECT_FALSE(list->OEM_anyDrivesInUse());

    list->updateStatus(kImage, kDriveBurning);
    EXPECT_EQ(list->statusOfDevice(kImage), 2u);
    EXPECT_EQ(list->entryAtIndex(n - 2)->status, kDriveBurning);
    EXPECT_EQ(list->entryAtIndex(n - 1)->status, kDriveReady);
    EXPECT_TRUE(list->OEM_anyDrivesInUse());
    list->updateStatus(kImage, kDriveReady);
    list->updateStatus(7, kDriveErasing);
    EXPECT_TRUE(list->OEM_anyDrivesInUse());
    EXPECT_STREQ(deviceStatusKey(list->statusOfDevice(7)), "Drive Erasing");
}

TEST_F(DriveList, RebuildKeepsDrivesThatStayAndShiftsTheRest) {
    drives = {makeDevice(1, 2, "A", "ONE"), makeDevice(2, 2, "B", "TWO"), makeDevice(3, 1, "C", "THREE")};
    auto list = make();
    list->updateStatus(3, kDriveBusy);
    list->withEntry(3, [](DeviceItem& e) { e.discInfo.freeBlocks = 99; });
    EXPECT_EQ(updates, 0);  // building posts nothing

    drives.erase(drives.begin() + 1);
    ASSERT_TRUE(list->updateDeviceList());
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(list->numberOfAllDrives(), 4);
    EXPECT_EQ(list->numberOfSupportedDrives(), 2);
    EXPECT_EQ(list->getIndexOfDeviceByRef(2), -1);
    EXPECT_EQ(list->getIndexOfDeviceByRef(3), 1);
    EXPECT_EQ(list->modelOfDriveByIndex(1), "THREE");
    EXPECT_EQ(list->statusOfDevice(3), kDriveBusy);
    EXPECT_EQ(list->entryAtIndex(1)->discInfo.freeBlocks, 99u);
    EXPECT_EQ(list->titleOfDriveByIndex(1, false), "2. C THREE");
}

TEST_F(DriveList, AFailingDeviceLayerLeavesThePseudoDrives) {
    drives = {makeDevice(1, 2, "A", "ONE")};
    sourceFails = true;
    auto list = make();
    EXPECT_EQ(list->numberOfAllDrives(), 2);
    EXPECT_EQ(list->numberOfSupportedDrives(), 1);

    sourceFails = false;
    ASSERT_TRUE(list->updateDeviceList());
    EXPECT_EQ(list->numberOfAllDrives(), 3);
    sourceFails = true;
    ASSERT_TRUE(list->updateDeviceList());
    EXPECT_EQ(list->numberOfAllDrives(), 2);
    EXPECT_EQ(list->getIndexOfDeviceByRef(1), -1);
}

TEST_F(DriveList, MatchingASavedDrive) {
    drives = {makeDevice(1, 2, "SONY", "CD-RW  CRX140E", "1.0n"),
              makeDevice(2, 2, "TVXSIM", "DVD-RW SIMWRITER")};
    auto list = make();
    EXPECT_EQ(list->indexOfDriveByMatch("SONY", nullptr, "1.0n", false), 2);  // the writer's 3, minus 1
    EXPECT_EQ(list->indexOfDriveByMatch(nullptr, nullptr, nullptr, true), 2);
    EXPECT_EQ(list->indexOfDriveByMatch("TVXSIM", "DVD-RW SIMWRITER", "1.00", false), 1);
    EXPECT_EQ(list->indexOfDriveByMatch("SONY", "CD-RW  CRX140E", "1.0n", true), 0);
    EXPECT_EQ(list->indexOfDriveByMatch("SONY", "CD-RW CRX140E", "1.0n", false), 0);  // no match answers 0
    EXPECT_EQ(list->indexOfDriveByMatch("TVXSIM", "DVD-RW SIMWRITER", "1.00 and more", false), 0);
}

TEST_F(DriveList, TitlesAndOutOfRangeIndexes) {
    drives = {makeDevice(5, 2, "SONY", "CD-RW  CRX140E", "1.0n", "USB")};
    auto list = make([](const std::string& key) { return "<" + key + ">"; });
    EXPECT_EQ(list->titleOfDriveByIndex(0, true), "1. SONY CD-RW  CRX140E @ USB");
    EXPECT_EQ(list->titleOfDriveByIndex(0, false), "1. SONY CD-RW  CRX140E");
    EXPECT_EQ(list->titleOfDrive(5, true), "1. SONY CD-RW  CRX140E @ USB");
    EXPECT_EQ(list->titleOfDrive(6, true), "");
    EXPECT_EQ(list->titleOfDrive(kImage, false), "2.  ");

    // Windows pass -1 for a reference that vanished; nothing may read outside the table.
    for (int index : {-1, list->numberOfAllDrives(), 1 << 30}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list->getDeviceRefByIndex(index), 0u);
        EXPECT_FALSE(list->isSupportedDrive(index));
        EXPECT_FALSE(list->isCDImageReader(index));
        EXPECT_FALSE(list->isCDImageWriter(index));
        EXPECT_EQ(list->titleOfDriveByIndex(index, true), "");
        EXPECT_EQ(list->vendorOfDriveByIndex(index), "");
        EXPECT_EQ(list->modelOfDriveByIndex(index), "");
        EXPECT_EQ(list->versionOfDriveByIndex(index), "");
        EXPECT_FALSE(list->driveSupportBurnProof(index));
        EXPECT_FALSE(list->driveSupportJustLink(index));
        EXPECT_FALSE(list->driveSupportSAO(index));
        EXPECT_EQ(list->driveCDRSpeed(index) | list->driveCDRWSpeed(index) | list->driveDVDRSpeed(index) |
                      list->driveDVDRWSpeed(index),
                  0u);
        EXPECT_EQ(list->driveCDRSpeedString(index), "N/A");
        EXPECT_EQ(list->driveDVDRWSpeedString(index), "N/A");
        EXPECT_EQ(list->driveInterface(index), "");
        EXPECT_EQ(list->driveFirmware(index), "");
        EXPECT_EQ(list->driveCacheSize(index), "<Not Available>");
        EXPECT_FALSE(list->entryAtIndex(index));
    }
}

// The database as the drive list reads it, over files generated here.
TEST_F(DriveList, DatabaseRecordsReachTheirDrives) {
    tvx::bdb::Record sony = makeRecord("SONY", "CD-RW  CRX140E");
    sony.cap.bSAO = 0;
    sony.cap.bBurnProof = 2;
    sony.cap.dwCDRSpeedFlag = 0x1F;
    sony.cap.dwRWSpeedFlag = 0x0F;
    sony.cap.dwDVDRSpeedFlag = 0;
    sony.cap.dwDVDRWSpeedFlag = 0x401;
    tvx::bdb::Record reader = makeRecord("READER", "CD-ROM");
    ship({sony, reader});
    drives = {makeDevice(1, 2, "SONY", "CD-RW  CRX140E"), makeDevice(2, 2, "SONY", "CD-RW CRX140E"),
              makeDevice(3, 1, "READER", "CD-ROM")};
    auto list = make();

    const DC_DeviceCap got = list->entryAtIndex(0)->deviceCap;
    EXPECT_EQ(got.bSAO, 0);
    EXPECT_EQ(got.bBurnProof, 2);
    EXPECT_EQ(got.dwCDRSpeedFlag, 0x1Fu);
    EXPECT_EQ(got.dwRWSpeedFlag, 0x0Fu);
    EXPECT_EQ(got.dwDVDRSpeedFlag, 0u);
    EXPECT_EQ(got.dwDVDRWSpeedFlag, 0x401u);
    // One blank in the model: no match, the defaults stay.
    EXPECT_TRUE(list->entryAtIndex(1)->deviceCap == kDefaultDeviceCap);
    // A reader-only drive with a record is supported and counted from the start.
    EXPECT_TRUE(list->isSupportedDrive(2));
    EXPECT_EQ(list->numberOfSupportedDrives(), 4);
    EXPECT_EQ(list->getWriterRefByIndex(2), 3u);
    // The pseudo-drives never take a record.
    EXPECT_EQ(list->entryAtIndex(3)->deviceCap.bSAO, 0);
    EXPECT_FALSE(list->isSupportedDrive(3));
}

TEST_F(DriveList, MultiByteFieldsReadLittleEndian) {
    Bytes file = tvx::bdb::encodeDatabase(1, std::vector<tvx::bdb::Record>{makeRecord("V", "M")});
    auto put = [&](std::size_t at, Bytes b) { std::copy(b.begin(), b.end(), file.begin() + 140 + at); };
    put(91, {0xFF, 0x00, 0x00, 0x00});   // dwCDRSpeedFlag
    put(95, {0x00, 0x00, 0x00, 0x80});   // dwRWSpeedFlag
    put(109, {0x80, 0xFF, 0x00, 0x00});  // dwDVDRSpeedFlag
    put(121, {0x01, 0x00});              // wOverburn
    put(76, {0x34, 0x12});               // wDriveType
    shipBytes(file);
    drives = {makeDevice(1, 2, "V", "M")};
    auto list = make();
    EXPECT_EQ(list->driveCDRSpeed(0), 255u);
    EXPECT_EQ(list->driveCDRWSpeed(0), 0x80000000u);
    EXPECT_EQ(list->driveDVDRSpeed(0), 0xFF80u);
    EXPECT_EQ(list->entryAtIndex(0)->deviceCap.wOverburn, 1);
    EXPECT_EQ(list->entryAtIndex(0)->deviceCap.wDriveType, 0x1234);
    EXPECT_EQ(list->entryAtIndex(0)->deviceCap.signature, 0);
}

TEST_F(DriveList, TwoDrivesOfOneModelBothTakeTheLastMatchingRecord) {
    tvx::bdb::Record first = makeRecord("TVXSIM", "TWIN");
    first.cap.bBurnProof = 2;
    tvx::bdb::Record last = first;
    last.cap.bBurnProof = 3;
    ship({first, last});
    drives = {makeDevice(1, 1, "TVXSIM", "TWIN"), makeDevice(2, 1, "TVXSIM", "TWIN")};
    auto list = make();
    EXPECT_EQ(list->entryAtIndex(0)->deviceCap.bBurnProof, 3);
    EXPECT_EQ(list->entryAtIndex(1)->deviceCap.bBurnProof, 3);
    EXPECT_EQ(list->numberOfSupportedDrives(), 3);

    // A third of the same model connected later takes the same record.
    drives.push_back(makeDevice(3, 1, "TVXSIM", "TWIN"));
    ASSERT_TRUE(list->updateDeviceList());
    EXPECT_EQ(list->entryAtIndex(2)->deviceCap.bBurnProof, 3);
    EXPECT_EQ(list->numberOfSupportedDrives(), 4);
}

TEST_F(DriveList, DatabaseFilesThatApplyNothing) {
    tvx::bdb::Record rec = makeRecord("V", "M");
    rec.cap.bSAO = 0;  // the mark of an applied record
    const Bytes good = tvx::bdb::encodeDatabase(1, std::vector<tvx::bdb::Record>{rec});
    Bytes zeroFirst = tvx::bdb::encodeDatabase(1, std::vector<tvx::bdb::Record>{makeRecord("X", "Y"), rec});
    std::fill(zeroFirst.begin() + 140, zeroFirst.begin() + 140 + 129, 0);
    Bytes partial(good.begin(), good.begin() + 140 + 128);
    Bytes vendorNoNul = good, modelNoNul = good;
    std::fill(vendorNoNul.begin() + 140 + 33, vendorNoNul.begin() + 140 + 42, 'V');
    std::fill(modelNoNul.begin() + 140 + 42, modelNoNul.begin() + 140 + 73, 'M');
    Bytes noMarker(good.begin(), good.end() - 129);
    Bytes badHeader = good;
    badHeader[0] = 0;

    enum Shape { Bytes_, Link, Fifo, Missing };
    struct Case {
        const char* what;
        Shape shape;
        Bytes bytes;
        const char* vendor;
        const char* model;
        bool applied;
    } cases[] = {
        {"a good file", Bytes_, good, "V", "M", true},
        {"no end marker", Bytes_, noMarker, "V", "M", true},
        {"a damaged header (the readers do not look at it)", Bytes_, badHeader, "V", "M", true},
        {"an all-zero first record", Bytes_, zeroFirst, "V", "M", false},
        {"140 bytes", Bytes_, Bytes(good.begin(), good.begin() + 140), "V", "M", false},
        {"a partial record", Bytes_, partial, "V", "M", false},
        {"an unterminated vendor", Bytes_, vendorNoNul, "VVVVVVVV", "M", false},
        {"an unterminated model", Bytes_, modelNoNul, "V", "MMMMMMMMMMMMMMMM", false},
        {"2 MiB", Bytes_,
         [&] {
             Bytes big = good;
             big.resize(2u << 20);
             return big;
         }(),
         "V", "M", false},
        {"a link", Link, good, "V", "M", false},
        {"a FIFO", Fifo, {}, "V", "M", false},
        {"missing", Missing, {}, "V", "M", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = where.shippedFolder + "/Zava32.bdb";
        std::filesystem::remove(path);
        if (c.shape == Bytes_) shipBytes(c.bytes);
        if (c.shape == Link) tmp.symlink(tmp.write("real.bdb", c.bytes), "shipped/Zava32.bdb");
        if (c.shape == Fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        drives = {makeDevice(1, 1, c.vendor, c.model)};
        auto list = make();
        EXPECT_EQ(list->entryAtIndex(0)->deviceCap.bSAO == 0, c.applied);
        EXPECT_EQ(list->isSupportedDrive(0), c.applied);
        EXPECT_TRUE(list->processBDBDatabase());
    }
}

TEST_F(DriveList, ANewerPerUserCopyReachesADriveConnectedLater) {
    tvx::bdb::Record shipped = makeRecord("V", "M");
    shipped.cap.bBurnProof = 2;
    ship({shipped}, 1);
    where.userFolder = tmp.mkdir("user/torvanex");
    drives = {makeDevice(1, 2, "V", "M")};
    auto list = make();
    EXPECT_EQ(list->entryAtIndex(0)->deviceCap.bBurnProof, 2);

    tvx::bdb::Record updated = shipped;
    updated.cap.bBurnProof = 3;
    tmp.write("user/torvanex/Zava32.bdb",
              tvx::bdb::encodeDatabase(2, std::vector<tvx::bdb::Record>{updated}));
    drives.push_back(makeDevice(2, 2, "V", "M"));
    ASSERT_TRUE(list->updateDeviceList());
    EXPECT_EQ(list->entryAtIndex(0)->deviceCap.bBurnProof, 2);  // kept as it was
    EXPECT_EQ(list->entryAtIndex(1)->deviceCap.bBurnProof, 3);  // looked up afresh
}

// A rebuild holds the table from reading it to installing the new one: a status written meanwhile
// from another thread lands in the new table (run under tsan by `make test-tsan`).
TEST_F(DriveList, AStatusWrittenDuringARebuildIsNotLost) {
    drives = {makeDevice(1, 2, "A", "ONE")};
    auto list = make();
    std::latch inSource(1), release(1);
    bool hold = true;
    onSource = [&] {
        if (!hold) return;
        hold = false;
        inSource.count_down();
        release.wait();
    };
    std::thread rebuild([&] { EXPECT_TRUE(list->updateDeviceList()); });
    inSource.wait();
    std::thread worker([&] { list->updateStatus(1, kDriveBurning); });
    release.count_down();
    rebuild.join();
    worker.join();
    EXPECT_EQ(list->statusOfDevice(1), kDriveBurning);
    EXPECT_EQ(updates, 0);  // the rebuild ran on another thread: its post waits for the main loop
    loop.pumpUntilIdle();
    EXPECT_EQ(updates, 1);
}

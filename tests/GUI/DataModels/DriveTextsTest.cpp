// What the drive information panel and the burn sheets read from the drive list.
#include <gtest/gtest.h>

#include "GUI/DataModels/DeviceListManager.h"
#include "tests/GUI/DataModels/DriveListFixture.h"

using namespace tvx::test;

// Bit n of the set reads as speed 2n, except bit 0, which reads as 1: 119 has bits 0, 1, 2, 4, 5
// and 6, hence 1, 2, 4, 8, 10, 12. Bits above highestBit are ignored, but "N/A" is kept for a set
// of zero: 0x800 with limit 10 has bit 11 alone and gives an empty text.
TEST(SpeedList, TextsOfCDAndDVDSets) {
    struct Case {
        std::uint32_t set;
        int highestBit;
        const char* text;
    } cases[] = {
        {119, 31, "1, 2, 4, 8, 10, 12"},
        {0, 31, "N/A"},
        {1, 31, "1"},
        {0x80000000u, 31, "62"},
        {0xFFFFFFFFu, 31,
         "1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, "
         "46, 48, 50, 52, 54, 56, 58, 60, 62"},
        {0, 10, "N/A"},
        {0x800, 10, ""},
        {0x401, 10, "1, 20"},
        {0x80000001u, 10, "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(speedListText(c.set, c.highestBit), c.text) << std::hex << c.set;
}

namespace {

struct DriveTexts : DriveListFixture {};

// The DVD flags lie around bit 10: 0x800 is bit 11 and gives an empty DVD-R text, 0x401 is bits 0
// and 10 and gives "1, 20". The CD speeds keep the record's defaults.
tvx::bdb::Record recordWith(const char* vendor, const char* model, std::uint8_t burnProof, std::uint8_t sao) {
    tvx::bdb::Record r = makeRecord(vendor, model);
    r.cap.bBurnProof = burnProof;
    r.cap.bSAO = sao;
    r.cap.dwDVDRSpeedFlag = 0x800;
    r.cap.dwDVDRWSpeedFlag = 0x401;
    return r;
}

}  // namespace

TEST_F(DriveTexts, CapabilitiesAndPanelTextsPerDrive) {
    ship({recordWith("A", "BOTH", 3, 1), recordWith("B", "JUSTLINK", 2, 2), recordWith("C", "NONE", 0, 0)});
    DC_Device revision = makeDevice(4, 2, "D", "DEFAULTS", "1.0", "SCSI", 0);
    std::memcpy(revision.revisionLevel, "1.0\0X", 5);  // nothing after the NUL shows
    // The cache text is whole megabytes, rounded down: 1500 KB shows as 1 MB and 1023 KB as 0 MB,
    // while a size of 0 counts as unknown.
    drives = {makeDevice(1, 2, "A", "BOTH", "1.00", "ATAPI", 2048),
              makeDevice(2, 2, "B", "JUSTLINK", "2.0", "USB", 1500),
              makeDevice(3, 2, "C", "NONE", "3.0", "FireWire", 1023), revision};
    auto list = make();

    // Rows go by list position, not by reference: the source's four drives in their order, then
    // the two image drives. The fourth drive has no database record, so its row shows the
    // defaults.
    struct Row {
        bool burnProof, justLink, sao;
        const char *cdr, *dvdr, *dvdrw, *interface, *firmware, *cache;
    } expected[] = {
        {true, true, true, "1, 2, 4, 8, 10, 12", "", "1, 20", "ATAPI", "1.00", "2 MB"},
        {false, true, false, "1, 2, 4, 8, 10, 12", "", "1, 20", "USB", "2.0", "1 MB"},
        {false, false, false, "1, 2, 4, 8, 10, 12", "", "1, 20", "FireWire", "3.0", "0 MB"},
        {true, false, true, "1, 2, 4, 8, 10, 12", "1", "1", "SCSI", "1.0", "Not Available"},
        // The image reader and writer.
        {false, false, false, "N/A", "N/A", "N/A", "", "", "Not Available"},
        {false, false, false, "N/A", "N/A", "N/A", "", "", "Not Available"},
    };
    ASSERT_EQ(list->numberOfAllDrives(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Row& e = expected[i];
        EXPECT_EQ(list->driveSupportBurnProof(i), e.burnProof);
        EXPECT_EQ(list->driveSupportJustLink(i), e.justLink);
        EXPECT_EQ(list->driveSupportSAO(i), e.sao);
        EXPECT_EQ(list->driveCDRSpeedString(i), e.cdr);
        EXPECT_EQ(list->driveCDRWSpeedString(i), e.cdr);
        EXPECT_EQ(list->driveDVDRSpeedString(i), e.dvdr);
        EXPECT_EQ(list->driveDVDRWSpeedString(i), e.dvdrw);
        EXPECT_EQ(list->driveInterface(i), e.interface);
        EXPECT_EQ(list->driveFirmware(i), e.firmware);
        EXPECT_EQ(list->driveCacheSize(i), e.cache);
    }
    // The four speed sets are joined by OR, so a single bit set in one of them fails the check.
    EXPECT_EQ(
        list->driveCDRSpeed(4) | list->driveCDRWSpeed(5) | list->driveDVDRSpeed(4) | list->driveDVDRWSpeed(5),
        0u);
}

// No database is written here, so the vendor and product texts decide. They must match exactly:
// one space instead of two, "Sony", or a trailing space after the vendor gives false, as does
// reference 9, which no drive has.
TEST_F(DriveTexts, SonyWriteContinueModels) {
    drives = {makeDevice(1, 2, "SONY", "CD-RW  CRX140E"), makeDevice(2, 2, "SONY", "CD-RW  CRX175A"),
              makeDevice(3, 2, "SONY", "CD-RW CRX140E"),  makeDevice(4, 2, "Sony", "CD-RW  CRX140E"),
              makeDevice(5, 2, "SONY", "CD-RW  CRX100E"), makeDevice(6, 2, "SONY ", "CD-RW  CRX140E")};
    auto list = make();
    const std::vector<std::pair<DC_DeviceRef, bool>> cases = {
        {1, true}, {2, true}, {3, false}, {4, false}, {5, false}, {6, false}, {kDC_ImageDeviceRef, false},
        {9, false}};
    for (const auto& [ref, yes] : cases) EXPECT_EQ(list->isSONYWriteContinueDrive(ref), yes) << ref;
}

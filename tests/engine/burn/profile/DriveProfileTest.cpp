#include <gtest/gtest.h>

#include "engine/burn/profile/DriveProfile.h"
#include "platform/simdrive/SimMedium.h"
#include "tests/support/SimDeviceLayer.h"

namespace sd = tvx::simdrive;

TEST(WriteContinueList, MatchesVendorAndModelPrefixes) {
    struct Case {
        const char* vendor;
        const char* product;
        bool expected;
    } cases[] = {
        {"SONY    ", "CD-RW  CRX140E  ", true},
        {"SONY    ", "CD-RW  CRX10U   ", true},  // 13 characters compared
        {"SONY    ", "CD-RW  CRX10UX  ", true},  // anything may follow them
        {"SONY    ", "CD-RW  CRX175A  ", true},
        {"SONY    ", "CD-RW CRX140E   ", false},  // one blank only
        {"SONY    ", "CD-RW  CRX999E  ", false},
        {"SONX    ", "CD-RW  CRX140E  ", false},
        {"SONY", "", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWriteContinueIdentity(c.vendor, c.product), c.expected) << c.vendor << "/" << c.product;
}

TEST(DriveProfiles, DVDAndReserveTrackRanges) {
    EXPECT_FALSE(isDVDWriteProfile(tvx::mmc::profile::kDVDROM));
    EXPECT_TRUE(isDVDWriteProfile(tvx::mmc::profile::kDVDRSequential));
    EXPECT_TRUE(isDVDWriteProfile(tvx::mmc::profile::kDVDPlusRW));
    EXPECT_TRUE(isDVDWriteProfile(tvx::mmc::profile::kDVDPlusR));
    for (std::uint16_t p : {0x00, 0x08, 0x09, 0x0A}) EXPECT_TRUE(profileTakesAudioCD(p)) << p;
    for (std::uint16_t p : {0x10, 0x11, 0x13, 0x14, 0x1A, 0x1B, 0x2B})
        EXPECT_FALSE(profileTakesAudioCD(p)) << p;
    EXPECT_FALSE(isDVDWriteProfile(0x09));
    for (std::uint16_t p : {0x11, 0x14, 0x15, 0x16}) EXPECT_TRUE(profileTakesReserveTrack(p)) << p;
    for (std::uint16_t p : {0x09, 0x10, 0x12, 0x13, 0x1A, 0x1B})
        EXPECT_FALSE(profileTakesReserveTrack(p)) << p;
}

TEST(DriveProfiles, CurrentProfileAndModelOfASimulatedDrive) {
    {
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef ref = layer.insert(sd::dvdPlusRW(true));
        EXPECT_EQ(getCurrentProfile(ref), tvx::mmc::profile::kDVDPlusRW);
        EXPECT_EQ(isSONYWriteContinueDrive(ref), 0u);
        EXPECT_EQ(getCurrentProfile(kDC_ImageDeviceRef), 0);
        EXPECT_EQ(getCurrentProfile(ref + 100), 0);  // no such drive
    }
    {
        tvx::test::SimDeviceLayer layer;
        sd::SimDriveSpec spec;
        spec.vendor = "SONY";
        spec.product = "CD-RW  CRX140E";
        const DC_DeviceRef ref = layer.insert(sd::blankCDR(), spec);
        EXPECT_EQ(getCurrentProfile(ref), 0x09);
        EXPECT_EQ(isSONYWriteContinueDrive(ref), 1u);
        // Held by this process: the same question goes out as a command.
        ASSERT_EQ(DC_LockDevice(ref, 1), 0);
        EXPECT_EQ(getCurrentProfile(ref), 0x09);
        DC_LockDevice(ref, 0);
    }
}

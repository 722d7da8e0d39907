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

// A test write is there for a CD written track at once or session at once and for a DVD-R or DVD-RW
// recorded sequentially, where the drive's feature offers it; a DVD+R, a DVD+RW and a restricted-
// overwrite DVD-RW have none, whatever the drive.
TEST(DriveProfiles, TheTestWriteOfEachMedium) {
    const struct {
        const char* name;
        sd::SimMedium medium;
        bool sessionAtOnce;
        TestWriteAnswer expected;
    } cases[] = {
        {"CD-R track at once", sd::blankCDR(), false, TestWriteAnswer::Yes},
        {"CD-R session at once", sd::blankCDR(), true, TestWriteAnswer::Yes},
        {"CD-RW track at once", sd::blankCDRW(), false, TestWriteAnswer::Yes},
        {"DVD-R", sd::blankDVDR(), true, TestWriteAnswer::Yes},
        {"DVD-RW sequential", sd::blankDVDRW(), true, TestWriteAnswer::Yes},
        {"DVD+R", sd::blankDVDPlusR(), true, TestWriteAnswer::No},
        {"DVD+RW", sd::dvdPlusRW(true), true, TestWriteAnswer::No},
        {"DVD+RW unformatted", sd::dvdPlusRW(false), true, TestWriteAnswer::No},
        {"restricted-overwrite DVD-RW", sd::dvdRWRestricted(), true, TestWriteAnswer::No},
    };
    for (const auto& c : cases) {
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef ref = layer.insert(c.medium);
        const std::uint16_t profile = getCurrentProfile(ref);
        EXPECT_EQ(testWriteAnswer(ref, profile, c.sessionAtOnce), c.expected) << c.name;
    }
    // A CD drive that does not offer it for the way the disc is written: CD Mastering is not current
    // for a CD-RW with a drive that writes CD-RWs track at once only.
    {
        tvx::test::SimDeviceLayer layer;
        sd::SimDriveSpec spec;
        spec.sessionAtOnceCDRW = false;
        const DC_DeviceRef ref = layer.insert(sd::blankCDRW(), spec);
        EXPECT_EQ(testWriteAnswer(ref, 0x0A, true), TestWriteAnswer::No);
        EXPECT_EQ(testWriteAnswer(ref, 0x0A, false), TestWriteAnswer::Yes);
    }
    tvx::test::SimDeviceLayer layer;
    EXPECT_EQ(testWriteAnswer(kDC_ImageDeviceRef, 0x09, false), TestWriteAnswer::No);
    EXPECT_EQ(profileMediumName(0x13), "a restricted-overwrite DVD-RW");
}

// A drive that does not say its profile (asked with profile 0): a CD is known by its ATIP, and the
// drive's capabilities page answers for its test write; a disc without ATIP is not known.
TEST(DriveProfiles, WithoutAProfileOnlyACDKnownByItsATIPIsTestWritten) {
    sd::SimDriveSpec cdOnly;  // page 2Ah says the drive writes no CD, nor test-writes one
    cdOnly.writesCD = false;
    const struct {
        const char* name;
        sd::SimMedium medium;
        sd::SimDriveSpec spec;
        std::uint16_t cd;
        TestWriteAnswer expected;
    } cases[] = {
        {"blank CD-R", sd::blankCDR(), {}, 0x09, TestWriteAnswer::Yes},
        {"blank CD-RW", sd::blankCDRW(), {}, 0x0A, TestWriteAnswer::Yes},
        {"CD-R, no test write on page 2Ah", sd::blankCDR(), cdOnly, 0x09, TestWriteAnswer::No},
        {"blank DVD+R", sd::blankDVDPlusR(), {}, 0, TestWriteAnswer::Unknown},
        {"DVD+RW unformatted", sd::dvdPlusRW(false), {}, 0, TestWriteAnswer::Unknown},
        {"blank DVD-R", sd::blankDVDR(), {}, 0, TestWriteAnswer::Unknown},
    };
    for (const auto& c : cases) {
        tvx::test::SimDeviceLayer layer;
        const DC_DeviceRef ref = layer.insert(c.medium, c.spec);
        EXPECT_EQ(recordableCDProfile(ref), c.cd) << c.name;
        EXPECT_EQ(testWriteAnswer(ref, 0, false), c.expected) << c.name;
    }
}

#include <gtest/gtest.h>

#include "platform/core/Msf.h"

using namespace tvx::msf;

// Addresses as MMC maps them: the program area from 00:02:00, the lead-in from 90:00:00 on.
TEST(Msf, LogicalBlocksAndTheirAddresses) {
    struct Case {
        std::int32_t lba;
        std::uint8_t m, s, f;
    };
    const Case cases[] = {
        {0, 0, 2, 0},         {-150, 0, 0, 0},    {-1, 0, 1, 74},       {74, 0, 2, 74},     {4350, 1, 0, 0},
        {359849, 79, 59, 74}, {-151, 99, 59, 74}, {-11634, 97, 26, 66}, {-450150, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Msf a = lbaToMsf(c.lba);
        EXPECT_EQ(a.m, c.m) << c.lba;
        EXPECT_EQ(a.s, c.s) << c.lba;
        EXPECT_EQ(a.f, c.f) << c.lba;
        // The first minutes of the lead-in and 00:00:00 are one address: the wrap stands for -450150 only.
        if (c.lba != -450150) {
            EXPECT_EQ(msfToLba(c.m, c.s, c.f), c.lba) << c.lba;
        }
    }
    EXPECT_EQ(msfToLba(0, 0, 0), -150);
}

TEST(Msf, FramesCountSeventyFiveASecond) {
    EXPECT_EQ(framesOf(97, 26, 66), 438516);
    EXPECT_EQ(framesOf(-1, 0, 0), -4500);  // signed inputs stay signed
    const Msf t = msfOfFrames(438516);
    EXPECT_EQ(t.m, 97);
    EXPECT_EQ(t.s, 26);
    EXPECT_EQ(t.f, 66);
    const Msf none = msfOfFrames(-5);
    EXPECT_EQ(none.m + none.s + none.f, 0);
}

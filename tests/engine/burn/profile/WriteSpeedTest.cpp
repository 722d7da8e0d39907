// Write speeds: the one conversion between a multiple of 1x and the kB/s drives take and report,
// and the slider's scale.
#include <gtest/gtest.h>

#include "engine/burn/profile/WriteSpeed.h"

TEST(WriteSpeed, RequestsNeverFallBelowTheMultipleAndReportsRoundToTheNearest) {
    struct Case {
        std::uint16_t factor;
        BP_Medium medium;
        std::uint16_t asked;
    } asks[] = {
        {1, BP_Medium::CD, 177},        // 176.4 rounded up
        {16, BP_Medium::CD, 2823},      // 2822.4
        {48, BP_Medium::CD, 8468},      // 8467.2
        {4, BP_Medium::DVD, 5540},      // 4 x 1385
        {400, BP_Medium::DVD, 0xFFFF},  // kept to 16 bits
    };
    for (const Case& c : asks)
        EXPECT_EQ(WriteSpeed(c.factor).kilobytesPerSecond(c.medium), c.asked) << c.factor;

    struct Report {
        std::uint32_t kBps;
        BP_Medium medium;
        std::uint16_t factor;
    } reports[] = {
        {2816, BP_Medium::CD, 16},  // drives counting 1x as 176
        {2823, BP_Medium::CD, 16},  // and as 176.4
        {1764, BP_Medium::CD, 10},   {8448, BP_Medium::CD, 48},
        {22160, BP_Medium::DVD, 16}, {176, BP_Medium::DVD, 0},
    };
    for (const Report& r : reports)
        EXPECT_EQ(WriteSpeed::ofKilobytesPerSecond(r.kBps, r.medium).factor(), r.factor) << r.kBps;
}

TEST(WriteSpeed, SliderStepsStandForOneXThenEvenMultiples) {
    EXPECT_EQ(WriteSpeed::ofStep(0).factor(), 1);
    EXPECT_EQ(WriteSpeed::ofStep(1).factor(), 2);
    EXPECT_EQ(WriteSpeed::ofStep(12).factor(), 24);
    EXPECT_EQ(WriteSpeed::ofStep(-3).factor(), 1);
    for (int step = 0; step < 32; ++step) EXPECT_EQ(WriteSpeed::ofStep(step).step(), step);
}

// What the progress sheet shows from the status record and how the result is decided.
#include <gtest/gtest.h>

#include "GUI/DataModels/BurnProgress.h"

namespace {

TEST(BurnProgressView, PercentageTable) {
    struct {
        std::uint32_t written, total;
        unsigned percent;
    } cases[] = {{250, 1000, 25},
                 {333, 1000, 33},
                 {0, 0, 0},
                 {500, 0, 0},
                 {1000, 1000, 100},
                 {1200, 1000, 100},  // a count ahead of the plan stops at 100
                 {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
                 {0x7FFFFFFFu, 0xFFFFFFFFu, 49}};
    for (const auto& c : cases)
        EXPECT_EQ(burnPercentage(c.written, c.total), c.percent) << c.written << "/" << c.total;
}

TEST(BurnProgressView, PhaseTexts) {
    EXPECT_STREQ(burnPhaseKey(1, false, true), "Phase Preparing");
    EXPECT_STREQ(burnPhaseKey(2, false, true), "Phase Fill Up Cache");
    EXPECT_STREQ(burnPhaseKey(3, false, true), "Phase Writing Data");
    EXPECT_STREQ(burnPhaseKey(3, true, true), "Phase Simulating Data");
    EXPECT_STREQ(burnPhaseKey(3, true, false), "Phase Writing Data");  // the image writer never simulates
    EXPECT_STREQ(burnPhaseKey(4, false, true), "Phase Closing Session");
    EXPECT_STREQ(burnPhaseKey(0, false, true), "Phase Preparing");
    EXPECT_STREQ(burnPhaseKey(9, false, true), "Phase Preparing");
}

TEST(BurnProgressView, CacheMegabytesAndElapsedSeconds) {
    EXPECT_EQ(appCacheMegabytes(8191), 7);
    EXPECT_EQ(appCacheMegabytes(1024), 1);
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(elapsedSeconds(t0, t0 + std::chrono::milliseconds(185900)), 185);
    EXPECT_EQ(elapsedSeconds(t0 + std::chrono::seconds(3), t0), 3);
}

TEST(BurnProgressView, ViewOfARecordStillPlanning) {
    BP_RuntimeSharedData s;
    s.phase = 1;
    s.sectorsWritten = 40;  // a total of 0 must not be divided by
    s.appCacheSize = 8191;
    s.driveCacheUsage = 55;
    const BurnProgressView v = burnProgressView(s, false, true);
    EXPECT_EQ(v.percent, 0u);
    EXPECT_EQ(v.appCacheMB, 7);
    EXPECT_EQ(v.driveCacheUsage, 55u);
}

TEST(BurnResultDecision, FromTheFlags) {
    BP_RuntimeSharedData s;
    s.bReadThreadDone = true;
    s.bWriteThreadDone = true;
    EXPECT_FALSE(finishedBurnResult(s));  // force-quit not yet set
    EXPECT_TRUE(cancelledBurnEnded(s));
    s.bForceQuit = true;
    EXPECT_EQ(finishedBurnResult(s), BurnResult::Done);
    s.errorCode = -1191;
    EXPECT_EQ(finishedBurnResult(s), BurnResult::Failed);
    s.bReadThreadDone = false;
    EXPECT_FALSE(finishedBurnResult(s));
    EXPECT_FALSE(cancelledBurnEnded(s));
}

// A stop asked for while the session closes finds every block written and no error: the disc is
// complete. Stopped earlier, or with an error, it is a cancelled burn.
TEST(BurnResultDecision, ACancelAfterTheLastBlockLeavesACompleteDisc) {
    const struct {
        std::uint32_t written, total;
        std::int32_t error;
        BurnResult expected;
    } cases[] = {
        {5000, 5000, 0, BurnResult::Done},
        {4999, 5000, 0, BurnResult::Cancelled},
        {5000, 5000, -1191, BurnResult::Cancelled},
        {0, 0, 0, BurnResult::Cancelled},
    };
    for (const auto& c : cases) {
        BP_RuntimeSharedData s;
        s.sectorsWritten = c.written;
        s.totalSectors = c.total;
        s.errorCode = c.error;
        EXPECT_EQ(cancelledBurnResult(s), c.expected) << c.written << "/" << c.total << " " << c.error;
    }
}

TEST(BurnProgressView, SecondsLeftAtTheRateSoFar) {
    EXPECT_EQ(burnSecondsLeft(1250, 5000, 30), 90);
    EXPECT_EQ(burnSecondsLeft(5000, 5000, 30), 0);
    EXPECT_EQ(burnSecondsLeft(6000, 5000, 30), 0);  // never negative
    EXPECT_FALSE(burnSecondsLeft(0, 5000, 30));     // no rate yet
    EXPECT_FALSE(burnSecondsLeft(10, 0, 30));
    BP_RuntimeSharedData s;
    s.phase = kBP_PhaseClosing;
    s.sectorsWritten = 7;
    s.totalSectors = 9;
    const BurnProgressView v = burnProgressView(s, false, true);
    EXPECT_TRUE(v.closing);
    EXPECT_EQ(v.sectorsWritten, 7u);
    EXPECT_EQ(v.totalSectors, 9u);
}

// Every block sent while the phase is still writing: the drive writes out its buffer and closes the
// track, a step of its own with nothing to count down.
TEST(BurnProgressView, ClosingOnceEveryBlockIsSent) {
    struct Case {
        std::int16_t phase;
        std::uint32_t written, total;
        bool closing;
        const char* key;
    };
    const Case cases[] = {{kBP_PhaseWriting, 4999, 5000, false, "Phase Writing Data"},
                          {kBP_PhaseWriting, 5000, 5000, true, "Phase Closing Track"},
                          {kBP_PhaseWriting, 0, 0, false, "Phase Writing Data"},
                          {kBP_PhaseClosing, 5000, 5000, true, "Phase Closing Session"},
                          {kBP_PhaseFilling, 5000, 5000, false, "Phase Fill Up Cache"}};
    for (const Case& c : cases) {
        BP_RuntimeSharedData s;
        s.phase = c.phase;
        s.sectorsWritten = c.written;
        s.totalSectors = c.total;
        const BurnProgressView v = burnProgressView(s, false, true);
        EXPECT_EQ(v.closing, c.closing) << c.phase << ' ' << c.written;
        EXPECT_STREQ(v.phaseKey, c.key) << c.phase << ' ' << c.written;
    }
}

TEST(BurnResultDecision, MessageKeys) {
    EXPECT_STREQ(burnResultKey(0), "Burn Complete");
    EXPECT_STREQ(burnResultKey(1), "Burn Cancelled");
    EXPECT_STREQ(burnResultKey(2), "Burn Error");
    EXPECT_STREQ(burnResultKey(7), "Burn Complete");
}

}  // namespace

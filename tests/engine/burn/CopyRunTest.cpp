// Copy runs through the BP_ road: a raw device that fails while it is read, and a source drive
// that is held during the run, ejects its disc and is let go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/device/MacXQueries.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/engine/burn/BurnTestSupport.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/TempFolder.h"

namespace sd = tvx::simdrive;

namespace {

class CopyRun : public ::testing::Test {
  protected:
    void load(const std::string& json) {
        std::string error;
        ASSERT_TRUE(sd::loadDriveDescription(json, tmp.path(), drives, &error, fake)) << error;
        DC_SetBackend(drives.backend);
        DC_Init(nullptr);
        tvx::RunLoop::current().pumpUntilIdle();
    }
    void TearDown() override {
        for (std::uint32_t r : refs) BP_Delete(r);
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        DC_SetBackend(nullptr);
    }
    DC_DeviceRef ref(std::size_t i) const { return tvx::test::listedRefOf(drives.paths.at(i)); }
    // A copy of drive `source` into an image file, prepared.
    std::uint32_t prepareCopyToImage(DC_DeviceRef source, bool eject) {
        const std::uint32_t bp = BP_Create(kBP_KindCopy | kBP_RouteDriveToImage, &st);
        refs.push_back(bp);
        BP_SetSrcDevice(bp, source);
        BP_SetDstDevice(bp, kDC_ImageDeviceRef);
        BP_SetDstImageFilePath(bp, (tmp / "copy.kcd").c_str());
        BP_SetThreadCreatorCallback(bp, TC_ThreadCreateCB);
        BP_SetExpectCacheSize(bp, 2048);
        BP_SetEjectSrcAfterFinishRead(bp, eject);
        EXPECT_EQ(BP_PrepareBurn(bp, nullptr, nullptr), tvx::kNoErr);
        return bp;
    }

    tvx::test::TempFolder tmp{"copyrun"};
    tvx::FakeClock fake;
    tvx::ScopedClock scope{fake};
    sd::LoadedDrives drives;
    BP_RuntimeSharedData st;
    std::vector<std::uint32_t> refs;
};

}  // namespace

TEST_F(CopyRun, RawDeviceCutWhileReadingFailsTheRunInsteadOfWritingZeros) {
    {
        std::ofstream f(tmp / "raw.bin", std::ios::binary);
        std::vector<char> sector(2352, 0x33);
        const char sync[12] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0};
        std::copy(sync, sync + 12, sector.begin());
        sector[15] = 1;
        for (int i = 0; i < 1000; ++i) f.write(sector.data(), 2352);
    }
    load(
        R"({"drives": [{"device": "sr3", "kind": "reader", "medium": {"type": "raw-cd", "file": "raw.bin"}}]})");
    const std::uint32_t bp = prepareCopyToImage(ref(0), false);
    ASSERT_EQ(::truncate((tmp / "raw.bin").c_str(), 300 * 2352), 0);
    ASSERT_EQ(BP_Burn(bp), tvx::kNoErr);
    ASSERT_TRUE(tvx::test::waitDone(st));
    EXPECT_EQ(st.errorCode.load(), kBP_ErrProducer);
}

TEST_F(CopyRun, SourceDriveIsHeldThenEjectsAndIsLetGo) {
    load(R"({"drives": [{"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [
        {"audio": true, "blocks": 600}]}]}}]})");
    const DC_DeviceRef source = ref(0);
    const std::uint32_t bp = prepareCopyToImage(source, true);
    ASSERT_EQ(BP_Burn(bp), tvx::kNoErr);
    ASSERT_TRUE(tvx::test::waitDone(st));
    EXPECT_EQ(st.errorCode.load(), 0);
    const auto drive = drives.drives.at(drives.paths.at(0));
    EXPECT_FALSE(drive->prevented());
    EXPECT_FALSE(drive->hasMedium() && !drive->trayOpen()) << "the disc was not ejected";
    MMC_SenseData sense{};
    EXPECT_NE(DC_MacX_TestUnitReady(source, &sense), kDC_ErrAskByCommand) << "the drive is still held";
}

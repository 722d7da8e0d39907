// The simulated drive's scripted burns, sent through the Linux back-end: every command leaves as an
// SG_IO on the mocked /dev/sr0 of a drive taken exclusively, and the exported disc reads back with
// isoinfo, cd-info and cdrskin exactly as when the commands go straight to the drive.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/device/linux/LinuxBackend.h"
#include "tests/platform/device/linux/MockKernel.h"
#include "tests/platform/simdrive/ExportBurns.h"

using namespace tvx;
using namespace tvx::device;
using tvx::test::MockKernel;

namespace {

class LinuxBurn : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!MockKernel::available()) GTEST_SKIP() << "runs under umockdev-wrapper (ctest starts it so)";
        kernel = std::make_unique<MockKernel>();
        MockKernel::DriveSpec spec;
        spec.target = h.drive;
        const std::string path = kernel->addDrive(spec, false);
        auto drive = backend->openDriveInterface(path);
        ASSERT_TRUE(drive);
        access = drive->taskInterface();
        ASSERT_EQ(access->obtainExclusiveAccess(), kPlatformOK);
        task = access->createTask();
        h.channel = [this](const ScsiRequest& q) {
            ScsiResult r;
            const PlatformStatus s = task->executeSync(q, r);
            EXPECT_EQ(s, kPlatformOK) << "opcode " << int(q.opcode());
            if (s != kPlatformOK) setCheckCondition(r, 0x0B, 0x47, 0);  // lost on the way
            return r;
        };
    }
    void TearDown() override {
        if (access) access->releaseExclusiveAccess();
    }

    // How many commands with this opcode crossed the mocked node.
    std::size_t sentThroughTheNode(std::uint8_t opcode) {
        const auto got = kernel->received("sr0");
        return std::size_t(
            std::count_if(got.begin(), got.end(), [&](const auto& r) { return r.cdb[0] == opcode; }));
    }

    simtest::Harness h;
    std::unique_ptr<MockKernel> kernel;
    std::shared_ptr<LinuxBackend> backend = std::make_shared<LinuxBackend>();
    std::shared_ptr<TaskInterface> access;
    std::unique_ptr<Task> task;
};

TEST_F(LinuxBurn, TrackAtOnceDataBurnReadsBackWithIsoinfoAndCdInfo) {
    simtest::trackAtOnceDataBurnReadsBackWithIsoinfoAndCdInfo(h);
    EXPECT_GT(sentThroughTheNode(0x2A), 0u);  // WRITE(10)
    EXPECT_EQ(sentThroughTheNode(0x5B), 3u);  // two tracks and the session closed
}

TEST_F(LinuxBurn, SessionAtOnceAudioBurnWithCdTextReadsBackWithCdInfoAndCdrskin) {
    simtest::sessionAtOnceAudioBurnWithCdTextReadsBackWithCdInfoAndCdrskin(h);
    EXPECT_EQ(sentThroughTheNode(0x5D), 1u);  // SEND CUE SHEET
    EXPECT_GT(sentThroughTheNode(0x2A), 0u);
}

}  // namespace

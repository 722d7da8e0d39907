// A burn sent through the MMC command builders to the simulated drive, with the disc questions
// asked through the platform interface between the steps, as the engine's writer and disc queries do.
#include <vector>

#include "SimDeviceFixture.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/simdrive/SimMmcDrive.h"

using namespace tvx::simdrive;
using namespace std::chrono_literals;

namespace {

struct MacXBurn : SimDeviceTest {
    std::shared_ptr<SimMmcDrive> drive;
    std::string path;
    DC_DeviceRef ref = kDC_NoDevice;
    void SetUp() override {
        SimDeviceTest::SetUp();
        drive = std::make_shared<SimMmcDrive>(SimDriveSpec{}, fake);
        tvx::device::SimDriveConfig c;
        c.deviceName = "sr0";
        c.target = drive;
        path = backend->plugDrive(c);
        pump();
        ref = refOf(path);
    }
    // Reads page 05 with the given page control, changes it, sends it back.
    tvx::Status page05(std::uint32_t pc, const std::function<void(std::uint8_t*)>& edit) {
        std::uint8_t buf[68] = {};
        MMC_SenseData sense{};
        tvx::Status s = MMC_ModeSense10(ref, 0x05, pc, sizeof buf, buf, &sense);
        if (s) return s;
        std::uint8_t* page = buf + 8 + tvx::getBE16(buf + 6);
        edit(page);
        return MMC_ModeSelect10(ref, static_cast<std::uint16_t>(tvx::getBE16(buf) + 2), buf, &sense);
    }
};

}  // namespace

TEST_F(MacXBurn, TrackAtOnceBurnThroughTheBuildersAndQueriesThroughTheInterface) {
    drive->insertMedium(blankCDRW());
    pump();
    std::uint8_t di[34];
    ASSERT_EQ(DC_MacX_ReadDiscInfo(ref, di, sizeof di, nullptr), 0);
    EXPECT_EQ(di[2], 0x10);  // erasable, empty
    ASSERT_EQ(DC_LockDevice(ref, 1), 0);
    EXPECT_EQ(DC_MacX_ReadDiscInfo(ref, di, sizeof di, nullptr), -1);
    MMC_SenseData sense{};
    ASSERT_EQ(page05(2, [](std::uint8_t* p) { p[3] = 0xC4; }), 0);
    ASSERT_EQ(page05(0,
                     [](std::uint8_t* p) {
                         p[2] = (p[2] & 0xE0) | 0x01;
                         p[3] = 0xC4;
                         p[4] = 8;
                         p[14] = p[15] = 0;
                     }),
              0);
    ASSERT_EQ(MMC_SetReadWriteSpeed(ref, 0xFFFF, 16 * 177, &sense), 0);
    std::uint8_t ti[28];
    ASSERT_EQ(MMC_GetTrackInfo(ref, 0xFF, ti, sizeof ti, &sense), 0);
    const std::uint32_t nwa = tvx::getBE32(ti + 8);
    EXPECT_EQ(nwa, 0u);
    std::vector<std::uint8_t> data(32 * 2048, 0x5A);
    for (std::uint32_t lba = nwa; lba < nwa + 640; lba += 32)
        ASSERT_EQ(MMC_WriteSectors(ref, lba, data.data(), 2048, 32, &sense), 0) << lba;
    EXPECT_EQ(MMC_WriteSectors(ref, 5, data.data(), 2048, 1, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ((std::array<int, 3>{sense.key, sense.code, sense.qualifier}),
              (std::array<int, 3>{5, 0x21, 0x02}));
    EXPECT_EQ(MMC_SynchronizeCache(ref, &sense), 0);
    EXPECT_EQ(MMC_CloseSessionTrack(ref, 1, 1, 0, &sense), 0);
    EXPECT_EQ(MMC_CloseSessionTrack(ref, 2, 0, 1, &sense), 0);
    // Closing goes on in the background; the disc information comes back when it is done.
    EXPECT_EQ(MMC_GetDiscInfo(ref, di, sizeof di, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ(sense.key, 2);
    EXPECT_EQ(MMC_Util_WaitDiscInfoReady(ref, 500), 0);
    ASSERT_EQ(DC_LockDevice(ref, 0), 0);
    ASSERT_EQ(DC_MacX_ReadDiscInfo(ref, di, sizeof di, nullptr), 0);
    EXPECT_EQ(di[2] & 0x0F, 0x01);  // appendable, last session empty
    std::uint8_t toc[64] = {};
    ASSERT_EQ(DC_MacX_ReadTOC(ref, 0, 0, 0, toc, sizeof toc, nullptr), 0);
    EXPECT_EQ(tvx::getBE32(toc + 12 + 4), 642u);  // lead-out after the track and its run-out
    std::uint8_t next[36];
    ASSERT_EQ(DC_MacX_ReadTrackInfo(ref, 1, 0xFF, next, sizeof next, nullptr), 0);
    EXPECT_EQ(tvx::getBE32(next + 8), 642u + 11400);
}

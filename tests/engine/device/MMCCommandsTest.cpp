#include <array>
#include <chrono>
#include <functional>

#include "SimDeviceFixture.h"
#include "engine/device/MMCCommands.h"

using namespace std::chrono_literals;
using tvx::device::DataDirection;

namespace {

using MMCCommands = SimReadyDriveTest;

using Bytes = std::array<std::uint8_t, 12>;

struct BuilderCase {
    const char* name;
    std::function<tvx::Status(DC_DeviceRef, std::uint8_t*)> call;
    Bytes cdb;
    DataDirection direction;
    std::uint32_t length;
    std::uint32_t timeoutMs;
    int turBefore;  // TEST UNIT READY commands sent first (TUR or WAIT20 on a ready drive)
};

}  // namespace

TEST_F(MMCCommands, EveryBuilderSendsItsCdbDataAndTimeOut) {
    const std::uint32_t T = 30000;
    const BuilderCase cases[] = {
        {"TestUnitReady",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_TestUnitReady(d, nullptr); },
         {0x00},
         DataDirection::None,
         0,
         T,
         0},
        {"FormatUnit",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_FormatUnit(d, b, 12, nullptr); },
         {0x04, 0x11},
         DataDirection::ToDevice,
         12,
         T,
         1},
        {"Inquiry",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_Inquiry(d, b, 36, nullptr); },
         {0x12, 0, 0, 0, 36},
         DataDirection::FromDevice,
         36,
         T,
         1},
        {"StartUnit",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_StartUnit(d, 7, nullptr); },
         {0x1B, 1, 0, 0, 0x01},
         DataDirection::None,
         0,
         T,
         0},
        {"Eject",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_Eject(d, 0, nullptr); },
         {0x1B, 0, 0, 0, 0x02},
         DataDirection::None,
         0,
         T,
         1},
        {"Load",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_Load(d, 1, nullptr); },
         {0x1B, 1, 0, 0, 0x03},
         DataDirection::None,
         0,
         T,
         0},
        {"LockDrive",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_LockDrive(d, 5, nullptr); },
         {0x1E, 0, 0, 0, 1},
         DataDirection::None,
         0,
         T,
         0},
        {"ReadFormatCapacities",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_ReadFormatCapacities(d, b, 0x0102, nullptr); },
         {0x23, 0, 0, 0, 0, 0, 0, 0x01, 0x02},
         DataDirection::FromDevice,
         0x0102,
         T,
         1},
        {"WriteSectors",
         [](DC_DeviceRef d, std::uint8_t* b) {
             return MMC_WriteSectors(d, 0x00012345, b, 2048, 16, nullptr);
         },
         {0x2A, 0, 0x00, 0x01, 0x23, 0x45, 0, 0x00, 0x10},
         DataDirection::ToDevice,
         32768,
         600000,
         0},
        {"SynchronizeCache",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_SynchronizeCache(d, nullptr); },
         {0x35},
         DataDirection::None,
         0,
         T,
         0},
        {"GetTOC format 0x12",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_GetTOC(d, b, 804, 0x12, 3, 1, nullptr); },
         {0x43, 0x02, 0x02, 0, 0, 0, 3, 0x03, 0x24},
         DataDirection::FromDevice,
         804,
         T,
         0},
        {"GetConfiguration",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_GetConfiguration(d, 2, 0x0108, b, 8, nullptr); },
         {0x46, 2, 0x01, 0x08, 0, 0, 0, 0, 8},
         DataDirection::FromDevice,
         8,
         T,
         1},
        {"GetDiscInfo",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_GetDiscInfo(d, b, 34, nullptr); },
         {0x51, 0, 0, 0, 0, 0, 0, 0, 34},
         DataDirection::FromDevice,
         34,
         T,
         0},
        {"GetTrackInfo",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_GetTrackInfo(d, 0xFF, b, 36, nullptr); },
         {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 36},
         DataDirection::FromDevice,
         36,
         T,
         1},
        {"ReserveTrack",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_ReserveTrack(d, 0x01020304, nullptr); },
         {0x53, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04},
         DataDirection::None,
         0,
         T,
         1},
        {"ModeSelect10",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_ModeSelect10(d, 60, b, nullptr); },
         {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60},
         DataDirection::ToDevice,
         60,
         T,
         0},
        {"ModeSense10 page 0x2A control 1",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_ModeSense10(d, 0x2A, 1, 64, b, nullptr); },
         {0x5A, 0, 0x6A, 0, 0, 0, 0, 0, 64},
         DataDirection::FromDevice,
         64,
         T,
         0},
        {"CloseSessionTrack",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_CloseSessionTrack(d, 2, 4, 1, nullptr); },
         {0x5B, 1, 2, 0, 0, 4},
         DataDirection::None,
         0,
         T,
         0},
        {"GetBufferCaps",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_GetBufferCaps(d, b, 12, nullptr); },
         {0x5C, 0, 0, 0, 0, 0, 0, 0, 12},
         DataDirection::FromDevice,
         12,
         T,
         1},
        {"SendCueSheet",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_SendCueSheet(d, b, 40, nullptr); },
         {0x5D, 0, 0, 0, 0, 0, 0, 0, 40},
         DataDirection::ToDevice,
         40,
         T,
         1},
        {"Blank",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_Blank(d, 0x11, nullptr); },
         {0xA1, 0x11},
         DataDirection::None,
         0,
         T,
         0},
        {"SetReadWriteSpeed maximum",
         [](DC_DeviceRef d, std::uint8_t*) { return MMC_SetReadWriteSpeed(d, 0xFFFF, 0xFFFF, nullptr); },
         {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         DataDirection::None,
         0,
         T,
         0},
        {"ReadCD",
         [](DC_DeviceRef d, std::uint8_t* b) {
             return MMC_ReadCD(d, 0x04, 0x10, 0x11223344, 0x01000005, b, 64, nullptr);
         },
         {0xBE, 0x04, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x05, 0x10},
         DataDirection::FromDevice,
         64,
         T,
         0},
        {"WriteContinue",
         [](DC_DeviceRef d, std::uint8_t* b) { return MMC_WriteContinue(d, 0x1234, b, 2352, 3, nullptr); },
         {0xE1, 0, 0, 0, 0, 0, 0x00, 0x00, 0x1B, 0x90},
         DataDirection::ToDevice,
         7056,
         T,
         0},
    };
    std::vector<std::uint8_t> buffer(64 * 1024, 0xA5);
    for (const auto& c : cases) {
        backend->clearCommandLog();
        EXPECT_EQ(c.call(ref, buffer.data()), 0) << c.name;
        const auto log = backend->commandLog();
        ASSERT_EQ(log.size(), std::size_t(c.turBefore + 1)) << c.name;
        for (int i = 0; i < c.turBefore; ++i) EXPECT_EQ(log[i].cdb[0], 0x00) << c.name;
        const auto& rec = log.back();
        EXPECT_EQ(rec.cdbLength, 12) << c.name;
        Bytes sent;
        std::copy_n(rec.cdb.begin(), 12, sent.begin());
        EXPECT_EQ(sent, c.cdb) << c.name;
        EXPECT_EQ(rec.direction, c.direction) << c.name;
        EXPECT_EQ(rec.length, c.length) << c.name;
        EXPECT_EQ(rec.timeoutMs, c.timeoutMs) << c.name;
    }
}

TEST_F(MMCCommands, BuildersPassTheDrivesStatusAndSenseThrough) {
    backend->injectFault(drive.path, {tvx::device::SimFault::Kind::CheckCondition, 5, 0x24, 0x00, 0x51});
    MMC_SenseData sense{};
    std::uint8_t info[34];
    EXPECT_EQ(MMC_GetDiscInfo(ref, info, sizeof info, &sense), kDC_ErrCheckCondition);
    EXPECT_EQ(sense.key, 5);
    EXPECT_EQ(sense.code, 0x24);
}

TEST_F(MMCCommands, EjectOnADriveThatNeverBecomesReadyStillEjects) {
    drive.target->removeMedium();
    pump();
    backend->clearCommandLog();
    EXPECT_EQ(MMC_Eject(ref, 1, nullptr), 0);
    const auto log = backend->commandLog();
    ASSERT_EQ(log.size(), 21u);
    EXPECT_EQ(log.back().cdb[0], 0x1B);
}

TEST_F(MMCCommands, WaitTestUnitReadyCountsItsTries) {
    EXPECT_EQ(MMC_WaitTestUnitReady(ref, 0), 0);
    EXPECT_TRUE(backend->commandLog().empty());
    EXPECT_EQ(MMC_WaitTestUnitReady(ref, 20), 1);
    EXPECT_EQ(backend->commandLog().size(), 1u);
    drive.target->removeMedium();
    pump();
    backend->clearCommandLog();
    EXPECT_EQ(MMC_WaitTestUnitReady(ref, 20), 0);
    EXPECT_EQ(backend->commandLog().size(), 20u);
}

TEST_F(MMCCommands, WaitDiscInfoReadyStopsOnAPlausibleBlockOrAtItsDeadline) {
    tvx::device::ScriptedTarget::Answer plausible;
    plausible.data.assign(34, 0);
    plausible.data[1] = 32;
    drive.target->setAnswer(0x51, plausible);
    EXPECT_EQ(MMC_Util_WaitDiscInfoReady(ref, 1200), 0);
    EXPECT_EQ(backend->commandLog().size(), 1u);

    // A drive still formatting answers NOT READY: one command a second, seconds + 1 in all.
    tvx::device::ScriptedTarget::Answer busy;
    busy.taskStatus = tvx::device::kTaskCheckCondition;
    busy.key = 2;
    busy.asc = 0x04;
    busy.ascq = 0x04;
    drive.target->setAnswer(0x51, busy);
    backend->clearCommandLog();
    const tvx::Nanos t0 = fake.monotonicNow();
    EXPECT_EQ(MMC_Util_WaitDiscInfoReady(ref, 3), kDC_ErrCheckCondition);
    EXPECT_EQ(backend->commandLog().size(), 4u);
    EXPECT_LE(fake.monotonicNow() - t0, tvx::Nanos(4s));

    // An implausible block (a session count over 255) is waited past too.
    tvx::device::ScriptedTarget::Answer odd = plausible;
    odd.data[9] = 1;
    drive.target->setAnswer(0x51, odd);
    backend->clearCommandLog();
    EXPECT_EQ(MMC_Util_WaitDiscInfoReady(ref, 2), 0);
    EXPECT_EQ(backend->commandLog().size(), 3u);
}

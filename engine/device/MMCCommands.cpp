#include "engine/device/MMCCommands.h"

#include <array>
#include <chrono>

#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"

namespace {

using Cdb = std::array<std::uint8_t, 12>;

tvx::Status send(DC_DeviceRef device, const Cdb& cdb, void* buffer, std::uint32_t length,
                 DC_DataInOut direction, MMC_SenseData* sense,
                 std::uint32_t timeoutMs = kMMC_DefaultTimeoutMs) {
    return DC_ExecuteMMCCmd_Sync(device, cdb.data(), std::uint8_t(cdb.size()), buffer, length, direction,
                                 timeoutMs, sense);
}

// "TUR": one TEST UNIT READY whose result is ignored, sent before some commands.
void turFirst(DC_DeviceRef device, MMC_SenseData* sense) {
    MMC_TestUnitReady(device, sense);
}

}  // namespace

tvx::Status MMC_TestUnitReady(DC_DeviceRef device, MMC_SenseData* sense) {
    return send(device, Cdb{0x00}, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_FormatUnit(DC_DeviceRef device, void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    turFirst(device, sense);
    Cdb c{0x04, 0x11};
    return send(device, c, buffer, length, kDC_DataOut, sense);
}

tvx::Status MMC_Inquiry(DC_DeviceRef device, void* buffer, std::uint8_t length, MMC_SenseData* sense) {
    MMC_WaitTestUnitReady(device, 20);
    Cdb c{0x12};
    c[4] = length;
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_StartUnit(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense) {
    Cdb c{0x1B};
    c[1] = immediate ? 1 : 0;
    c[4] = 0x01;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_Eject(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense) {
    MMC_WaitTestUnitReady(device, 20);
    Cdb c{0x1B};
    c[1] = immediate ? 1 : 0;
    c[4] = 0x02;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_Load(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense) {
    Cdb c{0x1B};
    c[1] = immediate ? 1 : 0;
    c[4] = 0x03;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_LockDrive(DC_DeviceRef device, std::uint32_t prevent, MMC_SenseData* sense) {
    Cdb c{0x1E};
    c[4] = prevent ? 1 : 0;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_ReadFormatCapacities(DC_DeviceRef device, void* buffer, std::uint16_t length,
                                     MMC_SenseData* sense) {
    turFirst(device, sense);
    Cdb c{0x23};
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_WriteSectors(DC_DeviceRef device, std::uint32_t lba, void* buffer, std::uint32_t blockSize,
                             std::uint16_t blockCount, MMC_SenseData* sense) {
    Cdb c{0x2A};
    tvx::putBE32(&c[2], lba);
    tvx::putBE16(&c[7], blockCount);
    return send(device, c, buffer, blockSize * blockCount, kDC_DataOut, sense, kMMC_WriteTimeoutMs);
}

tvx::Status MMC_SynchronizeCache(DC_DeviceRef device, MMC_SenseData* sense) {
    return send(device, Cdb{0x35}, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_GetTOC(DC_DeviceRef device, void* buffer, std::uint16_t length, std::uint8_t format,
                       std::uint8_t trackOrSession, std::uint32_t msf, MMC_SenseData* sense) {
    Cdb c{0x43};
    c[1] = msf ? 0x02 : 0x00;
    c[2] = format & 0x0F;
    c[6] = trackOrSession;
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_GetConfiguration(DC_DeviceRef device, std::uint8_t rt, std::uint16_t startingFeature,
                                 void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    turFirst(device, sense);
    Cdb c{0x46};
    c[1] = rt;
    tvx::putBE16(&c[2], startingFeature);
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_GetDiscInfo(DC_DeviceRef device, void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    Cdb c{0x51};
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_GetTrackInfo(DC_DeviceRef device, std::uint8_t trackNumber, void* buffer,
                             std::uint16_t length, MMC_SenseData* sense) {
    turFirst(device, sense);
    Cdb c{0x52, 0x01};
    c[5] = trackNumber;
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_ReserveTrack(DC_DeviceRef device, std::uint32_t sizeInBlocks, MMC_SenseData* sense) {
    turFirst(device, sense);
    Cdb c{0x53};
    tvx::putBE32(&c[5], sizeInBlocks);
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_ModeSelect10(DC_DeviceRef device, std::uint16_t length, void* buffer, MMC_SenseData* sense) {
    Cdb c{0x55, 0x10};
    tvx::putBE16(&c[7], length);
    return send(device, c, buffer, length, kDC_DataOut, sense);
}

tvx::Status MMC_ModeSense10(DC_DeviceRef device, std::uint16_t pageCode, std::uint32_t pageControl,
                            std::uint16_t allocationLength, void* buffer, MMC_SenseData* sense) {
    Cdb c{0x5A};
    c[2] = std::uint8_t(((pageControl & 3) << 6) | (pageCode & 0x3F));
    tvx::putBE16(&c[7], allocationLength);
    return send(device, c, buffer, allocationLength, kDC_DataIn, sense);
}

tvx::Status MMC_CloseSessionTrack(DC_DeviceRef device, std::uint8_t closeFunction, std::uint8_t trackNumber,
                                  std::uint32_t immediate, MMC_SenseData* sense) {
    Cdb c{0x5B};
    c[1] = immediate ? 1 : 0;
    c[2] = closeFunction;
    c[5] = trackNumber;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_GetBufferCaps(DC_DeviceRef device, void* buffer, std::uint32_t length, MMC_SenseData* sense) {
    turFirst(device, sense);
    Cdb c{0x5C};
    tvx::putBE16(&c[7], std::uint16_t(length));
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_SendCueSheet(DC_DeviceRef device, void* buffer, std::uint32_t length, MMC_SenseData* sense) {
    turFirst(device, sense);
    Cdb c{0x5D};
    tvx::putBE24(&c[6], length & 0xFFFFFF);
    return send(device, c, buffer, length, kDC_DataOut, sense);
}

tvx::Status MMC_Blank(DC_DeviceRef device, std::uint8_t byte1, MMC_SenseData* sense) {
    Cdb c{0xA1};
    c[1] = byte1;
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_SetReadWriteSpeed(DC_DeviceRef device, std::uint16_t readSpeed, std::uint16_t writeSpeed,
                                  MMC_SenseData* sense) {
    Cdb c{0xBB};
    tvx::putBE16(&c[2], readSpeed);
    tvx::putBE16(&c[4], writeSpeed);
    return send(device, c, nullptr, 0, kDC_NoData, sense);
}

tvx::Status MMC_ReadCD(DC_DeviceRef device, std::uint8_t byte1, std::uint8_t byte9, std::uint32_t lba,
                       std::uint32_t blockCount, void* buffer, std::uint32_t length, MMC_SenseData* sense) {
    Cdb c{0xBE};
    c[1] = byte1;
    tvx::putBE32(&c[2], lba);
    tvx::putBE24(&c[6], blockCount & 0xFFFFFF);
    c[9] = byte9;
    return send(device, c, buffer, length, kDC_DataIn, sense);
}

tvx::Status MMC_WriteContinue(DC_DeviceRef device, std::uint32_t /*lba: the drive continues where it is*/,
                              void* buffer, std::uint32_t blockSize, std::uint16_t blockCount,
                              MMC_SenseData* sense) {
    Cdb c{0xE1};
    const std::uint32_t bytes = blockSize * blockCount;
    tvx::putBE32(&c[6], bytes);
    return send(device, c, buffer, bytes, kDC_DataOut, sense);
}

int MMC_WaitTestUnitReady(DC_DeviceRef device, std::uint32_t tries) {
    for (std::uint32_t i = 0; i < tries; ++i) {
        MMC_SenseData discarded;
        if (MMC_TestUnitReady(device, &discarded) == tvx::kNoErr) return 1;
    }
    return 0;
}

tvx::Status MMC_Util_WaitDiscInfoReady(DC_DeviceRef device, std::uint16_t seconds) {
    using namespace std::chrono;
    tvx::Clock& clock = tvx::processClock();
    const auto wholeSeconds = [&] {
        return duration_cast<std::chrono::seconds>(clock.monotonicNow()).count();
    };
    const std::int64_t deadline = wholeSeconds() + seconds;
    for (;;) {
        std::uint8_t info[64] = {};
        MMC_SenseData scratch;
        const tvx::Status s = MMC_GetDiscInfo(device, info, sizeof info, &scratch);
        if (s == tvx::kNoErr && info[0] == 0 && static_cast<std::int8_t>(info[1]) <= 64 && info[9] == 0)
            return s;
        if (wholeSeconds() >= deadline) return s;
        // Sleep to the next whole second of the clock.
        const tvx::Nanos now = clock.monotonicNow();
        const tvx::Nanos next = duration_cast<tvx::Nanos>(std::chrono::seconds(wholeSeconds() + 1));
        clock.sleepFor(next - now);
    }
}

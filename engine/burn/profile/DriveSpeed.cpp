/*
 * Asks a drive for a read and a write speed and words the outcome for a log. When SET CD SPEED
 * fails, the same speeds are packed into a performance descriptor and sent with SET STREAMING. The
 * status and sense of both attempts travel in one DriveSpeedResult, so the note can be worded
 * later without asking the drive again.
 */
#include "engine/burn/profile/DriveSpeed.h"

#include "engine/device/MMCCommands.h"
#include "engine/device/SenseTexts.h"
#include "platform/core/ByteOrder.h"
#include "platform/device/Mmc.h"

namespace {

namespace st = tvx::mmc::streaming;

// The descriptor states a speed as an amount over a time; with 1000 ms as the time, the size
// fields hold the kB/s figures unchanged.
constexpr std::uint32_t kOneSecondMs = 1000;

// The extent a performance descriptor covers: the whole recorded medium, from READ CAPACITY; a
// blank medium (or a drive without an answer) gives the extent of block 0, where writing starts.
std::uint32_t lastBlock(DC_DeviceRef drive) {
    std::uint8_t capacity[8] = {};
    MMC_SenseData sense{};
    if (MMC_ReadCapacity(drive, capacity, &sense) != tvx::kNoErr) return 0;
    // READ CAPACITY gives the address of the last block, not a count, so it fits the descriptor's
    // end field without subtracting one.
    return tvx::getBE32(capacity);
}

}  // namespace

DriveSpeedResult setDriveSpeed(DC_DeviceRef drive, std::uint16_t readKBps, std::uint16_t writeKBps) {
    DriveSpeedResult r;
    r.cdSpeed = MMC_SetReadWriteSpeed(drive, readKBps, writeKBps, &r.cdSpeedSense);
    if (r.cdSpeed == tvx::kNoErr) return r;

    std::uint8_t d[st::kDescriptorSize] = {};
    // Both speeds must be the maximum: with only one of them at it, the flag stays clear and both
    // go out as figures.
    if (readKBps == tvx::mmc::speed::kDriveMaximum && writeKBps == tvx::mmc::speed::kDriveMaximum)
        d[st::kFlags] = st::kRestoreDefaults;  // the drive's own speeds are its fastest
    tvx::putBE32(d + st::kStartLba, 0);
    tvx::putBE32(d + st::kEndLba, lastBlock(drive));
    tvx::putBE32(d + st::kReadSize, readKBps);
    tvx::putBE32(d + st::kReadTime, kOneSecondMs);
    tvx::putBE32(d + st::kWriteSize, writeKBps);
    tvx::putBE32(d + st::kWriteTime, kOneSecondMs);
    // Set before the call because `streaming` starts as kNoErr: without this flag, a command never
    // sent would look like one the drive took.
    r.streamingSent = true;
    r.streaming = MMC_SetStreaming(drive, d, &r.streamingSense);
    return r;
}

std::string driveSpeedNote(const DriveSpeedResult& result, std::uint16_t writeKBps) {
    if (result.cdSpeed == tvx::kNoErr) return {};
    const std::string cd = "SET CD SPEED (" + SCS_OutcomeText(result.cdSpeed, result.cdSpeedSense) + ")";
    if (result.set())
        return "The drive refused " + cd + "; the write speed of " + std::to_string(writeKBps) +
               " kB/s was set through SET STREAMING.";
    std::string note = "The drive refused the write speed of " + std::to_string(writeKBps) + " kB/s: " + cd;
    if (result.streamingSent)
        note += ", SET STREAMING (" + SCS_OutcomeText(result.streaming, result.streamingSense) + ")";
    return note + ". It writes at its own speed.";
}

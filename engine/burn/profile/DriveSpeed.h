// The one call that sets a drive's speeds. SET CD SPEED comes first; a drive that refuses it (DVD
// drives may, MMC moving DVD speeds to the Real-Time Streaming feature) is sent SET STREAMING with
// the same speeds. What happened is answered, never dropped: a run writes it into its log.
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/DeviceConnection.h"
#include "platform/core/Status.h"

struct DriveSpeedResult {
    tvx::Status cdSpeed = tvx::kNoErr;  // SET CD SPEED
    MMC_SenseData cdSpeedSense{};
    bool streamingSent = false;
    tvx::Status streaming = tvx::kNoErr;  // SET STREAMING, when sent
    MMC_SenseData streamingSense{};

    // The drive took one of the two commands.
    bool set() const { return cdSpeed == tvx::kNoErr || (streamingSent && streaming == tvx::kNoErr); }
};

// Speeds in kB/s; tvx::mmc::speed::kDriveMaximum asks for the drive's fastest.
DriveSpeedResult setDriveSpeed(DC_DeviceRef drive, std::uint16_t readKBps, std::uint16_t writeKBps);

// The line a run's log keeps of a speed that was not simply taken ("" when SET CD SPEED took it).
std::string driveSpeedNote(const DriveSpeedResult& result, std::uint16_t writeKBps);

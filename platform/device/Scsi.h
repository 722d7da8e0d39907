// What travels between the device layer and a drive: one SCSI command with its data buffer, and
// the answer (transport status, task status, fixed-format sense bytes, bytes moved).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/core/Status.h"

namespace tvx::device {

enum class DataDirection : std::uint8_t { None = 0, FromDevice = 1, ToDevice = 2 };

// SCSI task status values (SAM).
inline constexpr std::uint8_t kTaskGood = 0x00;
inline constexpr std::uint8_t kTaskCheckCondition = 0x02;
inline constexpr std::uint8_t kTaskBusy = 0x08;
inline constexpr std::uint8_t kTaskTaskAborted = 0x40;

inline constexpr std::size_t kSenseLength = 18;
inline constexpr std::size_t kMaxCdbLength = 16;

struct ScsiRequest {
    std::array<std::uint8_t, kMaxCdbLength> cdb{};
    std::uint8_t cdbLength = 0;
    std::uint8_t* buffer = nullptr;  // data in or out; null with direction None
    std::uint32_t length = 0;        // transfer count in bytes
    DataDirection direction = DataDirection::None;
    std::uint32_t timeoutMs = 0;  // 0: the platform's default
    // Sent by the device layer ahead of another command (a TEST UNIT READY whose answer the caller
    // never sees), not asked for by the caller: the simulated drives record it for tests.
    bool aheadOfCommand = false;

    std::uint8_t opcode() const { return cdb[0]; }
};

struct ScsiResult {
    // kPlatformOK when the command reached the drive and came back; otherwise the transport failure.
    PlatformStatus transport = kPlatformOK;
    std::uint8_t taskStatus = kTaskGood;
    // Fixed-format sense data (response code 0x70); meaningful with CHECK CONDITION.
    std::array<std::uint8_t, kSenseLength> sense{};
    std::uint64_t transferred = 0;

    std::uint8_t senseKey() const { return sense[2] & 0x0F; }
    std::uint8_t asc() const { return sense[12]; }
    std::uint8_t ascq() const { return sense[13]; }
};

// Fills `r` as CHECK CONDITION with fixed-format sense (key, ASC, ASCQ).
inline void setCheckCondition(ScsiResult& r, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    r.taskStatus = kTaskCheckCondition;
    r.sense.fill(0);
    r.sense[0] = 0x70;
    r.sense[2] = key & 0x0F;
    r.sense[7] = 10;  // additional sense length
    r.sense[12] = asc;
    r.sense[13] = ascq;
}

// Copies sense bytes into fixed format; descriptor-format sense (0x72/0x73) is converted.
// Fixed-format sense is left as it is.
void normalizeSense(std::uint8_t* sense, std::size_t length, std::array<std::uint8_t, kSenseLength>& out);

}  // namespace tvx::device

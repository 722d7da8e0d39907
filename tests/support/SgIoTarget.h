// A simulated drive as the kernel's sg driver shows it: one SG_IO header in, the command run on a
// ScsiTarget, and the header filled as the driver fills it (SCSI status, sense in fixed or
// descriptor format, driver status, residual count).
#pragma once

#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/device/sim/ScsiTarget.h"

namespace tvx::test {

enum class SenseFormat { Fixed, Descriptor };

// Linux's driver status values (include/scsi/scsi.h of the kernel; not in the user headers).
inline constexpr std::uint8_t kDriverSense = 0x08;
inline constexpr std::uint8_t kDriverTimeout = 0x06;
inline constexpr std::uint8_t kDidTimeOut = 0x03;    // host status: the command timed out on the bus
inline constexpr std::uint8_t kDidNoConnect = 0x01;  // host status: the device is not connected
inline constexpr std::uint8_t kDidError = 0x07;      // host status: the command was lost on the way

// Writes fixed-format sense (0x70) as descriptor-format sense (0x72, no descriptors), as drives
// that prefer it answer. Answers the bytes written.
inline std::size_t toDescriptorSense(const std::uint8_t* fixed, std::uint8_t* out, std::size_t room) {
    const std::uint8_t d[8] = {0x72, std::uint8_t(fixed[2] & 0x0F), fixed[12], fixed[13], 0, 0, 0, 0};
    const std::size_t n = std::min(room, sizeof d);
    std::memcpy(out, d, n);
    return n;
}

// Runs the command of `h` on `target`. `cdb`, `data` and `sense` are this side's copies of the
// caller's CDB, data buffer (dxfer_len bytes) and sense buffer (mx_sb_len bytes). Answers the errno
// the ioctl itself fails with (0: it completes, `h` filled): a drive that went away is ENODEV, as the
// sg driver answers for a detached device; a command that never reached the drive comes back with
// the host status DID_ERROR and nothing moved.
inline int answerSgIo(device::ScsiTarget& target, sg_io_hdr_t& h, const std::uint8_t* cdb, std::uint8_t* data,
                      std::uint8_t* sense, SenseFormat format) {
    device::ScsiRequest q;
    q.cdbLength = std::uint8_t(std::min<std::size_t>(h.cmd_len, device::kMaxCdbLength));
    std::copy_n(cdb, q.cdbLength, q.cdb.begin());
    q.timeoutMs = h.timeout;
    if (data && h.dxfer_len > 0 && h.dxfer_direction != SG_DXFER_NONE) {
        q.buffer = data;
        q.length = h.dxfer_len;
        q.direction = h.dxfer_direction == SG_DXFER_TO_DEV ? device::DataDirection::ToDevice
                                                           : device::DataDirection::FromDevice;
    }
    const device::ScsiResult r = target.execute(q);
    if (r.transport == kPlatformNoDevice) return ENODEV;
    if (r.transport != kPlatformOK) {
        h.status = h.masked_status = h.msg_status = 0;
        h.host_status = kDidError;
        h.driver_status = 0;
        h.sb_len_wr = 0;
        h.resid = int(h.dxfer_len);
        h.duration = 1;
        h.info = SG_INFO_CHECK;
        return 0;
    }
    h.status = r.taskStatus;
    h.masked_status = std::uint8_t((r.taskStatus >> 1) & 0x7F);
    h.msg_status = 0;
    h.host_status = 0;
    h.driver_status = 0;
    h.sb_len_wr = 0;
    h.resid = int(q.length - std::min<std::uint64_t>(r.transferred, q.length));
    h.duration = 1;
    if (r.taskStatus == device::kTaskCheckCondition && sense && h.mx_sb_len > 0) {
        if (format == SenseFormat::Descriptor) {
            h.sb_len_wr = std::uint8_t(toDescriptorSense(r.sense.data(), sense, h.mx_sb_len));
        } else {
            h.sb_len_wr = std::uint8_t(std::min<std::size_t>(h.mx_sb_len, r.sense.size()));
            std::memcpy(sense, r.sense.data(), h.sb_len_wr);
        }
        h.driver_status = kDriverSense;
    }
    h.info = (h.status || h.host_status || h.driver_status) ? SG_INFO_CHECK : SG_INFO_OK;
    return 0;
}

}  // namespace tvx::test

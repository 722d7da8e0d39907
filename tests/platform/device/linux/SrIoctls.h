// The ioctls other than SG_IO that Linux's sr and cdrom drivers answer on /dev/srN, answered the
// way those drivers answer them: the SCSI address questions of the sg interface, and the legacy
// CD-ROM calls, each turned into the MMC commands the kernel sends the drive (READ TOC for the
// table of contents, TEST UNIT READY and GET EVENT STATUS for the drive status, MODE SENSE page
// 0x2A for the capability mask, PREVENT ALLOW MEDIUM REMOVAL for the door lock). Burning and reading
// programs (cdrskin, wodim, cdrdao, growisofs, libcdio) ask them before and beside their own SG_IO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/device/sim/ScsiTarget.h"

namespace tvx::test {

// Where the drive sits on its SCSI host, as the sysfs path host<H>/target<H>:<C>:<I>/<H>:<C>:<I>:<L>.
struct ScsiAddress {
    int host = 0, channel = 0, id = 0, lun = 0;
};

// What the driver keeps per device between calls.
struct SrDriverState {
    ScsiAddress address;
    bool keepLocked = false;        // CDROM_LOCKDOOR 1 was asked: an eject is refused
    bool mediaChanged = false;      // a medium came or went since CDROM_MEDIA_CHANGED last asked
    int reservedSize = 0x7FFFFFFF;  // SG_SET_RESERVED_SIZE's last value (the device's, INT_MAX at first)
};

// The argument of one ioctl: its value (for calls that pass a number), access to the caller's
// memory it points at (for calls that pass a structure), and to the memory a pointer inside that
// structure points at (a pointer at `offset`, `n` bytes); both null when it cannot be reached.
struct IoctlArg {
    unsigned long value = 0;
    std::function<std::uint8_t*(std::size_t n)> memory;
    std::function<std::uint8_t*(std::size_t offset, std::size_t n)> pointee;
};

// The ioctl's return value and, when it is -1, its errno.
struct IoctlReply {
    int result = 0;
    int error = 0;
};

// Answers `request` on the drive; nullopt for a request these drivers do not know (the caller
// answers ENOTTY, as the kernel does). Tray moves go through `target.setTray`.
std::optional<IoctlReply> answerSrIoctl(device::ScsiTarget& target, SrDriverState& state,
                                        unsigned long request, const IoctlArg& arg);

}  // namespace tvx::test

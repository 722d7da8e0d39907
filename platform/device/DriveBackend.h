// The drive registry of the platform, behind which a back-end stands: `sim` (simulated drives for
// tests and the demo mode) or `linux` (udev for drives and media, SG_IO for commands, O_EXCL for
// exclusive access).
//
// Concepts follow what the device layer expects of a registry: every drive has a registry path,
// a medium's path lies below its drive's path, drives and media come and go with events, an
// authoring drive has a drive interface that answers common questions without exclusive access
// and hands out a task interface through which exclusive access is taken and commands run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Status.h"
#include "platform/device/Scsi.h"

namespace tvx {
class RunLoop;
}

namespace tvx::device {

struct DriveProperties {
    // False for a read-only drive that accepts no MMC command (its medium is read as a raw device).
    bool authoring = true;
    // Empty when the registry does not know the value.
    std::string interconnect;  // "ATAPI", "USB", "SCSI", ...
    std::string vendor;
    std::string product;
    std::string revision;
};

struct MediumDescription {
    std::string registryPath;  // below the drive's path
    std::string deviceName;    // the whole medium's device name (sr0, disk2); may be empty
    bool isCD = false;
    bool isDVD = false;
    std::vector<std::uint8_t> toc;  // READ TOC format 2 layout as the registry keeps it; may be empty
    std::string rawDevicePath;      // where the raw sectors of a CD are read; may be empty
};

struct MountEntry {
    std::string source;      // "/dev/sr0"
    std::string mountPoint;  // "/media/user/DISC"
};

// One command in flight: executed once, synchronously or asynchronously.
class Task {
  public:
    virtual ~Task() = default;
    // A platform status other than OK means the command was not delivered.
    virtual PlatformStatus executeSync(const ScsiRequest& request, ScsiResult& result) = 0;
    // Starts the command; `done` is later called on `loop`'s thread with the result. A status other
    // than OK means it was not started and `done` is never called.
    virtual PlatformStatus executeAsync(const ScsiRequest& request, RunLoop& loop,
                                        std::function<void(const ScsiResult&)> done) = 0;
};

// The interface through which a process takes a drive for itself and sends it commands.
class TaskInterface {
  public:
    virtual ~TaskInterface() = default;
    // kPlatformOK when granted; kPlatformExclusiveAccess while someone else holds the drive.
    virtual PlatformStatus obtainExclusiveAccess() = 0;
    virtual PlatformStatus releaseExclusiveAccess() = 0;
    // Null when the platform gives no task.
    virtual std::unique_ptr<Task> createTask() = 0;
};

// The interface of an authoring drive that answers questions without exclusive access.
class DriveInterface {
  public:
    virtual ~DriveInterface() = default;
    // Sends a read-only question (READ TOC, READ DISC/TRACK INFORMATION, GET CONFIGURATION, TEST
    // UNIT READY, MODE SENSE; a plan's READ CD, READ SUB-CHANNEL and INQUIRY too) without
    // exclusive access. Answers kPlatformExclusiveAccess, without sending anything, while the
    // drive is held exclusively (also by this process).
    virtual PlatformStatus query(const ScsiRequest& request, ScsiResult& result) = 0;
    virtual PlatformStatus getTrayState(bool& open) = 0;
    virtual PlatformStatus setTrayState(bool open) = 0;
    // Null when the platform gives no task interface.
    virtual std::shared_ptr<TaskInterface> taskInterface() = 0;
};

// Receives the registry's events, always on the run loop given to start().
class DriveEventSink {
  public:
    virtual ~DriveEventSink() = default;
    virtual void drivesAppeared(const std::vector<std::string>& paths) = 0;
    virtual void drivesDisappeared(const std::vector<std::string>& paths) = 0;
    // One entry per medium that appeared or went away: its registry path, or empty when the
    // registry could not tell it.
    virtual void mediaChanged(const std::vector<std::string>& mediumPaths) = 0;
};

class DriveBackend {
  public:
    virtual ~DriveBackend() = default;

    virtual const char* name() const = 0;

    // Starts delivering events to `sink` on `loop`. Events of drives already present are not
    // sent: the caller lists them with presentDrives() and presentMedia().
    virtual PlatformStatus start(RunLoop& loop, DriveEventSink& sink) = 0;
    virtual void stop() = 0;

    virtual std::vector<std::string> presentDrives() = 0;
    virtual std::vector<std::string> presentMedia() = 0;
    // False when the path no longer names a drive of the registry.
    virtual bool pathResolves(const std::string& drivePath) = 0;
    virtual PlatformStatus readProperties(const std::string& drivePath, DriveProperties& out) = 0;
    // Null for a drive without an authoring interface, or when the platform gives none.
    virtual std::shared_ptr<DriveInterface> openDriveInterface(const std::string& drivePath) = 0;
    // The medium in a drive, if any.
    virtual std::optional<MediumDescription> mediumOf(const std::string& drivePath) = 0;
    // The device name of the medium in a drive ("sr0"), empty when there is none. Where the
    // registry has to ask the drive for the rest of the description (its TOC), this asks nothing.
    virtual std::string mediumDeviceName(const std::string& drivePath) {
        const auto m = mediumOf(drivePath);
        return m ? m->deviceName : std::string();
    }

    virtual std::vector<MountEntry> mountTable() = 0;
    // Asks for an unmount or mount of a device ("sr0", "sdb1"); does not wait for it.
    virtual PlatformStatus requestUnmount(const std::string& deviceName) = 0;
    virtual PlatformStatus requestMount(const std::string& deviceName) = 0;
};

// True when `name` is a plain device name that may be handed to a system tool: letters, digits,
// '_' and '-', not starting with '-', at most 64 characters.
bool isSafeDeviceName(const std::string& name);

// True when the file system source `source` ("/dev/sdb1") lies on the whole medium `deviceName`
// ("sdb"): the device itself or one of its partitions in Linux naming ("sdb1"; "nvme0n1p2",
// "sr0p1" for names ending in a digit) and in the naming of the original platform ("disk2s1").
bool isDeviceOrPartition(const std::string& source, const std::string& deviceName);

// The back-end the application uses: `sim` when TVX_SIMULATED_DRIVES names a drive description
// file, else `linux`.
std::shared_ptr<DriveBackend> makeDefaultBackend();
// The same, with *error set (and no line logged) when the description file cannot be loaded; the
// back-end then has no drive.
std::shared_ptr<DriveBackend> makeDefaultBackend(std::string* error);

}  // namespace tvx::device

// The drive registry of a Linux machine: udev lists the optical drives and reports drives and
// media coming and going; commands go to the drive through SG_IO on its device node; exclusive
// access is an O_EXCL open; the tray moves with the CD-ROM ioctls; unmount and mount requests go
// to udisksctl, started directly (never through a shell).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/DriveBackend.h"

struct udev;
struct udev_monitor;

namespace tvx::device {

class LinuxBackend final : public DriveBackend, public std::enable_shared_from_this<LinuxBackend> {
  public:
    LinuxBackend();
    ~LinuxBackend() override;

    const char* name() const override { return "linux"; }
    PlatformStatus start(RunLoop& loop, DriveEventSink& sink) override;
    void stop() override;
    std::vector<std::string> presentDrives() override;
    std::vector<std::string> presentMedia() override;
    bool pathResolves(const std::string& drivePath) override;
    PlatformStatus readProperties(const std::string& drivePath, DriveProperties& out) override;
    std::shared_ptr<DriveInterface> openDriveInterface(const std::string& drivePath) override;
    std::optional<MediumDescription> mediumOf(const std::string& drivePath) override;
    std::string mediumDeviceName(const std::string& drivePath) override;
    std::vector<MountEntry> mountTable() override;
    PlatformStatus requestUnmount(const std::string& deviceName) override;
    PlatformStatus requestMount(const std::string& deviceName) override;

    // The device node of a drive ("/dev/sr0"), empty when the path names no drive.
    std::string deviceNode(const std::string& drivePath);

  private:
    void onMonitorReadable();

    std::mutex mutex_;
    // libudev is not thread-safe: its context and every object made from it are used under this
    // lock (a copy's reader and writer threads ask for the medium's device name at once). Taken
    // after mutex_ where both are held.
    std::mutex udevMutex_;
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    RunLoop* loop_ = nullptr;
    DriveEventSink* sink_ = nullptr;
    std::uint64_t monitorSource_ = 0;
    // Medium presence as last seen, per drive path, to tell insert and removal from other changes;
    // its keys are also the drives this registry has listed or announced.
    std::map<std::string, bool> mediumSeen_;
};

// Parses the text of /proc/self/mounts (octal escapes such as \040 decoded).
std::vector<MountEntry> parseMountTable(const std::string& text);

// Runs a program with arguments, without a shell, and does not wait for it. kPlatformOK when it
// was started.
PlatformStatus spawnDetached(const std::vector<std::string>& argv);

}  // namespace tvx::device

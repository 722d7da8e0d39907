// The simulated drive registry: drives that tests (and the application's demo mode) plug in and
// out, each answering commands through a ScsiTarget, with fault injection, a command log, a
// mount table and the record of unmount and mount requests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/device/DriveBackend.h"
#include "platform/device/sim/ScsiTarget.h"

namespace tvx::device {

struct SimDriveConfig {
    std::string deviceName = "sr0";  // the medium's device name; the registry path is made from it
    DriveProperties properties;      // properties.authoring false: a read-only drive
    std::shared_ptr<ScsiTarget> target;
};

struct SimCommandRecord {
    std::string drivePath;
    std::array<std::uint8_t, kMaxCdbLength> cdb{};
    std::uint8_t cdbLength = 0;
    DataDirection direction = DataDirection::None;
    std::uint32_t length = 0;
    std::uint32_t timeoutMs = 0;
    std::vector<std::uint8_t> dataOutHead;  // first bytes sent to the drive (at most 64)
    bool query = false;                     // sent through the drive interface, not a task
    bool aheadOfCommand = false;            // ScsiRequest::aheadOfCommand
    Nanos time{0};
};

struct SimFault {
    enum class Kind {
        CheckCondition,  // the command ends with CHECK CONDITION and the given sense
        Transport,       // the command is not delivered
        NoTask,          // the platform gives no task for it
    };
    Kind kind = Kind::CheckCondition;
    std::uint8_t key = 0, asc = 0, ascq = 0;
    int opcode = -1;  // -1: any command
    int count = 1;    // how many matching commands fail
};

class SimBackend final : public DriveBackend, public std::enable_shared_from_this<SimBackend> {
  public:
    explicit SimBackend(Clock& clock = tvx::processClock());
    ~SimBackend() override;

    const char* name() const override { return "sim"; }
    PlatformStatus start(RunLoop& loop, DriveEventSink& sink) override;
    void stop() override;
    std::vector<std::string> presentDrives() override;
    std::vector<std::string> presentMedia() override;
    bool pathResolves(const std::string& drivePath) override;
    PlatformStatus readProperties(const std::string& drivePath, DriveProperties& out) override;
    std::shared_ptr<DriveInterface> openDriveInterface(const std::string& drivePath) override;
    std::optional<MediumDescription> mediumOf(const std::string& drivePath) override;
    std::vector<MountEntry> mountTable() override;
    PlatformStatus requestUnmount(const std::string& deviceName) override;
    PlatformStatus requestMount(const std::string& deviceName) override;

    // Hot-plug. plugDrive answers the drive's registry path; the events reach the sink on its loop.
    std::string plugDrive(SimDriveConfig config);
    void unplugDrive(const std::string& drivePath);
    static std::string registryPathFor(const std::string& deviceName);
    static std::string mediumPathFor(const std::string& drivePath) { return drivePath + "/medium"; }
    // Posts a medium event with the given path (also paths of no drive, or empty).
    void postMediumEvent(const std::string& mediumPath);

    // Fault injection, per drive.
    void injectFault(const std::string& drivePath, SimFault fault);
    void clearFaults(const std::string& drivePath);
    // Another process holds the drive exclusively for `duration` of the clock (Nanos::max(): for good).
    void holdByOtherProcess(const std::string& drivePath, Nanos duration);
    void setNoDriveInterface(const std::string& drivePath, bool on);
    void setNoTaskInterface(const std::string& drivePath, bool on);
    void setPropertiesUnreadable(const std::string& drivePath, bool on);
    // The platform can neither report nor move the tray (a drive whose tray the system does not
    // control): its tray calls fail while commands still reach the drive.
    void setTrayUnavailable(const std::string& drivePath, bool on);
    bool heldExclusively(const std::string& drivePath);

    // The mount table and the requests made of it.
    void addMount(const std::string& source, const std::string& mountPoint);
    std::vector<std::string> unmountRequests();
    std::vector<std::string> mountRequests();

    // Every command sent to any drive, in order.
    std::vector<SimCommandRecord> commandLog();
    void clearCommandLog();

    std::shared_ptr<ScsiTarget> target(const std::string& drivePath);

    struct Drive;  // shared with the interfaces handed out

  private:
    friend class SimTask;
    friend class SimTaskInterface;
    friend class SimDriveInterface;

    std::shared_ptr<Drive> find(const std::string& drivePath);
    void post(std::function<void()> event);
    void log(const Drive& d, const ScsiRequest& q, bool query);
    // Applies a pending fault to a command; true when the command must not reach the target.
    bool takeFault(Drive& d, const ScsiRequest& q, SimFault::Kind kind, ScsiResult* result);

    Clock& clock_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Drive>> drives_;
    RunLoop* loop_ = nullptr;
    DriveEventSink* sink_ = nullptr;
    std::shared_ptr<bool> alive_;
    std::vector<MountEntry> mounts_;
    std::vector<std::string> unmountRequests_;
    std::vector<std::string> mountRequests_;
    std::vector<SimCommandRecord> log_;
};

}  // namespace tvx::device

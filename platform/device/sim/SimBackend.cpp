/*
 * Keeps a registry of plugged drives and passes commands to their targets. openDriveInterface
 * gives a drive interface, whose taskInterface gives a task interface, whose createTask gives
 * tasks; commands go in through query or through a task, and a task needs exclusive access
 * obtained first. Two locks share the work: the backend's mutex_ guards registry, flags, faults
 * and logs, and each drive's commandMutex serialises its commands. Hot-plug and medium events are
 * posted to the loop given to start and look up the sink only when they run, so before start or
 * after stop they go nowhere.
 */
#include "platform/device/sim/SimBackend.h"

#include <algorithm>

#include "platform/runloop/RunLoop.h"

namespace tvx::device {

// Shared by the registry and the interfaces and tasks handed out, so it outlives its removal from
// the registry. The flags, the hold time and the fault list are read and written under the
// backend's mutex_; commands and tray calls to the target run under commandMutex.
struct SimBackend::Drive {
    std::string path;
    SimDriveConfig config;
    std::mutex commandMutex;  // one command at a time reaches the target
    // Goes false once, in unplugDrive, and never back: plugging in again makes a new Drive, so old
    // interfaces keep answering kPlatformNoDevice.
    bool plugged = true;
    bool exclusive = false;   // held by a task interface of this process
    Nanos otherHeldUntil{0};  // held by another process until then
    bool noDriveInterface = false;
    bool noTaskInterface = false;
    bool trayUnavailable = false;
    bool propertiesUnreadable = false;
    std::vector<SimFault> faults;
};

namespace {
// The end time itself no longer counts as held, and the default of 0 means no hold. Call with
// mutex_ locked, as otherHeldUntil is guarded by it.
bool heldByOther(const SimBackend::Drive& d, Clock& clock) {
    return clock.monotonicNow() < d.otherHeldUntil;
}
}  // namespace

// Sends commands under the exclusive access of the task interface that made it. The holding flag
// is shared with that interface, so a task that outlives the access is refused from then on.
class SimTask final : public Task {
  public:
    SimTask(std::shared_ptr<SimBackend> backend, std::shared_ptr<SimBackend::Drive> drive,
            std::shared_ptr<bool> holding)
        : backend_(std::move(backend)), drive_(std::move(drive)), holding_(std::move(holding)) {}

    PlatformStatus executeSync(const ScsiRequest& q, ScsiResult& r) override { return run(q, r); }

    // The command runs to its end here, on the caller's thread; only the callback is deferred to
    // the loop. When run fails (unplugged, no exclusive access, transport error) the status is
    // returned and `done` is never called. A CHECK CONDITION fault counts as delivered, so it does
    // reach `done`.
    PlatformStatus executeAsync(const ScsiRequest& q, RunLoop& loop,
                                std::function<void(const ScsiResult&)> done) override {
        // On the heap because the posted callback reads it after this method has returned.
        auto result = std::make_shared<ScsiResult>();
        const PlatformStatus s = run(q, *result);
        if (s != kPlatformOK) return s;
        loop.post([result, done = std::move(done)] { done(*result); });
        return kPlatformOK;
    }

  private:
    PlatformStatus run(const ScsiRequest& q, ScsiResult& r) {
        r = ScsiResult{};
        {
            std::lock_guard<std::mutex> g(backend_->mutex_);
            // Logged before the checks, so the log also shows commands refused for a missing drive
            // or missing access. SimDriveInterface::query logs only after its checks.
            backend_->log(*drive_, q, false);
            if (!drive_->plugged) return kPlatformNoDevice;
            if (!*holding_) return kPlatformNotPrivileged;  // tasks run only under exclusive access
            // Transport faults go first: with one of each kind pending for an opcode, the first
            // command fails in transport and the next one ends with CHECK CONDITION.
            if (backend_->takeFault(*drive_, q, SimFault::Kind::Transport, &r)) return kPlatformIPCError;
            if (backend_->takeFault(*drive_, q, SimFault::Kind::CheckCondition, &r)) return kPlatformOK;
        }
        // mutex_ has been released by now, and must be: a target that reports a medium change
        // while executing ends up in postMediumEvent, which locks mutex_, and a std::mutex can't
        // be locked twice by one thread.
        std::lock_guard<std::mutex> g(drive_->commandMutex);
        r = drive_->config.target->execute(q);
        return r.transport;
    }

    std::shared_ptr<SimBackend> backend_;
    std::shared_ptr<SimBackend::Drive> drive_;
    std::shared_ptr<bool> holding_;
};

// Holds or gives up exclusive access to one drive. drive_->exclusive says that some task interface
// has it, *holding_ that this one does; both change together under mutex_.
class SimTaskInterface final : public TaskInterface {
  public:
    SimTaskInterface(std::shared_ptr<SimBackend> backend, std::shared_ptr<SimBackend::Drive> drive)
        : backend_(std::move(backend)), drive_(std::move(drive)), holding_(std::make_shared<bool>(false)) {}
    // Dropping the interface gives the drive back, and the tasks it made then answer
    // kPlatformNotPrivileged.
    ~SimTaskInterface() override { releaseExclusiveAccess(); }

    PlatformStatus obtainExclusiveAccess() override {
        std::lock_guard<std::mutex> g(backend_->mutex_);
        if (!drive_->plugged) return kPlatformNoDevice;
        // Asking again while holding succeeds without nesting: one release ends it, however often
        // access was obtained.
        if (*holding_) return kPlatformOK;
        if (drive_->exclusive || heldByOther(*drive_, backend_->clock_)) return kPlatformExclusiveAccess;
        drive_->exclusive = true;
        *holding_ = true;
        return kPlatformOK;
    }

    PlatformStatus releaseExclusiveAccess() override {
        std::lock_guard<std::mutex> g(backend_->mutex_);
        // Without this check, an interface that never got access would clear the hold of another
        // one.
        if (!*holding_) return kPlatformOK;
        *holding_ = false;
        drive_->exclusive = false;
        return kPlatformOK;
    }

    std::unique_ptr<Task> createTask() override {
        {
            std::lock_guard<std::mutex> g(backend_->mutex_);
            // Only fills the parameter: takeFault ignores the opcode for NoTask faults, as no
            // command exists yet.
            ScsiRequest any;
            if (backend_->takeFault(*drive_, any, SimFault::Kind::NoTask, nullptr)) return nullptr;
        }
        return std::make_unique<SimTask>(backend_, drive_, holding_);
    }

  private:
    std::shared_ptr<SimBackend> backend_;
    std::shared_ptr<SimBackend::Drive> drive_;
    std::shared_ptr<bool> holding_;
};

// The non-exclusive way to a drive. Queries are refused while anyone holds the drive, a task
// interface of this process included; the tray calls don't look at exclusive access.
class SimDriveInterface final : public DriveInterface {
  public:
    SimDriveInterface(std::shared_ptr<SimBackend> backend, std::shared_ptr<SimBackend::Drive> drive)
        : backend_(std::move(backend)), drive_(std::move(drive)) {}

    PlatformStatus query(const ScsiRequest& q, ScsiResult& r) override {
        // Cleared first, so a refused query leaves no data of an earlier one in r.
        r = ScsiResult{};
        {
            std::lock_guard<std::mutex> g(backend_->mutex_);
            if (!drive_->plugged) return kPlatformNoDevice;
            if (drive_->exclusive || heldByOther(*drive_, backend_->clock_)) return kPlatformExclusiveAccess;
            backend_->log(*drive_, q, true);
            if (backend_->takeFault(*drive_, q, SimFault::Kind::Transport, &r)) return kPlatformIPCError;
            if (backend_->takeFault(*drive_, q, SimFault::Kind::CheckCondition, &r)) return kPlatformOK;
        }
        std::lock_guard<std::mutex> g(drive_->commandMutex);
        r = drive_->config.target->execute(q);
        return r.transport;
    }

    // `open` is written only on success. An unplugged drive answers kPlatformNoDevice even when
    // its tray is also marked unavailable.
    PlatformStatus getTrayState(bool& open) override {
        if (!alive()) return kPlatformNoDevice;
        if (trayUnavailable()) return kPlatformUnsupported;
        std::lock_guard<std::mutex> g(drive_->commandMutex);
        open = drive_->config.target->trayOpen();
        return kPlatformOK;
    }

    PlatformStatus setTrayState(bool open) override {
        if (!alive()) return kPlatformNoDevice;
        if (trayUnavailable()) return kPlatformUnsupported;
        std::lock_guard<std::mutex> g(drive_->commandMutex);
        return drive_->config.target->setTray(open);
    }

    // Each call makes a new interface with its own holding flag, so two of them compete: while one
    // has access, the other gets kPlatformExclusiveAccess.
    std::shared_ptr<TaskInterface> taskInterface() override {
        std::lock_guard<std::mutex> g(backend_->mutex_);
        if (!drive_->plugged || drive_->noTaskInterface) return nullptr;
        return std::make_shared<SimTaskInterface>(backend_, drive_);
    }

  private:
    // Locks mutex_ itself, like alive(), so neither may be called with it held.
    bool trayUnavailable() {
        std::lock_guard<std::mutex> g(backend_->mutex_);
        return drive_->trayUnavailable;
    }
    bool alive() {
        std::lock_guard<std::mutex> g(backend_->mutex_);
        return drive_->plugged;
    }
    std::shared_ptr<SimBackend> backend_;
    std::shared_ptr<SimBackend::Drive> drive_;
};

SimBackend::SimBackend(Clock& clock) : clock_(clock), alive_(std::make_shared<bool>(true)) {}

// The listeners capture a bare `this`, and a target may live on through other owners, so they are
// removed here. Clearing *alive_ makes events still queued on the loop return without touching the
// backend.
SimBackend::~SimBackend() {
    *alive_ = false;
    for (auto& kv : drives_) kv.second->config.target->setMediumListener(nullptr);
}

// Only stores the pointers; loop and sink must stay valid until stop. Drives plugged in earlier
// are not announced, but presentDrives lists them.
PlatformStatus SimBackend::start(RunLoop& loop, DriveEventSink& sink) {
    std::lock_guard<std::mutex> g(mutex_);
    loop_ = &loop;
    sink_ = &sink;
    return kPlatformOK;
}

void SimBackend::stop() {
    std::lock_guard<std::mutex> g(mutex_);
    loop_ = nullptr;
    sink_ = nullptr;
}

std::string SimBackend::registryPathFor(const std::string& deviceName) {
    return "/sim/bus0/" + deviceName;
}

std::vector<std::string> SimBackend::presentDrives() {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::string> out;
    for (const auto& kv : drives_) out.push_back(kv.first);
    return out;
}

std::vector<std::string> SimBackend::presentMedia() {
    std::vector<std::string> out;
    for (const auto& path : presentDrives()) {
        // presentDrives has released the lock, so a drive may be unplugged before its turn; find
        // then gives null and it is left out.
        auto d = find(path);
        if (d && d->config.target->medium()) out.push_back(mediumPathFor(path));
    }
    return out;
}

// Returns with mutex_ released, so callers lock it again to touch the flags. The shared pointer
// keeps the Drive valid if it is unplugged in between.
std::shared_ptr<SimBackend::Drive> SimBackend::find(const std::string& drivePath) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = drives_.find(drivePath);
    return it == drives_.end() ? nullptr : it->second;
}

bool SimBackend::pathResolves(const std::string& drivePath) {
    return find(drivePath) != nullptr;
}

PlatformStatus SimBackend::readProperties(const std::string& drivePath, DriveProperties& out) {
    auto d = find(drivePath);
    if (!d) return kPlatformNoDevice;
    std::lock_guard<std::mutex> g(mutex_);
    if (d->propertiesUnreadable) return kPlatformError;
    out = d->config.properties;
    return kPlatformOK;
}

std::shared_ptr<DriveInterface> SimBackend::openDriveInterface(const std::string& drivePath) {
    auto d = find(drivePath);
    if (!d) return nullptr;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!d->config.properties.authoring || d->noDriveInterface) return nullptr;
    }
    // shared_from_this needs a backend owned by a std::shared_ptr. The interface then keeps the
    // backend alive.
    return std::make_shared<SimDriveInterface>(shared_from_this(), d);
}

std::optional<MediumDescription> SimBackend::mediumOf(const std::string& drivePath) {
    auto d = find(drivePath);
    if (!d) return std::nullopt;
    std::optional<ScsiTarget::MediumState> m;
    {
        // Waits for a running command, so the medium isn't read halfway through a change made by
        // it.
        std::lock_guard<std::mutex> g(d->commandMutex);
        m = d->config.target->medium();
    }
    if (!m) return std::nullopt;
    MediumDescription out;
    out.registryPath = mediumPathFor(drivePath);
    out.deviceName = d->config.deviceName;
    out.isCD = m->isCD;
    out.isDVD = m->isDVD;
    out.toc = m->toc;
    out.rawDevicePath = m->rawImagePath;
    return out;
}

std::vector<MountEntry> SimBackend::mountTable() {
    std::lock_guard<std::mutex> g(mutex_);
    return mounts_;
}

// Records the request and drops the mounts whose source is exactly the device: "sr0" removes
// "/dev/sr0" but not "/dev/sr0s1". A name that fails the check is not recorded; a device with no
// mount still answers kPlatformOK.
PlatformStatus SimBackend::requestUnmount(const std::string& deviceName) {
    if (!isSafeDeviceName(deviceName)) return kPlatformBadArgument;
    std::lock_guard<std::mutex> g(mutex_);
    unmountRequests_.push_back(deviceName);
    const std::string source = "/dev/" + deviceName;
    mounts_.erase(std::remove_if(mounts_.begin(), mounts_.end(),
                                 [&](const MountEntry& m) { return m.source == source; }),
                  mounts_.end());
    return kPlatformOK;
}

// Only records the request; the mount table changes through addMount and requestUnmount.
PlatformStatus SimBackend::requestMount(const std::string& deviceName) {
    if (!isSafeDeviceName(deviceName)) return kPlatformBadArgument;
    std::lock_guard<std::mutex> g(mutex_);
    mountRequests_.push_back(deviceName);
    return kPlatformOK;
}

// Queues an event for the loop, or drops it when the backend isn't started. Must be called without
// mutex_, which it locks.
void SimBackend::post(std::function<void()> event) {
    RunLoop* loop;
    {
        std::lock_guard<std::mutex> g(mutex_);
        loop = loop_;
    }
    if (!loop) return;
    // Weak, so a queued event doesn't keep the flag alive; an expired or false flag means the
    // backend is gone.
    std::weak_ptr<bool> alive = alive_;
    loop->post([alive, event = std::move(event)] {
        auto a = alive.lock();
        if (!a || !*a) return;
        event();
    });
}

std::string SimBackend::plugDrive(SimDriveConfig config) {
    const std::string path = registryPathFor(config.deviceName);
    auto d = std::make_shared<Drive>();
    d->path = path;
    d->config = std::move(config);
    if (!d->config.target) d->config.target = std::make_shared<ScriptedTarget>();
    // Has to be removed again in unplugDrive or the destructor, as it holds a bare `this`.
    d->config.target->setMediumListener([this, path] { postMediumEvent(mediumPathFor(path)); });
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Registered before the event is posted, so a sink told of the path can already look it
        // up.
        drives_[path] = d;
    }
    post([this, path] {
        DriveEventSink* sink;
        {
            std::lock_guard<std::mutex> g(mutex_);
            sink = sink_;
        }
        // Called with mutex_ released, because the sink may call back into methods such as
        // readProperties that lock it.
        if (sink) sink->drivesAppeared({path});
    });
    return path;
}

// Flags and registry change under one lock, then the event is posted. Interfaces still held by
// callers see plugged go false. An unknown path does nothing and posts no event.
void SimBackend::unplugDrive(const std::string& drivePath) {
    std::shared_ptr<Drive> d;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = drives_.find(drivePath);
        if (it == drives_.end()) return;
        d = it->second;
        d->plugged = false;
        d->exclusive = false;
        drives_.erase(it);
    }
    d->config.target->setMediumListener(nullptr);
    post([this, drivePath] {
        DriveEventSink* sink;
        {
            std::lock_guard<std::mutex> g(mutex_);
            sink = sink_;
        }
        if (sink) sink->drivesDisappeared({drivePath});
    });
}

void SimBackend::postMediumEvent(const std::string& mediumPath) {
    post([this, mediumPath] {
        DriveEventSink* sink;
        {
            std::lock_guard<std::mutex> g(mutex_);
            sink = sink_;
        }
        if (sink) sink->mediaChanged({mediumPath});
    });
}

void SimBackend::injectFault(const std::string& drivePath, SimFault fault) {
    if (auto d = find(drivePath)) {
        std::lock_guard<std::mutex> g(mutex_);
        d->faults.push_back(fault);
    }
}

void SimBackend::clearFaults(const std::string& drivePath) {
    if (auto d = find(drivePath)) {
        std::lock_guard<std::mutex> g(mutex_);
        d->faults.clear();
    }
}

void SimBackend::holdByOtherProcess(const std::string& drivePath, Nanos duration) {
    if (auto d = find(drivePath)) {
        const Nanos now = clock_.monotonicNow();
        std::lock_guard<std::mutex> g(mutex_);
        // Saturates instead of overflowing: with now at 5 s and duration Nanos::max(), the
        // duration exceeds max - 5 s, so the hold lasts for good. A duration of 0 gives an end
        // equal to now, which ends any earlier hold.
        d->otherHeldUntil = duration >= Nanos::max() - now ? Nanos::max() : now + duration;
    }
}

void SimBackend::setNoDriveInterface(const std::string& drivePath, bool on) {
    if (auto d = find(drivePath)) {
        std::lock_guard<std::mutex> g(mutex_);
        d->noDriveInterface = on;
    }
}

// Affects later taskInterface calls only; task interfaces already handed out keep working.
void SimBackend::setNoTaskInterface(const std::string& drivePath, bool on) {
    if (auto d = find(drivePath)) {
        std::lock_guard<std::mutex> g(mutex_);
        d->noTaskInterface = on;
    }
}

void SimBackend::setTrayUnavailable(const std::string& drivePath, bool on) {
    if (auto d = find(drivePath)) {
        std::lock_guard<std::mutex> g(mutex_);
        d->trayUnavailable = on;
    }
}

void SimBackend::setPropertiesUnreadable(const std::string& drivePath, bool on) {
    if (auto d = find(drivePath)) {
        std::lock_guard<std::mutex> g(mutex_);
        d->propertiesUnreadable = on;
    }
}

// True only for a hold by a task interface; one set by holdByOtherProcess doesn't show here.
bool SimBackend::heldExclusively(const std::string& drivePath) {
    auto d = find(drivePath);
    std::lock_guard<std::mutex> g(mutex_);
    return d && d->exclusive;
}

void SimBackend::addMount(const std::string& source, const std::string& mountPoint) {
    std::lock_guard<std::mutex> g(mutex_);
    mounts_.push_back({source, mountPoint});
}

std::vector<std::string> SimBackend::unmountRequests() {
    std::lock_guard<std::mutex> g(mutex_);
    return unmountRequests_;
}

std::vector<std::string> SimBackend::mountRequests() {
    std::lock_guard<std::mutex> g(mutex_);
    return mountRequests_;
}

std::vector<SimCommandRecord> SimBackend::commandLog() {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void SimBackend::clearCommandLog() {
    std::lock_guard<std::mutex> g(mutex_);
    log_.clear();
}

std::shared_ptr<ScsiTarget> SimBackend::target(const std::string& drivePath) {
    auto d = find(drivePath);
    return d ? d->config.target : nullptr;
}

// The caller holds mutex_, so the log keeps the order in which commands came in across all drives.
void SimBackend::log(const Drive& d, const ScsiRequest& q, bool query) {
    SimCommandRecord rec;
    rec.drivePath = d.path;
    rec.cdb = q.cdb;
    rec.cdbLength = q.cdbLength;
    rec.direction = q.direction;
    rec.length = q.length;
    rec.timeoutMs = q.timeoutMs;
    rec.query = query;
    rec.aheadOfCommand = q.aheadOfCommand;
    rec.time = clock_.monotonicNow();
    // Copies the head, since the buffer is the caller's: a 2048-byte write keeps 64 bytes, a
    // 12-byte one all 12.
    if (q.direction == DataDirection::ToDevice && q.buffer)
        rec.dataOutHead.assign(q.buffer, q.buffer + std::min<std::uint32_t>(q.length, 64));
    log_.push_back(std::move(rec));
}

// Uses up one count of the oldest fault that fits; the caller holds mutex_. A fault with opcode
// 0x2A skips a request with 0x28, while a negative opcode fits any. `r` may be null when no result
// is wanted.
bool SimBackend::takeFault(Drive& d, const ScsiRequest& q, SimFault::Kind kind, ScsiResult* r) {
    for (auto it = d.faults.begin(); it != d.faults.end(); ++it) {
        if (it->kind != kind) continue;
        if (kind != SimFault::Kind::NoTask && it->opcode >= 0 && it->opcode != q.opcode()) continue;
        if (r && kind == SimFault::Kind::CheckCondition) setCheckCondition(*r, it->key, it->asc, it->ascq);
        if (r && kind == SimFault::Kind::Transport) r->transport = kPlatformIPCError;
        // With count 2, the first match leaves 1 and the second reaches 0 and removes the fault. A
        // count of 0 or less still fires once. Erasing invalidates `it`, so the loop must be left
        // right after.
        if (--it->count <= 0) d.faults.erase(it);
        return true;
    }
    return false;
}

}  // namespace tvx::device

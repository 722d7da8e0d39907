// Exclusive access, command execution and the unmount of a drive's medium.
#include <algorithm>
#include <chrono>

#include "engine/device/DeviceConnectionInternal.h"
#include "platform/core/Clock.h"
#include "platform/device/Mmc.h"
#include "platform/runloop/RunLoop.h"

using tvx::device::DataDirection;
using tvx::device::ScsiRequest;
using tvx::device::ScsiResult;
using tvx::device::TaskInterface;

namespace {

constexpr auto kExclusiveRetryFor = std::chrono::seconds(16);
constexpr auto kExclusiveRetryStep = std::chrono::seconds(1);
// How often a wait with several stops to hear looks at them.
constexpr auto kStopLookStep = std::chrono::milliseconds(50);

// The innermost stop scope open on this thread.
thread_local const DC_StopScope* t_stops = nullptr;

// Asks for exclusive access at once and then once a second, until 16 seconds after the first
// request have passed (at most 17 requests); a stop of the thread ends the wait (kDC_ErrStopped).
tvx::Status waitForExclusiveAccess(TaskInterface& ti) {
    tvx::Clock& clock = tvx::processClock();
    const tvx::Nanos start = clock.monotonicNow();
    for (;;) {
        if (ti.obtainExclusiveAccess() == tvx::kPlatformOK) return tvx::kNoErr;
        if (clock.monotonicNow() - start >= kExclusiveRetryFor) return kDC_ErrNoExclusive;
        if (!DC_WaitStep(kExclusiveRetryStep)) return kDC_ErrStopped;
    }
}

void fillSense(MMC_SenseData* sense, const ScsiResult& r) {
    if (!sense) return;
    sense->key = r.senseKey();
    sense->code = r.asc();
    sense->qualifier = r.ascq();
}

// The status of a command sent and answered at once.
tvx::Status syncResult(tvx::PlatformStatus delivered, const ScsiResult& r, MMC_SenseData* sense) {
    tvx::Status result = tvx::kNoErr;
    // A drive that went away (unplugged, powered off) is told apart from a lost command.
    if (delivered == tvx::kPlatformNoDevice)
        result = kDC_ErrNoDevice;
    else if (delivered != tvx::kPlatformOK)
        result = kDC_ErrNotDelivered;
    if (r.taskStatus != tvx::device::kTaskGood) {
        fillSense(sense, r);
        // RECOVERED ERROR: the command completed, the drive only reports what it took; the
        // caller still sees the sense.
        const bool recovered = r.taskStatus == tvx::device::kTaskCheckCondition &&
                               r.senseKey() == tvx::mmc::key::kRecoveredError;
        if (result == tvx::kNoErr && !recovered) result = kDC_ErrCheckCondition;
    }
    return result;
}

ScsiRequest requestOf(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer, std::uint32_t length,
                      DC_DataInOut direction, std::uint32_t timeoutMs) {
    ScsiRequest q;
    std::copy_n(cdb, cdbLength, q.cdb.begin());
    q.cdbLength = cdbLength;
    if (buffer && length) {
        q.buffer = static_cast<std::uint8_t*>(buffer);
        q.length = length;
        q.direction = direction == kDC_DataIn ? DataDirection::FromDevice : DataDirection::ToDevice;
    }
    q.timeoutMs = timeoutMs;
    return q;
}

// Scopes of DC_QuestionsOnly open on this thread.
thread_local int t_questionsOnly = 0;

// Everything an asynchronous command needs until its completion has run. The temporary
// exclusive access of an unlocked drive lives here, so it outlasts the command and its completion.
struct AsyncContext {
    std::unique_ptr<tvx::device::Task> task;
    std::shared_ptr<TaskInterface> temporaryAccess;
    std::shared_ptr<myMMCDevice> device;  // keeps the record alive while the command runs
    DC_CommandCompletion completion = nullptr;
    void* userData = nullptr;
};

tvx::Status ExecuteMMCCmd(DC_DeviceRef ref, const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                          std::uint32_t length, DC_DataInOut direction, std::uint32_t timeoutMs,
                          MMC_SenseData* sense, bool async, DC_CommandCompletion completion, void* userData) {
    if (sense) *sense = MMC_SenseData{0, 0, 0};
    auto d = GetMMCDeviceData(ref);
    if (!d || !d->mmcInterface) return kDC_ErrNoDevice;
    if (!cdb || cdbLength == 0 || cdbLength > tvx::device::kMaxCdbLength) return tvx::kErrBadArgument;

    std::lock_guard<std::mutex> commandGuard(d->commandLock);
    std::shared_ptr<TaskInterface> ti;
    const bool locked = d->locked != 0;
    if (!locked && t_questionsOnly > 0) {
        // A question asked without the drive: through its question interface, neither unmounting
        // nor waiting. Only what reads is a question (an answer, or TEST UNIT READY).
        const bool question = direction == kDC_DataIn || cdb[0] == tvx::mmc::op::kTestUnitReady;
        if (async || !question) return kDC_ErrNoExclusive;
        const ScsiRequest q = requestOf(cdb, cdbLength, buffer, length, direction, timeoutMs);
        ScsiResult r;
        const tvx::PlatformStatus delivered = d->mmcInterface->query(q, r);
        if (delivered == tvx::kPlatformExclusiveAccess) return kDC_ErrNoExclusive;
        return syncResult(delivered, r, sense);
    }
    if (locked) {
        ti = d->taskInterface;
    } else {
        DC_MacX_UnmountMedia(ref);
        ti = d->mmcInterface->taskInterface();
        if (!ti) return kDC_ErrNoDevice;
        if (const tvx::Status s = waitForExclusiveAccess(*ti); s != tvx::kNoErr) return s;
    }

    tvx::Status result = tvx::kNoErr;
    bool releaseNow = !locked;
    std::unique_ptr<tvx::device::Task> task = ti->createTask();
    if (!task) {
        result = kDC_ErrPlatform;
    } else {
        ScsiRequest q = requestOf(cdb, cdbLength, buffer, length, direction, async ? 0 : timeoutMs);
        q.aheadOfCommand = dcSendingAheadOfCommand;
        if (!async) {
            ScsiResult r;
            result = syncResult(task->executeSync(q, r), r, sense);
        } else {
            auto ctx = std::make_shared<AsyncContext>();
            ctx->device = d;
            ctx->completion = completion;
            ctx->userData = userData;
            if (!locked) ctx->temporaryAccess = ti;
            tvx::device::Task* raw = task.get();
            ctx->task = std::move(task);
            const tvx::PlatformStatus started =
                raw->executeAsync(q, tvx::RunLoop::current(), [ctx](const ScsiResult& r) {
                    MMC_SenseData s{0, 0, 0};
                    if (r.taskStatus != tvx::device::kTaskGood) fillSense(&s, r);
                    ctx->task.reset();
                    if (ctx->completion) ctx->completion(&s, r.transferred, ctx->userData);
                    if (ctx->temporaryAccess) ctx->temporaryAccess->releaseExclusiveAccess();
                    ctx->temporaryAccess.reset();
                });
            if (started != tvx::kPlatformOK) {
                result = kDC_ErrPlatform;
            } else {
                releaseNow = false;  // the completion gives the temporary access back
            }
        }
    }
    if (releaseNow && ti->releaseExclusiveAccess() != tvx::kPlatformOK && result == tvx::kNoErr)
        result = kDC_ErrPlatform;
    return result;
}

}  // namespace

DC_StopScope::DC_StopScope(const std::atomic<bool>* stop) : stop_(stop), outer_(t_stops) {
    t_stops = this;
}

DC_StopScope::~DC_StopScope() {
    t_stops = outer_;
}

bool DC_StopRequested() {
    for (const DC_StopScope* s = t_stops; s; s = s->outer_)
        if (s->stop_ && s->stop_->load(std::memory_order_acquire)) return true;
    return false;
}

bool DC_WaitStep(tvx::Nanos d) {
    tvx::Clock& clock = tvx::processClock();
    if (DC_StopRequested()) return false;
    // No stop to hear: the plain sleep. One: the clock's own cancellable sleep. Several: short
    // steps that look at all of them.
    if (!t_stops) {
        clock.sleepFor(d);
        return true;
    }
    if (!t_stops->outer_) return clock.sleepFor(d, t_stops->stop_) && !DC_StopRequested();
    const tvx::Nanos end = clock.monotonicNow() + d;
    for (tvx::Nanos now = clock.monotonicNow(); now < end; now = clock.monotonicNow()) {
        clock.sleepFor(std::min<tvx::Nanos>(end - now, kStopLookStep), t_stops->stop_);
        if (DC_StopRequested()) return false;
    }
    return true;
}

DC_QuestionsOnly::DC_QuestionsOnly() {
    ++t_questionsOnly;
}

DC_QuestionsOnly::~DC_QuestionsOnly() {
    --t_questionsOnly;
}

tvx::Status DC_LockDevice(DC_DeviceRef device, std::uint32_t lock) {
    auto d = GetMMCDeviceData(device);
    if (!d || !d->mmcInterface) return kDC_ErrNoDevice;
    std::lock_guard<std::mutex> g(d->commandLock);
    if (lock) {
        if (d->locked) return tvx::kNoErr;
        if (t_questionsOnly > 0) return kDC_ErrNoExclusive;  // taking the drive is no question
        DC_MacX_UnmountMedia(device);
        auto ti = d->mmcInterface->taskInterface();
        if (!ti) return kDC_ErrNoExclusive;
        if (const tvx::Status s = waitForExclusiveAccess(*ti); s != tvx::kNoErr) return s;
        d->taskInterface = std::move(ti);
        d->locked = 1;
        return tvx::kNoErr;
    }
    d->locked = 0;
    if (d->taskInterface) {
        d->taskInterface->releaseExclusiveAccess();
        d->taskInterface.reset();
    }
    return tvx::kNoErr;
}

tvx::Status DC_CheckExclusiveAccess(DC_DeviceRef device) {
    auto d = GetMMCDeviceData(device);
    if (!d || !d->mmcInterface) return kDC_ErrNoDevice;
    std::lock_guard<std::mutex> g(d->commandLock);
    if (d->locked) return tvx::kNoErr;
    if (t_questionsOnly > 0) return kDC_ErrNoExclusive;  // that is asked when the drive is taken
    DC_MacX_UnmountMedia(device);
    auto ti = d->mmcInterface->taskInterface();
    if (!ti) return kDC_ErrNoExclusive;
    if (const tvx::Status s = waitForExclusiveAccess(*ti); s != tvx::kNoErr) return s;
    ti->releaseExclusiveAccess();
    return tvx::kNoErr;
}

tvx::Status DC_ExecuteMMCCmd_Sync(DC_DeviceRef device, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                  void* buffer, std::uint32_t length, DC_DataInOut direction,
                                  std::uint32_t timeoutMs, MMC_SenseData* sense) {
    return ExecuteMMCCmd(device, cdb, cdbLength, buffer, length, direction, timeoutMs, sense, false, nullptr,
                         nullptr);
}

tvx::Status DC_ExecuteMMCCmd_Async(DC_DeviceRef device, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                   void* buffer, std::uint32_t length, DC_DataInOut direction,
                                   DC_CommandCompletion completion, void* userData) {
    return ExecuteMMCCmd(device, cdb, cdbLength, buffer, length, direction, 0, nullptr, true, completion,
                         userData);
}

int DC_MacX_UnmountMedia(DC_DeviceRef device) {
    std::string path;
    auto backend = DC_Backend();
    if (!backend || !GetServiceObject(device, &path)) return 0;
    // Only the name is needed: on Linux the full description would cost a READ TOC before every
    // command.
    const std::string deviceName = backend->mediumDeviceName(path);
    if (deviceName.empty() || !tvx::device::isSafeDeviceName(deviceName)) return 1;
    for (const auto& m : backend->mountTable()) {
        if (!tvx::device::isDeviceOrPartition(m.source, deviceName)) continue;
        const std::string name = m.source.substr(m.source.rfind('/') + 1);
        if (tvx::device::isSafeDeviceName(name)) backend->requestUnmount(name);
    }
    return 1;
}

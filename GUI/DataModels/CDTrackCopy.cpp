#include "GUI/DataModels/CDTrackCopy.h"

#include "platform/core/Log.h"

namespace tvx::gui {

bool CDTrackCopyQueue::append(const std::vector<CDTrackCopyRequest>& requests) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    items_.insert(items_.end(), requests.begin(), requests.end());
    return true;
}

bool CDTrackCopyQueue::next(std::size_t i, CDTrackCopyRequest* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i >= items_.size()) {
        closed_ = true;
        return false;
    }
    *out = items_[i];
    return true;
}

std::size_t CDTrackCopyQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

std::vector<CDTrackCopyRequest> CDTrackCopyQueue::items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
}

DriveCopyCounter& DriveCopyCounter::shared() {
    static DriveCopyCounter counter;
    return counter;
}

bool DriveCopyCounter::workerEnded(DC_DeviceRef drive) {
    auto it = running_.find(drive);
    if (it == running_.end()) return true;
    if (--it->second > 0) return false;
    running_.erase(it);
    return true;
}

int DriveCopyCounter::running(DC_DeviceRef drive) const {
    auto it = running_.find(drive);
    return it == running_.end() ? 0 : it->second;
}

void runCDTrackCopy(CDTrackCopyQueue& queue, const std::atomic<bool>& closing, CDTrackCopySteps& steps,
                    const CDTrackFileCopy& copy) {
    CDTrackCopyRequest request;
    bool closed = false;
    for (std::size_t i = 0; !(closed = closing.load(std::memory_order_acquire)) && queue.next(i, &request);
         ++i) {
        steps.copyStarting(request);
        const PlatformStatus result = copy(request.source, request.destination);
        if (result != kPlatformOK)
            logf(LogLevel::Warn, "copy of audio track %s to %s failed (0x%08X)", request.source.c_str(),
                 request.destination.c_str(), unsigned(result));
        steps.copyFinished(request, result);
    }
    logf(LogLevel::Info, "Swapping Thread Ending");
    steps.workerEnded(closed);
}

}  // namespace tvx::gui

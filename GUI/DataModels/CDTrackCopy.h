// Copying audio tracks from a CD to the temporary folder in the background: one worker per source
// drive and audio table reads its queue in order, so the reads of one CD stay sequential. The
// windows' parts (titles, records, notifications) run on the main thread in the order the worker
// hands them over; this side needs no widget.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/device/DeviceConnection.h"
#include "platform/core/Status.h"

namespace tvx::gui {

struct CDTrackCopyRequest {
    std::string title;         // the file's name, shown again when the copy is done
    std::string source;        // its path on the CD
    std::string destination;   // the path in our temporary folder the track already points at
    std::uint64_t nodeId = 0;  // the track, looked up in the list on the main thread
};

// A worker's queue. Appended on the main thread, read by the worker; the lock is held only around
// the access. Once the worker has found no request left the queue is closed: an append then
// answers false and the caller starts a new worker.
class CDTrackCopyQueue {
  public:
    bool append(const std::vector<CDTrackCopyRequest>& requests);
    // Request i; false (and the queue closed) when there is none.
    bool next(std::size_t i, CDTrackCopyRequest* out);
    std::size_t size() const;
    // Every request appended so far, in order.
    std::vector<CDTrackCopyRequest> items() const;

  private:
    mutable std::mutex mutex_;
    std::vector<CDTrackCopyRequest> items_;
    bool closed_ = false;
};

// Running copy workers per source drive, across every window: a drive goes back to ready only
// when no worker reads it any more. Main thread only.
class DriveCopyCounter {
  public:
    static DriveCopyCounter& shared();
    void workerStarted(DC_DeviceRef drive) { ++running_[drive]; }
    // True when it was the drive's last worker.
    bool workerEnded(DC_DeviceRef drive);
    int running(DC_DeviceRef drive) const;

  private:
    std::map<DC_DeviceRef, int> running_;
};

// The steps a worker hands to the main thread, in this order per request, then ended once.
class CDTrackCopySteps {
  public:
    virtual ~CDTrackCopySteps() = default;
    virtual void copyStarting(const CDTrackCopyRequest& request) = 0;
    // `result` 0: the destination holds the whole file. Otherwise nothing is left at the
    // destination and the track goes back to its CD path.
    virtual void copyFinished(const CDTrackCopyRequest& request, PlatformStatus result) = 0;
    // `closing`: the window closes, the queue may hold requests never copied.
    virtual void workerEnded(bool closing) = 0;
};

using CDTrackFileCopy =
    std::function<PlatformStatus(const std::string& source, const std::string& destination)>;

// The worker's body: copies the queue's requests in turn until none is left or `closing` is set
// (the file in hand is finished first).
void runCDTrackCopy(CDTrackCopyQueue& queue, const std::atomic<bool>& closing, CDTrackCopySteps& steps,
                    const CDTrackFileCopy& copy);

}  // namespace tvx::gui

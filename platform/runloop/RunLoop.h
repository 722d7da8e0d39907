// The one small run loop of the platform layers: file-descriptor sources, timers and tasks posted
// from any thread, all run on the loop's own thread. The device layer delivers its drive and
// medium callbacks here, on the thread that started it. Tests pump a loop by hand; the Qt
// application drives it from its event loop through wakeFd() and nextDue().
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"

namespace tvx {

class RunLoop {
  public:
    using Task = std::function<void()>;
    using FdHandler = std::function<void(short revents)>;
    using Id = std::uint64_t;

    // Without a clock the loop follows the process clock of the moment (tests replace it).
    RunLoop();
    explicit RunLoop(Clock& clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The loop of the calling thread, created on first use.
    static RunLoop& current();

    // Queues a task; safe from any thread while the loop lives. Tasks run in the order posted.
    void post(Task task);

    // How a thread that may outlive the loop (a command's worker) posts to it: a post after the
    // loop's end is dropped instead of reaching freed memory. Copies share one loop.
    class Poster {
      public:
        // False when the loop has ended; the task is then destroyed on the calling thread.
        bool post(Task task) const;

      private:
        friend class RunLoop;
        struct Inbox;
        explicit Poster(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
        std::shared_ptr<Inbox> inbox_;
    };
    Poster poster() const { return Poster(inbox_); }

    // A timer on this loop's clock; `repeat` re-arms it with the same interval.
    Id addTimer(Nanos interval, bool repeat, Task task);
    void removeTimer(Id id);

    // Watches a descriptor for poll(2) events (POLLIN, POLLOUT).
    Id addFd(int fd, short events, FdHandler handler);
    void removeFd(Id id);

    // Runs what is ready: posted tasks, due timers, ready descriptors. Waits at most `timeout` (on
    // the real clock) for something to become ready. Answers how many callbacks ran.
    std::size_t runOnce(Nanos timeout = Nanos::zero());

    // Runs ready work until nothing is left (bounded, so a task that re-posts itself ends).
    std::size_t pumpUntilIdle(std::size_t maxRounds = 1000);

    // Runs until stop() is called (from a callback or another thread).
    void run();
    void stop();

    // Runs `task` on the loop's thread as the loop ends (its destructor; for current(), when its
    // thread ends, exit() included), before anything of the loop goes: what registered sources with
    // the loop takes them away there. Handlers run last-added first; a removed one never runs.
    Id addEndHandler(Task task);
    void removeEndHandler(Id id);

    // A descriptor that becomes readable when the loop has work; an outer event loop watches it.
    int wakeFd() const;
    // Time until the next timer is due, if any.
    std::optional<Nanos> nextDue() const;

    std::thread::id thread() const { return thread_; }
    Clock& clockRef() const { return clock_ ? *clock_ : processClock(); }

  private:
    struct Timer {
        Nanos due;
        Nanos interval;
        bool repeat;
        Task task;
    };
    struct FdSource {
        int fd;
        short events;
        std::shared_ptr<FdHandler> handler;
    };

    std::size_t runPosted();
    std::size_t runTimers();
    std::size_t pollFds(Nanos timeout);
    void drainWake();

    Clock* clock_ = nullptr;
    std::thread::id thread_;
    // Posted tasks and the wake descriptor, shared with the posters; guarded by its own mutex.
    std::shared_ptr<Poster::Inbox> inbox_;
    mutable std::mutex mutex_;  // timers, descriptors and the stop flag
    std::map<Id, Timer> timers_;
    std::map<Id, FdSource> fds_;
    std::map<Id, Task> endHandlers_;
    Id nextId_ = 1;
    bool stopped_ = false;
};

}  // namespace tvx

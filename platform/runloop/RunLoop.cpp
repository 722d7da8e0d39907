/*
 * Runs posted tasks, due timers and ready descriptors on the thread that drives the loop; runOnce
 * is one pass, which run and pumpUntilIdle repeat. Posted tasks sit in the inbox under its own
 * mutex, shared with Poster copies that may outlive the loop; timers, descriptors, end handlers
 * and the stop flag are under mutex_. Callbacks are taken out under a lock and called after it is
 * released, so they may call back into the loop.
 */
#include "platform/runloop/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace tvx {

// The descriptor is made once and closed only after `ended` is set, both under the mutex, so a
// poster never writes to a closed (or reused) descriptor.
struct RunLoop::Poster::Inbox {
    std::mutex mutex;
    std::vector<Task> posted;
    // Non-blocking, so that drainWake ends when the counter is empty. If the descriptor cannot be
    // made it is -1: poll ignores it, and tasks still run on the next pass.
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool ended = false;
};

bool RunLoop::Poster::post(Task task) const {
    if (!inbox_) return false;
    std::lock_guard<std::mutex> g(inbox_->mutex);
    if (inbox_->ended) return false;
    inbox_->posted.push_back(std::move(task));
    if (inbox_->wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(inbox_->wakeFd, &one, sizeof one);
    }
    return true;
}

RunLoop::RunLoop() : thread_(std::this_thread::get_id()), inbox_(std::make_shared<Poster::Inbox>()) {}

RunLoop::RunLoop(Clock& clock) : RunLoop() {
    clock_ = &clock;
}

RunLoop::~RunLoop() {
    // The end handlers run outside the lock: they remove their sources from this loop.
    for (;;) {
        Task handler;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (endHandlers_.empty()) break;
            // Ids rise, so the last entry is the newest handler. Looking again each round lets a
            // handler add or remove others.
            auto last = std::prev(endHandlers_.end());
            handler = std::move(last->second);
            endHandlers_.erase(last);
        }
        if (handler) handler();
    }
    std::vector<Task> dropped;
    {
        std::lock_guard<std::mutex> g(inbox_->mutex);
        inbox_->ended = true;
        if (inbox_->wakeFd >= 0) ::close(inbox_->wakeFd);
        dropped.swap(inbox_->posted);
    }
    // Tasks that never ran are destroyed here, outside the lock: what they hold may post again.
}

int RunLoop::wakeFd() const {
    return inbox_->wakeFd;
}

RunLoop& RunLoop::current() {
    thread_local std::unique_ptr<RunLoop> loop;
    if (!loop) loop = std::make_unique<RunLoop>();
    return *loop;
}

void RunLoop::post(Task task) {
    Poster(inbox_).post(std::move(task));
}

RunLoop::Id RunLoop::addTimer(Nanos interval, bool repeat, Task task) {
    std::lock_guard<std::mutex> g(mutex_);
    const Id id = nextId_++;
    timers_.emplace(id, Timer{clockRef().monotonicNow() + interval, interval, repeat, std::move(task)});
    return id;
}

void RunLoop::removeTimer(Id id) {
    std::lock_guard<std::mutex> g(mutex_);
    timers_.erase(id);
}

RunLoop::Id RunLoop::addFd(int fd, short events, FdHandler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    const Id id = nextId_++;
    // Shared, so that pollFds can keep the handler alive while it runs and removes its own source.
    fds_.emplace(id, FdSource{fd, events, std::make_shared<FdHandler>(std::move(handler))});
    return id;
}

void RunLoop::removeFd(Id id) {
    std::lock_guard<std::mutex> g(mutex_);
    // The descriptor is not closed. A pollFds pass under way has its own list and may still call
    // the handler once.
    fds_.erase(id);
}

RunLoop::Id RunLoop::addEndHandler(Task task) {
    std::lock_guard<std::mutex> g(mutex_);
    const Id id = nextId_++;
    endHandlers_.emplace(id, std::move(task));
    return id;
}

void RunLoop::removeEndHandler(Id id) {
    std::lock_guard<std::mutex> g(mutex_);
    endHandlers_.erase(id);
}

std::optional<Nanos> RunLoop::nextDue() const {
    std::lock_guard<std::mutex> g(mutex_);
    if (timers_.empty()) return std::nullopt;
    Nanos first = Nanos::max();
    for (const auto& kv : timers_) first = std::min(first, kv.second.due);
    return std::max(Nanos::zero(), first - clockRef().monotonicNow());
}

void RunLoop::drainWake() {
    std::uint64_t value;
    // One read takes the whole count and resets it; the next fails and ends the loop.
    while (inbox_->wakeFd >= 0 && ::read(inbox_->wakeFd, &value, sizeof value) > 0) {
    }
}

std::size_t RunLoop::runPosted() {
    std::vector<Task> batch;
    {
        std::lock_guard<std::mutex> g(inbox_->mutex);
        // Tasks posted while this batch runs wait for the next one, so a task that re-posts itself
        // cannot hold the loop here.
        batch.swap(inbox_->posted);
    }
    for (auto& t : batch) t();
    return batch.size();
}

std::size_t RunLoop::runTimers() {
    // Collect the due timers first: a timer callback may add or remove timers.
    std::vector<std::pair<Id, Task>> due;
    {
        std::lock_guard<std::mutex> g(mutex_);
        const Nanos now = clockRef().monotonicNow();
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.due <= now) {
                due.emplace_back(it->first, it->second.task);
                // A repeating timer with a zero interval would be due on each pass, so it runs
                // once and goes.
                if (it->second.repeat && it->second.interval > Nanos::zero()) {
                    // Counted from now, so missed periods are dropped: with an interval of 10, due
                    // at 100 and run at 135, it is next due at 145.
                    it->second.due = now + it->second.interval;
                    ++it;
                } else {
                    it = timers_.erase(it);
                }
            } else {
                ++it;
            }
        }
    }
    for (auto& d : due) d.second();
    return due.size();
}

std::size_t RunLoop::pollFds(Nanos timeout) {
    std::vector<pollfd> pfds;
    std::vector<std::shared_ptr<FdHandler>> handlers;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Entry 0 is the wake descriptor, so handlers[i - 1] belongs to pfds[i].
        pfds.push_back(pollfd{inbox_->wakeFd, POLLIN, 0});
        for (const auto& kv : fds_) {
            pfds.push_back(pollfd{kv.second.fd, kv.second.events, 0});
            handlers.push_back(kv.second.handler);
        }
    }
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    int n = ::poll(pfds.data(), pfds.size(), std::max(ms, 0));
    if (n <= 0) return 0;
    if (pfds[0].revents) drainWake();
    std::size_t ran = 0;
    for (std::size_t i = 1; i < pfds.size(); ++i) {
        // poll reports POLLERR, POLLHUP and POLLNVAL unasked, so handlers can get bits they did
        // not name.
        if (pfds[i].revents) {
            (*handlers[i - 1])(pfds[i].revents);
            ++ran;
        }
    }
    return ran;
}

std::size_t RunLoop::runOnce(Nanos timeout) {
    std::size_t ran = runPosted() + runTimers();
    if (ran == 0) {
        Nanos wait = timeout;
        if (auto due = nextDue()) wait = std::min(wait, *due);
        {
            std::lock_guard<std::mutex> g(inbox_->mutex);
            // Covers a task posted since runPosted even when there is no wake descriptor.
            if (!inbox_->posted.empty()) wait = Nanos::zero();
        }
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (stopped_) wait = Nanos::zero();
        }
        ran += pollFds(wait);
        ran += runPosted() + runTimers();
    } else {
        // Work was done, so do not wait, but give descriptors their turn even while tasks keep
        // coming.
        ran += pollFds(Nanos::zero());
    }
    return ran;
}

std::size_t RunLoop::pumpUntilIdle(std::size_t maxRounds) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < maxRounds; ++i) {
        const std::size_t n = runOnce(Nanos::zero());
        if (n == 0) break;
        total += n;
    }
    return total;
}

void RunLoop::run() {
    for (;;) {
        {
            // A stop() that came before run() started ends this run at once.
            std::lock_guard<std::mutex> g(mutex_);
            if (stopped_) {
                // Taken back so that the loop can be run again.
                stopped_ = false;
                return;
            }
        }
        runOnce(std::chrono::milliseconds(500));
    }
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopped_ = true;
    }
    // The flag is set first; the empty task then wakes a waiting poll, so run sees the flag
    // without sitting out its 500 ms.
    post([] {});
}

}  // namespace tvx

#include "platform/core/Clock.h"

#include <algorithm>
#include <thread>

namespace tvx {

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};
constexpr Nanos kCancelPollStep = std::chrono::milliseconds(20);
}  // namespace

Nanos SystemClock::monotonicNow() const {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

Nanos SystemClock::wallNow() const {
    return std::chrono::duration_cast<Nanos>(std::chrono::system_clock::now().time_since_epoch());
}

bool SystemClock::sleepFor(Nanos d, const std::atomic<bool>* cancel) {
    if (!cancel) {
        std::this_thread::sleep_for(d);
        return true;
    }
    // A cancellable sleep wakes in short steps to look at the flag; it never spins.
    const Nanos deadline = monotonicNow() + d;
    while (!cancel->load(std::memory_order_acquire)) {
        const Nanos now = monotonicNow();
        if (now >= deadline) return true;
        std::this_thread::sleep_for(std::min(deadline - now, kCancelPollStep));
    }
    return false;
}

void SystemClock::waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Nanos d) {
    cv.wait_for(lock, d);
}

FakeClock::FakeClock(Nanos wallStart) : wallOffset_(wallStart) {}

Nanos FakeClock::monotonicNow() const {
    std::lock_guard<std::mutex> g(mutex_);
    return mono_;
}

Nanos FakeClock::wallNow() const {
    std::lock_guard<std::mutex> g(mutex_);
    return wallOffset_ + mono_;
}

bool FakeClock::sleepFor(Nanos d, const std::atomic<bool>* cancel) {
    if (cancel && cancel->load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> g(mutex_);
    if (d > Nanos::zero()) mono_ += d;
    slept_ += std::max(d, Nanos::zero());
    ++sleeps_;
    return true;
}

void FakeClock::waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Nanos d) {
    // Give a notifier a brief real chance; when none came, the wait ran its whole fake length.
    if (cv.wait_for(lock, std::chrono::milliseconds(2)) == std::cv_status::timeout) {
        std::lock_guard<std::mutex> g(mutex_);
        if (d > Nanos::zero()) mono_ += d;
    }
}

void FakeClock::advance(Nanos d) {
    std::lock_guard<std::mutex> g(mutex_);
    mono_ += d;
}

void FakeClock::setWall(Nanos wall) {
    std::lock_guard<std::mutex> g(mutex_);
    wallOffset_ = wall - mono_;
}

Nanos FakeClock::sleptTotal() const {
    std::lock_guard<std::mutex> g(mutex_);
    return slept_;
}

std::size_t FakeClock::sleepCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return sleeps_;
}

Clock& processClock() {
    return *g_clock.load(std::memory_order_acquire);
}

ScopedClock::ScopedClock(Clock& c) : previous_(g_clock.exchange(&c, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() {
    g_clock.store(previous_, std::memory_order_release);
}

}  // namespace tvx

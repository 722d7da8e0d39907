// The one injectable clock and sleeper of the process.
//
// Every wait of more than a moment goes through it, so that tests can run a 16-second retry or an
// hour of drive polling in fake time. Waits are timed and wake early on cancellation.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tvx {

using Nanos = std::chrono::nanoseconds;

class Clock {
  public:
    virtual ~Clock() = default;

    // Monotonic time since an arbitrary origin.
    virtual Nanos monotonicNow() const = 0;
    // Calendar time (seconds and below since the Unix epoch, UTC).
    virtual Nanos wallNow() const = 0;

    // Sleeps for `d`, or less when `cancel` becomes true. Returns false when cancelled.
    virtual bool sleepFor(Nanos d, const std::atomic<bool>* cancel = nullptr) = 0;

    // One timed wait on a condition variable (the caller holds `lock` and loops on its predicate).
    // Returns when notified, or when `d` has passed on this clock.
    virtual void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Nanos d) = 0;

    // Waits until `pred` holds or `d` has passed; answers the predicate.
    template <class Pred>
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Nanos d, Pred pred) {
        const Nanos deadline = monotonicNow() + d;
        while (!pred()) {
            const Nanos now = monotonicNow();
            if (now >= deadline) return pred();
            waitOn(cv, lock, deadline - now);
        }
        return true;
    }

    std::int64_t wallSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(wallNow()).count();
    }
};

// The real clock.
class SystemClock final : public Clock {
  public:
    Nanos monotonicNow() const override;
    Nanos wallNow() const override;
    bool sleepFor(Nanos d, const std::atomic<bool>* cancel = nullptr) override;
    void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Nanos d) override;
};

// A clock for tests: time moves only when a test advances it or when someone sleeps on it (a
// sleep advances the fake time by its length at once). A condition wait gives other threads a
// short real-time chance to notify, then moves fake time on by the full wait.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(Nanos wallStart = std::chrono::seconds(1'000'000'000));

    Nanos monotonicNow() const override;
    Nanos wallNow() const override;
    bool sleepFor(Nanos d, const std::atomic<bool>* cancel = nullptr) override;
    void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Nanos d) override;

    void advance(Nanos d);
    void setWall(Nanos wall);
    // Total fake time spent in sleepFor (not in advance) since construction.
    Nanos sleptTotal() const;
    std::size_t sleepCount() const;

  private:
    mutable std::mutex mutex_;
    Nanos mono_{0};
    Nanos wallOffset_;
    Nanos slept_{0};
    std::size_t sleeps_ = 0;
};

// The clock every component uses unless it was handed another one.
Clock& processClock();

// Replaces the process clock for the lifetime of this object (tests).
class ScopedClock {
  public:
    explicit ScopedClock(Clock& c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

}  // namespace tvx

// A process clock for window tests that tells whether a wait kept a window's thread from its
// events. Time is the fake clock's; a sleep on another thread returns only once the window's
// thread has turned its event loop since the sleep began (a zero timer there fired), so such a
// wait lasts as many event-loop turns as it has steps. A sleep on the window's thread cannot wait
// for its own events: it passes at once and is counted. Paused, the turns are not counted: a wait
// elsewhere stands still at its next step while the window's events go on, unless the sleep was
// given a cancel that is set (a cancellable sleep wakes on it whatever the time).
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/core/Clock.h"

namespace tvx::test {

class EventPacedClock final : public tvx::Clock {
  public:
    explicit EventPacedClock(tvx::Clock& time) : time_(time) {
        turner_.setInterval(0);
        QObject::connect(&turner_, &QTimer::timeout, [this] {
            const std::lock_guard<std::mutex> hold(mutex_);
            if (!paused_) ++turns_;
            // Paused too: a sleep whose cancel came wakes, as a cancellable sleep does.
            turned_.notify_all();
        });
        turner_.start();
    }
    ~EventPacedClock() override {
        turner_.stop();
        const std::lock_guard<std::mutex> hold(mutex_);
        gone_ = true;
        turned_.notify_all();
    }

    tvx::Nanos monotonicNow() const override { return time_.monotonicNow(); }
    tvx::Nanos wallNow() const override { return time_.wallNow(); }
    bool sleepFor(tvx::Nanos d, const std::atomic<bool>* cancel = nullptr) override {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++onWindowThread_;
        } else {
            std::unique_lock<std::mutex> hold(mutex_);
            const std::size_t seen = turns_;
            ++waiting_;
            turned_.wait(hold, [&] {
                return turns_ > seen || gone_ || (cancel && cancel->load(std::memory_order_acquire));
            });
            --waiting_;
            ++offWindowThread_;
        }
        return time_.sleepFor(d, cancel);
    }
    void waitOn(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, tvx::Nanos d) override {
        time_.waitOn(cv, lock, d);
    }

    // Holds the waits elsewhere at their next step, and lets them go on (the window's thread).
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }

    // Sleeps on the window's thread, and sleeps elsewhere that each waited for one of its turns.
    std::size_t sleepsOnWindowThread() const { return onWindowThread_; }
    std::size_t pacedSleeps() const { return offWindowThread_; }
    // Sleeps elsewhere waiting for a turn now.
    std::size_t waitingSleeps() const { return waiting_; }

  private:
    tvx::Clock& time_;
    QTimer turner_;
    std::mutex mutex_;
    std::condition_variable turned_;
    std::size_t turns_ = 0;
    bool gone_ = false;
    bool paused_ = false;  // the window's thread only
    std::atomic<std::size_t> onWindowThread_{0};
    std::atomic<std::size_t> offWindowThread_{0};
    std::atomic<std::size_t> waiting_{0};
};

}  // namespace tvx::test

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/Clock.h"

using namespace tvx;
using namespace std::chrono_literals;

TEST(FakeClock, SleepsMoveFakeTimeAtOnceAndCancellationStopsThem) {
    FakeClock fake;
    ScopedClock scope(fake);
    const auto start = std::chrono::steady_clock::now();
    const Nanos t0 = processClock().monotonicNow();
    for (int i = 0; i < 16; ++i) processClock().sleepFor(1s);
    EXPECT_EQ(processClock().monotonicNow() - t0, Nanos(16s));
    EXPECT_EQ(fake.sleptTotal(), Nanos(16s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    std::atomic<bool> cancel{true};
    EXPECT_FALSE(processClock().sleepFor(5s, &cancel));
    EXPECT_EQ(processClock().monotonicNow() - t0, Nanos(16s));
}

TEST(FakeClock, WallTimeFollowsMonotonicAdvance) {
    FakeClock fake(Nanos(100s));
    EXPECT_EQ(fake.wallSeconds(), 100);
    fake.advance(2500ms);
    EXPECT_EQ(fake.wallSeconds(), 102);
    fake.setWall(Nanos(5000s));
    EXPECT_EQ(fake.wallSeconds(), 5000);
}

TEST(FakeClock, TimedWaitEndsOnNotificationOrAfterItsFakeLength) {
    FakeClock fake;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    {
        std::unique_lock<std::mutex> lk(m);
        const Nanos t0 = fake.monotonicNow();
        EXPECT_FALSE(fake.waitFor(cv, lk, 30s, [&] { return ready; }));
        EXPECT_GE(fake.monotonicNow() - t0, Nanos(30s));
    }
    // A notifier that is already running wakes the waiter before its fake time runs out. The
    // notifier is started and spinning before the wait begins; scheduling is still real, so a
    // loaded machine gets many attempts.
    bool woke = false;
    for (int attempt = 0; attempt < 50 && !woke; ++attempt) {
        ready = false;
        std::atomic<bool> go{false};
        std::thread t([&] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            std::lock_guard<std::mutex> g(m);
            ready = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lk(m);
        go.store(true, std::memory_order_release);
        woke = fake.waitFor(cv, lk, 3600s, [&] { return ready; });
        lk.unlock();
        t.join();
    }
    EXPECT_TRUE(woke);
}

TEST(SystemClock, CancellableSleepWakesEarly) {
    SystemClock c;
    std::atomic<bool> cancel{false};
    std::thread t([&] {
        std::this_thread::sleep_for(30ms);
        cancel.store(true, std::memory_order_release);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.sleepFor(10s, &cancel));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    t.join();
}

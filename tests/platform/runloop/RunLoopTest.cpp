/*
 * Drives a RunLoop through its posted tasks, timers, descriptors, stop and end of life. Nothing
 * posted or added runs by itself: the test's thread has to call pumpUntilIdle(), runOnce() or
 * run(), and the callbacks run inside that call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/runloop/RunLoop.h"

using namespace tvx;
using namespace std::chrono_literals;

TEST(RunLoop, RunsTasksPostedFromOtherThreadsOnItsOwnThreadInOrder) {
    RunLoop loop;
    std::vector<int> order;
    std::thread::id ranOn;
    std::thread t([&] {
        for (int i = 0; i < 3; ++i)
            loop.post([&, i] {
                order.push_back(i);
                ranOn = std::this_thread::get_id();
            });
    });
    // Joined before the pump, so all three tasks are queued when it starts.
    t.join();
    loop.pumpUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(RunLoop, TimersFollowTheLoopsClock) {
    // This clock moves only through advance(), so the test needs no sleeping.
    FakeClock fake;
    RunLoop loop(fake);
    int once = 0, repeating = 0;
    loop.addTimer(2s, false, [&] { ++once; });
    const auto id = loop.addTimer(1s, true, [&] { ++repeating; });
    loop.pumpUntilIdle();
    EXPECT_EQ(once + repeating, 0);
    fake.advance(1s);
    loop.pumpUntilIdle();
    EXPECT_EQ(repeating, 1);
    fake.advance(1s);
    loop.pumpUntilIdle();
    // At 2 s both timers are due: the single one for its only time, the repeating one for its
    // second.
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeating, 2);
    loop.removeTimer(id);
    fake.advance(5s);
    loop.pumpUntilIdle();
    EXPECT_EQ(repeating, 2);
    EXPECT_EQ(once, 1);
}

TEST(RunLoop, DeliversReadableDescriptors) {
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    // The callback reads the bytes away; left in the pipe, they would keep the descriptor ready.
    const auto id = loop.addFd(fds[0], POLLIN, [&](short) {
        char buf[16];
        const auto n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, std::size_t(n));
    });
    ASSERT_EQ(::write(fds[1], "drive", 5), 5);
    loop.runOnce(100ms);
    EXPECT_EQ(got, "drive");
    // Removed before the close, so the loop does not go on polling a number that may be reused.
    loop.removeFd(id);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RunLoop, WakeDescriptorSignalsPostedWorkAndStopEndsRun) {
    RunLoop loop;
    std::atomic<int> ran{0};
    std::thread t([&] {
        std::this_thread::sleep_for(10ms);
        loop.post([&] { ++ran; });
        loop.stop();
    });
    loop.run();  // returns once stop() is seen
    t.join();
    // run() may see the stop before it has run the task; this pump makes the count 1 either way.
    loop.pumpUntilIdle();
    EXPECT_EQ(ran.load(), 1);
}

TEST(RunLoop, SelfRepostingTaskDoesNotTrapAPump) {
    RunLoop loop;
    int n = 0;
    std::function<void()> again = [&] {
        ++n;
        loop.post(again);
    };
    loop.post(again);
    loop.pumpUntilIdle(50);
    // Each run posts a successor, so the queue never empties; the limit ends the pump with one
    // task still waiting.
    EXPECT_EQ(n, 50);
}

TEST(RunLoop, APosterOutlivesItsLoopAndDropsWhatComesAfterTheEnd) {
    auto loop = std::make_unique<RunLoop>();
    const RunLoop::Poster poster = loop->poster();
    auto queued = std::make_shared<int>(0);
    auto late = std::make_shared<int>(0);
    // Each task becomes the sole owner of its number, so an expired pointer shows that the task
    // itself was destroyed.
    std::weak_ptr<int> queuedSeen = queued, lateSeen = late;

    bool ran = false;
    ASSERT_TRUE(poster.post([&ran] { ran = true; }));
    loop->pumpUntilIdle();
    EXPECT_TRUE(ran);

    // A task still queued when the loop ends is destroyed with it, without running.
    ASSERT_TRUE(poster.post([queued = std::move(queued)] { ++*queued; }));
    loop.reset();
    EXPECT_TRUE(queuedSeen.expired());

    // A post after the end is refused and its task destroyed at once.
    EXPECT_FALSE(poster.post([late = std::move(late)] { ++*late; }));
    EXPECT_TRUE(lateSeen.expired());
}

/*
 * Checks which observers a notification centre calls, in what order and on which thread. The
 * fixture holds a RunLoop, a centre bound to it and a log; record() adds observers that write
 * "tag:name", and a test posts and then compares the log. A post from the loop's own thread is
 * delivered before post() returns, while one from a worker waits in the loop until it is pumped.
 * Workers are therefore joined before the pump, so that their posts are already queued.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

using namespace tvx;

namespace {

// A centre bound to a loop of the test's own thread, with a log of what each observer saw.
struct NotificationCenterPost : ::testing::Test {
    // Declared before the centre, which is built from it; destruction runs in reverse, so the loop
    // is still there when the centre goes.
    RunLoop loop;
    NotificationCenter center{loop};
    std::vector<std::string> log;

    // A null name or sender means no filter on it. The lambda keeps the tag as a bare pointer, so
    // pass a string literal or something else that outlives the observer.
    NotificationCenter::Token record(const char* tag, const char* name, const void* sender) {
        return center.addObserver(name, sender, [this, tag](const Notification& n) {
            log.push_back(std::string(tag) + ":" + n.name);
        });
    }
};

}  // namespace

TEST_F(NotificationCenterPost, DeliversInRegistrationOrderThroughNameAndSenderFilters) {
    int a = 0, b = 0;
    record("any", nullptr, nullptr);
    record("named", "Changed", nullptr);
    record("fromA", nullptr, &a);
    record("namedFromB", "Changed", &b);

    center.post("Changed", &a);
    // Only "any" answers: "namedFromB" accepts the sender but not the name, and both filters must
    // match.
    center.post("Other", &b);
    center.post("Changed", nullptr);
    center.post("Changed", &b);

    EXPECT_EQ(log, (std::vector<std::string>{"any:Changed", "named:Changed", "fromA:Changed",  // from a
                                             "any:Other",                                      // other from b
                                             "any:Changed", "named:Changed",                   // no sender
                                             "any:Changed", "named:Changed", "namedFromB:Changed"}));
}

TEST_F(NotificationCenterPost, ObserversChangedDuringAPost) {
    // Declared up front because the lambdas read the tokens by reference when they are called,
    // after the registrations below have filled them in.
    NotificationCenter::Token second = 0, added = 0, self = 0;
    // The first observer removes the second and adds a new one; the new one is not called for this
    // post but is for the next.
    center.addObserver("N", nullptr, [&](const Notification&) {
        log.push_back("first");
        center.removeObserver(second);
        // Registers one extra observer in all; without the test for zero the second post would add
        // another.
        if (!added) added = record("added", "N", nullptr);
    });
    second = record("second", "N", nullptr);
    self = center.addObserver("N", nullptr, [&](const Notification&) {
        log.push_back("self");
        center.removeObserver(self);
    });

    center.post("N");
    // A removal counts at once, even for an observer that was registered when the post began; an
    // addition waits for the next post.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "self"}));
    log.clear();
    center.post("N");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "added:N"}));
}

TEST_F(NotificationCenterPost, NestedPostsAreDeliveredInsideTheOuterOne) {
    center.addObserver("Outer", nullptr, [&](const Notification&) {
        log.push_back("outer begins");
        center.post("Inner");
        log.push_back("outer ends");
    });
    record("inner", "Inner", nullptr);
    center.post("Outer");
    EXPECT_EQ(log, (std::vector<std::string>{"outer begins", "inner:Inner", "outer ends"}));
}

TEST_F(NotificationCenterPost, AWorkersPostArrivesOnTheMainThreadOnlyAfterAPump) {
    std::vector<std::thread::id> threads;
    center.addObserver("FromWorker", nullptr, [&](const Notification& n) {
        threads.push_back(std::this_thread::get_id());
        log.push_back(n.name);
    });
    const auto removedFirst = record("removed", "FromWorker", nullptr);
    std::thread worker([&] { center.post("FromWorker", this); });
    worker.join();
    EXPECT_TRUE(log.empty());
    // Removed after the post but before its delivery, so the log must not show it: a queued post
    // goes to those still registered when it is delivered.
    center.removeObserver(removedFirst);

    loop.pumpUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"FromWorker"}));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
}

TEST(NotificationCenter, APostPendingOnTheLoopOutlivingItsCentreDeliversNothing) {
    RunLoop loop;
    int calls = 0;
    {
        NotificationCenter center(loop);
        center.addObserver(nullptr, nullptr, [&](const Notification&) { ++calls; });
        // The join makes sure the post is queued before the centre is destroyed at the end of this
        // block.
        std::thread([&] { center.post("Late"); }).join();
    }
    loop.pumpUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, ObserversAddedAndRemovedFromWorkersWhileTheMainThreadPosts) {
    RunLoop loop;
    NotificationCenter center(loop);
    std::atomic<int> calls{0};
    center.addObserver("Tick", nullptr, [&](const Notification&) { ++calls; });
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto t = center.addObserver("Tick", nullptr, [](const Notification&) {});
                center.post("Tick");
                center.removeObserver(t);
            }
        });
    for (int i = 0; i < 200; ++i) center.post("Tick");
    for (auto& t : workers) t.join();
    loop.pumpUntilIdle();
    // 200 posts from this thread and 3 * 200 from the workers make 800 calls; the observers the
    // workers add count nothing.
    EXPECT_EQ(calls.load(), 200 + 3 * 200);
}

TEST(NotificationCenter, ScopedDefaultCenterReplacesTheProcessCentre) {
    RunLoop loop;
    NotificationCenter mine(loop);
    NotificationCenter* builtIn = &NotificationCenter::defaultCenter();
    {
        ScopedDefaultCenter scope(mine);
        EXPECT_EQ(&NotificationCenter::defaultCenter(), &mine);
    }
    EXPECT_EQ(&NotificationCenter::defaultCenter(), builtIn);
}

// The CD track copy: the queue shared by the main thread and a worker, the per-drive count of
// workers, the worker's order of steps, and the checked file copy underneath.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "GUI/DataModels/CDTrackCopy.h"
#include "platform/files/FileCopy.h"
#include "platform/files/Files.h"
#include "tests/support/TempFolder.h"

namespace tvx::gui {
namespace {

struct StepLog : CDTrackCopySteps {
    std::mutex m;
    std::vector<std::string> steps;
    void add(std::string s) {
        std::lock_guard<std::mutex> l(m);
        steps.push_back(std::move(s));
    }
    void copyStarting(const CDTrackCopyRequest& r) override { add("copying " + r.title); }
    void copyFinished(const CDTrackCopyRequest& r, PlatformStatus st) override {
        add((st == kPlatformOK ? "copied " : "failed ") + r.title);
    }
    void workerEnded(bool closing) override { add(closing ? "ended closing" : "ended"); }
};

CDTrackCopyRequest request(const std::string& t) {
    return {t, "/cd/" + t, "/tmp/" + t, 1};
}

// A copy that waits in its first call until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m and serve as wait conditions, so a notify sent before the other
    // side waits is not lost.
    bool inFirst = false, release = false;
    void enterAndWait() {
        std::unique_lock<std::mutex> l(m);
        inFirst = true;
        // Both directions share one condition variable, so each waiter wakes and rechecks its own
        // flag.
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    }
    void waitUntilInside() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return inFirst; });
    }
    void open() {
        std::lock_guard<std::mutex> l(m);
        release = true;
        cv.notify_all();
    }
};

TEST(CDTrackCopy, RequestsAppendedDuringACopyAreTakenUpByTheRunningWorker) {
    // A queue serves one worker: append is true before that worker starts and while it runs, and
    // false once it has ended.
    CDTrackCopyQueue queue;
    ASSERT_TRUE(queue.append({request("A")}));
    std::atomic<bool> closing{false};
    StepLog log;
    Gate gate;
    std::thread worker([&] {
        runCDTrackCopy(queue, closing, log, [&](const std::string& s, const std::string&) {
            if (s == "/cd/A") gate.enterAndWait();
            // The failure of B is reported and the worker goes on to C.
            return s == "/cd/B" ? files::kFilesIOError : kPlatformOK;
        });
    });
    // Without this wait B and C could be queued before the copy of A begins, and the append during
    // a copy would go untested.
    gate.waitUntilInside();
    EXPECT_TRUE(queue.append({request("B"), request("C")}));
    gate.open();
    worker.join();
    EXPECT_EQ(log.steps, (std::vector<std::string>{"copying A", "copied A", "copying B", "failed B",
                                                   "copying C", "copied C", "ended"}));
    // The worker found the queue empty and ended: a later request needs a new worker.
    EXPECT_FALSE(queue.append({request("D")}));
}

TEST(CDTrackCopy, ClosingFinishesTheFileInHandAndCopiesNoMore) {
    CDTrackCopyQueue queue;
    ASSERT_TRUE(queue.append({request("A"), request("B")}));
    std::atomic<bool> closing{false};
    StepLog log;
    std::thread worker([&] {
        runCDTrackCopy(queue, closing, log, [&](const std::string&, const std::string&) {
            // The flag is raised inside the copy of A, so A is still reported as copied while B,
            // already queued, is not started.
            closing.store(true);
            return kPlatformOK;
        });
    });
    worker.join();
    EXPECT_EQ(log.steps, (std::vector<std::string>{"copying A", "copied A", "ended closing"}));
}

// Drive 2 has two workers, so its first end returns false and leaves 1, and its second returns
// true. Drive 3 is counted apart and is free after its single worker.
TEST(CDTrackCopy, ADriveIsFreeOnlyWhenItsLastWorkerEnds) {
    DriveCopyCounter counter;
    counter.workerStarted(2);
    counter.workerStarted(2);
    counter.workerStarted(3);
    EXPECT_FALSE(counter.workerEnded(2));
    EXPECT_EQ(counter.running(2), 1);
    EXPECT_TRUE(counter.workerEnded(3));
    EXPECT_TRUE(counter.workerEnded(2));
    EXPECT_EQ(counter.running(2), 0);
}

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a dangling link counts as present too.
bool present(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

TEST(FileCopyChecked, CopiesWholeFilesAndRefusesWhatItMustNot) {
    test::TempFolder dir;
    std::string big(3 << 20, '\0');
    // The term i * 131 repeats every 256 bytes, and i >> 12 shifts the pattern by one every 4096,
    // so neighbouring 4096-byte blocks differ and a swap of them shows.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + (i >> 12));
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is copied.
    std::ofstream(dir / "src", std::ios::binary) << big;
    std::ofstream(dir / "taken") << "keep";
    // The link's target does not exist: a copy that opened the destination through the link would
    // create it, which the last check of this test would notice.
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "dangling").c_str()), 0);
    ::mkdir((dir / "folder").c_str(), 0700);

    struct Case {
        const char* name;
        std::string src, dst;
        PlatformStatus want;
    } cases[] = {
        {"whole file", dir / "src", dir / "copy", kPlatformOK},
        {"vanished source", dir / "gone", dir / "copy2", files::kFilesNotFound},
        {"folder as source", dir / "folder", dir / "copy3", files::kFilesNotRegular},
        {"destination taken", dir / "src", dir / "taken", files::kFilesNotFound},
        {"link at the destination", dir / "src", dir / "dangling", files::kFilesNotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(files::copyFileChecked(c.src, c.dst), c.want) << c.name;
    EXPECT_EQ(slurp(dir / "copy"), big);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "copy").c_str(), &st), 0);
    // The copy can be read and written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(present(dir / "copy2"));
    EXPECT_FALSE(present(dir / "copy3"));
    EXPECT_EQ(slurp(dir / "taken"), "keep");
    EXPECT_FALSE(present(dir / "elsewhere"));
}

}  // namespace
}  // namespace tvx::gui

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/FS_Tree.h"
#include "engine/content/SourceCheck.h"
#include "tests/engine/content/ContentTestUtil.h"
#include "tests/platform/files/FixtureDir.h"

using namespace tvx::testing;

namespace {

// Many nodes over a handful of real files (node i names file i % 7, of i % 7 bytes; every
// eleventh names a file that is not there): many batches without many files on disk.
struct ManyNodes {
    static constexpr std::size_t kBatches = 24;
    FixtureDir dir;
    FS_Tree tree;
    std::vector<FS_Node*> nodes;
    std::uint64_t total = 0;

    ManyNodes() {
        FS_Node* folder = folderNode("f");
        EXPECT_EQ(tree.Add(folder, nullptr), 0);
        std::vector<std::string> files;
        for (std::size_t k = 0; k < 7; ++k)
            files.push_back(dir.write("s" + std::to_string(k), std::string(k, 'x')));
        for (std::size_t i = 0; i < kBatches * FS_SourceCheck::kBatch; ++i) {
            const std::string title = "n" + std::to_string(i);
            auto* node = new FS_Node(nullptr, title.c_str(), nullptr, false);
            node->SetFolder(false);
            EXPECT_EQ(folder->AddChild(node), 0);
            const bool gone = i % 11 == 0;
            const std::string path = gone ? dir / "gone" : files[i % 7];
            node->SetUncheckedPath(path.c_str());
            if (!gone) total += i % 7;
            nodes.push_back(node);
        }
    }
    void expectChecked() {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (i % 11 == 0) {
                ASSERT_TRUE(nodes[i]->GetFSRef()->isNull()) << i;
            } else {
                ASSERT_FALSE(nodes[i]->GetFSRef()->isNull()) << i;
                ASSERT_EQ(nodes[i]->dataSize(), i % 7) << i;
            }
        }
        EXPECT_EQ(tree.GetRootNode()->FindChild("f")->dataSize(), total);
    }
};

// Waits for a state the checking threads reach by themselves; a hang shows as the test's timeout.
template <typename Pred>
void waitFor(Pred pred) {
    while (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// The applying side lets results wait until a checking thread is held back at the bound each time:
// the threads, far ahead, hold their batches rather than pile more up, and every node still gets
// its own result.
TEST(SourceCheck, ResultsWaitingToBeAppliedStayWithinTheBound) {
    ManyNodes fixture;
    FS_SourceCheck check(&fixture.tree, fixture.nodes);
    const std::size_t bound = 3;
    check.SetBound(bound);
    std::atomic<std::size_t> handed{0};
    std::thread worker([&] { check.Run(nullptr, [&] { ++handed; }); });
    while (!check.Finished()) {
        // Applied only once a thread holds a batch back at a full bound (or all was handed over).
        waitFor([&] {
            const std::size_t applied = check.Applied() / FS_SourceCheck::kBatch;
            return (handed >= applied + bound && check.Holding() > 0) || handed == ManyNodes::kBatches;
        });
        check.Apply();
    }
    worker.join();
    EXPECT_EQ(check.MostWaiting(), bound);
    EXPECT_EQ(check.Applied(), fixture.nodes.size());
    fixture.expectChecked();
}

// Threads held back at the bound are let go both ways the owner can: stopping the check (they drop
// what they hold and return) and lifting the bound (they hand everything over). Neither hangs.
TEST(SourceCheck, ThreadsHeldAtTheBoundAreLetGo) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "bound lifted");
        ManyNodes fixture;
        FS_SourceCheck check(&fixture.tree, fixture.nodes);
        check.SetBound(1);
        std::thread worker([&] { check.Run(); });
        waitFor([&] { return check.Holding() == FS_SourceCheck::kThreads; });
        if (stop)
            check.Stop();
        else
            check.SetBound(0);
        worker.join();
        EXPECT_EQ(check.Holding(), 0u);
        if (stop) {
            EXPECT_EQ(check.Apply(), FS_SourceCheck::kBatch);  // the one batch let through
            EXPECT_FALSE(check.Finished());
        } else {
            EXPECT_EQ(check.Apply(), fixture.nodes.size());
            EXPECT_TRUE(check.Finished());
            fixture.expectChecked();
        }
    }
}

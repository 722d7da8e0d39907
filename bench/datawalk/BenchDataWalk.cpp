// Both folder walks of the data layouts (by path, as the add panel and copies from another window
// take folders; by catalog, as dropped folders are taken) over 100,000 items, against
// `find <folder>` on the same folder: all three visit every item once. Printed, never asserted.
#include <chrono>
#include <cstdio>

#include "GUI/DataModels/DataFolderWalk.h"
#include "bench/BenchSupport.h"
#include "engine/content/ContentTree.h"

namespace {

// Seconds one walk of `root` takes, and its item count.
template <typename Walk>
double timeWalk(Walk walk, std::uint32_t* items) {
    FS_Tree tree;
    const auto t0 = std::chrono::steady_clock::now();
    FS_Node* top = walk(&tree);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    AddTreeNode(&tree, top, nullptr);
    std::uint32_t folders = 0, files = 0;
    TreeInfo(&tree, &folders, &files, nullptr, nullptr, true);
    *items = folders + files;
    return s;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("tvx-bench-datawalk-" + std::to_string(::getpid()));
    constexpr int kFolders = 100, kPerFolder = 999;  // with the folders: 100,000 items
    for (int d = 0; d < kFolders; ++d) {
        fs::create_directories(root / std::to_string(d));
        for (int i = 0; i < kPerFolder; ++i)
            std::ofstream(root / std::to_string(d) / ("f" + std::to_string(i)));
    }
    const std::string path = root.string();
    std::vector<double> byPath, byCatalog, find;
    std::uint32_t itemsPath = 0, itemsCatalog = 0;
    for (int run = 0; run < 3; ++run) {
        byPath.push_back(timeWalk(
            [&](FS_Tree* tree) {
                auto* top = new FS_Node(path.c_str(), "top", nullptr, false);
                tvx::gui::walkFolderByPath(tree, path, top);
                return top;
            },
            &itemsPath));
        byCatalog.push_back(timeWalk(
            [&](FS_Tree* tree) {
                tvx::files::FileRef ref;
                tvx::files::makeRefFromPath(path, &ref);
                auto* top = new FS_Node(&ref, "top", nullptr, nullptr);
                tvx::gui::walkFolderByCatalog(tree, ref, top);
                return top;
            },
            &itemsCatalog));
        find.push_back(benchsupport::timed("find " + path + " > /dev/null").seconds);
    }
    const double p = benchsupport::median(byPath), c = benchsupport::median(byCatalog),
                 f = benchsupport::median(find);
    std::printf("walk by path: %u items, %.3f s; by catalog: %u items, %.3f s; find: %.3f s\n", itemsPath - 1,
                p, itemsCatalog - 1, c, f);
    std::printf("ratios to find: by path %.2f, by catalog %.2f\n", f > 0 ? p / f : 0.0, f > 0 ? c / f : 0.0);
    fs::remove_all(root);
    return 0;
}

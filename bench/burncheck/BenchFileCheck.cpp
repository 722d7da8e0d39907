// The pre-burn file check of a layout of 100,000 files against `find -L <folder> -type f` on the
// same folder: both look at every file once. Printed, never asserted.
#include <chrono>
#include <cstdio>
#include <memory>

#include "GUI/DataModels/PreBurnCheck.h"
#include "bench/BenchSupport.h"
#include "tools/mkimage/TreeFromFolder.h"

// Creates 100 folders of 1,000 empty files in a temporary folder, builds one content tree from
// them and times the file check over that tree three times. Each check is followed by a run of
// find on the same folder, so both sides meet similar cache conditions. The medians and their
// ratio are printed, then the folder is deleted.
int main() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("tvx-bench-filecheck-" + std::to_string(::getpid()));
    constexpr int kFolders = 100, kPerFolder = 1000;
    for (int d = 0; d < kFolders; ++d) {
        fs::create_directories(root / std::to_string(d));
        for (int i = 0; i < kPerFolder; ++i)
            std::ofstream(root / std::to_string(d) / ("f" + std::to_string(i)));
    }
    std::string error;
    std::unique_ptr<FS_Tree> tree(BuildTreeFromFolder(root, {}, &error));
    if (!tree) {
        std::printf("cannot build the tree: %s\n", error.c_str());
        return 0;
    }
    // The check reports its progress to this object. Empty handlers keep display work out of the
    // measured time.
    struct Quiet : FileCheckProgress {
        void begin(std::uint32_t) override {}
        void item(std::uint32_t, const char*) override {}
    } sheet;
    std::vector<double> ours, theirs;
    std::atomic<bool> cancel{false};
    for (int run = 0; run < 3; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const FileCheckResult r =
            runFileCheck(FileCheckKind::Tree, {tree.get(), nullptr, nullptr}, cancel, &sheet);
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // The expected count is 100 x 1,000 = 100,000, so the folders themselves are not part of
        // it. A mismatch is printed, but the time has already been recorded and stays in the
        // median.
        if (r.items != kFolders * kPerFolder || !r.missing.empty()) std::printf("unexpected check result\n");
        theirs.push_back(benchsupport::timed("find -L " + root.string() + " -type f > /dev/null").seconds);
    }
    const double a = benchsupport::median(ours), b = benchsupport::median(theirs);
    std::printf("file check of %d files: %.3f s; find -L: %.3f s; ratio %.2f\n", kFolders * kPerFolder, a, b,
                b > 0 ? a / b : 0.0);
    tree.reset();
    fs::remove_all(root);
    return 0;
}

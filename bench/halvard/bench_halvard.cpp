// Halvard's file work against the outside programs that do the same job: a scan of a folder of
// 10,000 entries (names, key suffixes, flags) against `find -maxdepth 1`, and a full-fork tree copy
// against `cp -a`. Printed as ratios, never asserted.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/ObjectCopy.h"

namespace fs = std::filesystem;

int main() {
    const fs::path root = fs::temp_directory_path() / ("tvx-bench-halvard-" + std::to_string(::getpid()));
    fs::create_directories(root / "scan");
    for (int i = 0; i < 10000; ++i) {
        std::string name =
            (i % 7 == 0) ? "Item " + std::to_string(i) + "-*[opt+K]*" : "Item " + std::to_string(i);
        std::ofstream(root / "scan" / name) << "x";
    }
    tvx::files::FileRef folder;
    tvx::files::makeRefFromPath((root / "scan").string(), &folder);
    std::vector<double> ours;
    std::size_t listed = 0;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        listed = halvard::ScanFolder(folder.path, folder, false).size();
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::vector<double> theirs;
    for (int r = 0; r < 5; ++r)
        theirs.push_back(benchsupport::timed("find '" + (root / "scan").string() +
                                             "' -maxdepth 1 -printf '%y %f\\n' >/dev/null")
                             .seconds);
    const double scan = benchsupport::median(ours), find = benchsupport::median(theirs);
    std::printf("scan of 10000 entries: %zu listed, %.3f s; find -maxdepth 1: %.3f s; ratio %.1f\n", listed,
                scan, find, find > 0 ? scan / find : 0);

    // A tree of 200 files of 1 MiB in 10 folders.
    std::mt19937_64 rng(7);
    for (int d = 0; d < 10; ++d)
        for (int f = 0; f < 20; ++f) {
            fs::create_directories(root / "tree" / ("d" + std::to_string(d)));
            benchsupport::writeRandom(root / "tree" / ("d" + std::to_string(d)) / ("f" + std::to_string(f)),
                                      1 << 20, rng);
        }
    tvx::files::FileRef tree, dest;
    fs::create_directories(root / "ours");
    tvx::files::makeRefFromPath((root / "tree").string(), &tree);
    tvx::files::makeRefFromPath((root / "ours").string(), &dest);
    const auto t0 = std::chrono::steady_clock::now();
    const int st = halvard::CopyObject(tree, dest);
    const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto cp =
        benchsupport::timed("cp -a '" + (root / "tree").string() + "' '" + (root / "theirs").string() + "'");
    std::printf("tree copy of 200 MiB: status %d, %.3f s; cp -a: %.3f s; ratio %.2f\n", st, copy, cp.seconds,
                cp.seconds > 0 ? copy / cp.seconds : 0);
    fs::remove_all(root);
    return 0;
}

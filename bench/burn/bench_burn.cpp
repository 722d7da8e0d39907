// bench_burn: tvx-burn against genisoimage on the same folder. Printed, never asserted.
//  1. A data folder burned to a disc-image file (time and peak memory as ratios to genisoimage -o).
//  2. A 700 MB data burn to a simulated CD-R in fake time (wall time, throughput, peak memory),
//     beside genisoimage -o of the same folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/BenchSupport.h"

namespace fs = std::filesystem;
using benchsupport::Sample;

namespace {

void row(const char* what, const Sample& s, std::uint64_t bytes) {
    std::printf("  %-34s %7.2f s  %8.1f MB/s  peak %7.1f MB%s\n", what, s.seconds,
                s.seconds > 0 ? double(bytes) / s.seconds / 1e6 : 0.0, double(s.maxRssKB) / 1024.0,
                s.status ? "  (failed)" : "");
    if (s.status) std::printf("%s\n", s.output.c_str());
}

}  // namespace

int main() {
    if (!benchsupport::have("genisoimage")) {
        std::printf("bench_burn: genisoimage is not installed; skipped\n");
        return 0;
    }
    const fs::path work = fs::temp_directory_path() / ("tvx-bench-burn-" + std::to_string(::getpid()));
    fs::create_directories(work / "F");
    const std::string env = std::string("env TVX_SIMULATED_DRIVES=") + TVX_SOURCE_DIR +
                            "/platform/simdrive/examples/machine.json ";
    const std::string tool = TVX_BURN_TOOL;

    // 1. 120 MB in 400 files of random data and 2000 small ones, to an image.
    std::mt19937_64 rng(12);
    for (int i = 0; i < 400; ++i)
        benchsupport::writeRandom(work / "F" / ("big" + std::to_string(i)), 300000, rng);
    fs::create_directories(work / "F" / "small");
    for (int i = 0; i < 2000; ++i)
        benchsupport::writeRandom(work / "F" / "small" / ("s" + std::to_string(i)), 1000, rng);
    const std::uint64_t bytes = benchsupport::treeBytes(work / "F");
    const Sample ours = benchsupport::timed(env + tool + " data --image " + (work / "d.kcd").string() +
                                            " --format 0x200 " + (work / "F").string());
    const Sample theirs = benchsupport::timed("genisoimage -quiet -J -r -o " + (work / "g.iso").string() +
                                              " " + (work / "F").string());
    std::printf("data folder of %.0f MB to an image file\n", double(bytes) / 1e6);
    row("tvx-burn data --image", ours, bytes);
    row("genisoimage -o", theirs, bytes);
    if (theirs.seconds > 0 && theirs.maxRssKB > 0)
        std::printf("  ratio: time %.2f, peak memory %.2f\n", ours.seconds / theirs.seconds,
                    double(ours.maxRssKB) / double(theirs.maxRssKB));
    fs::remove_all(work / "F");
    fs::remove(work / "d.kcd");
    fs::remove(work / "g.iso");

    // 2. 700 MB (sparse files: the simulated disc keeps zero blocks without memory) to sr0.
    fs::create_directories(work / "F");
    for (int i = 0; i < 7; ++i) {
        const fs::path part = work / "F" / ("part" + std::to_string(i));
        std::ofstream{part};
        fs::resize_file(part, 100000000);
    }
    const std::uint64_t big = benchsupport::treeBytes(work / "F");
    const Sample burn = benchsupport::timed(env + tool + " data --to sr0 --format 0x200 --fake-clock " +
                                            (work / "F").string());
    const Sample iso = benchsupport::timed("genisoimage -quiet -J -r -o " + (work / "g.iso").string() + " " +
                                           (work / "F").string());
    std::printf("700 MB data burn to a simulated CD-R in fake time\n");
    row("tvx-burn data --to sr0", burn, big);
    row("genisoimage -o (same folder)", iso, big);
    fs::remove_all(work);
    return 0;
}

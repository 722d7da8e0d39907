// bench_burn: tvx-burn against genisoimage, and against mkimage+dd, on the same folders. Printed,
// never asserted. Each row of ours stands beside its peer, run in turn with it (ours, the peer,
// ours, ...) so that a change in the machine's load falls on both alike, and each is the median of
// its runs.
//  1. A data folder burned to a disc-image file (time and peak memory as ratios to genisoimage -o).
//  2. A 700 MB data burn of random bytes to a simulated CD-R in fake time, beside mkimage writing
//     the same image and dd reading it out (the least a burn of it can cost): time ratio and peak
//     memory. The simulated disc keeps its sectors in a file, so its memory does not grow with them.
//  3. A full single-layer DVD (sparse files) to a simulated DVD-R, and the disc exported for
//     outside readers, beside mkimage+dd: the drive's memory stays bounded whatever the disc holds.
//  4. A 700 MB data CD in a simulated drive copied to a disc-image file, beside dd copying the image
//     the disc was made from: what the copy costs beyond moving its bytes.
// Arguments name the rows to run (image, cd, dvd, copy); none runs them all.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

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

Sample median(std::vector<Sample> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

using Run = std::function<Sample()>;

Run command(const std::string& line) {
    return [line] { return benchsupport::timed(line); };
}

// `n` runs of each, in turn; the median of each by wall time.
std::vector<Sample> alternated(int n, const std::vector<Run>& runs) {
    std::vector<std::vector<Sample>> samples(runs.size());
    for (int i = 0; i < n; ++i)
        for (std::size_t k = 0; k < runs.size(); ++k) samples[k].push_back(runs[k]());
    std::vector<Sample> medians;
    for (auto& s : samples) medians.push_back(median(std::move(s)));
    return medians;
}

// mkimage writing the folder's image, then dd reading it out in 1 MB blocks, summed.
Run mkimagePlusDd(const fs::path& folder, const fs::path& image) {
    return [folder, image] {
        Sample make = benchsupport::timed(std::string(TVX_MKIMAGE) + " --format 0x200 " + folder.string() +
                                          " " + image.string());
        const Sample dd = benchsupport::timed("dd if=" + image.string() + " of=/dev/null bs=1M status=none");
        fs::remove(image);
        make.seconds += dd.seconds;
        make.maxRssKB = std::max(make.maxRssKB, dd.maxRssKB);
        make.status |= dd.status;
        return make;
    };
}

void ratio(const Sample& ours, const Sample& theirs) {
    if (theirs.seconds > 0 && theirs.maxRssKB > 0)
        std::printf("  ratio: time %.2f, peak memory %.2f\n", ours.seconds / theirs.seconds,
                    double(ours.maxRssKB) / double(theirs.maxRssKB));
}

void sparseFile(const fs::path& path, std::uint64_t bytes, std::mt19937_64& rng) {
    benchsupport::writeRandom(path, 65536, rng);  // a little real data at its head
    fs::resize_file(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::have("genisoimage")) {
        std::printf("bench_burn: genisoimage is not installed; skipped\n");
        return 0;
    }
    const std::set<std::string> chosen(argv + 1, argv + argc);
    const auto runs = [&](const char* row) { return chosen.empty() || chosen.count(row) > 0; };
    const fs::path work = fs::temp_directory_path() / ("tvx-bench-burn-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string env =
        std::string("env TVX_SIMULATED_DRIVES=") + TVX_SOURCE_DIR +
        "/platform/simdrive/examples/machine.json XDG_CACHE_HOME=" + (work / "cache").string() + " ";
    const std::string tool = TVX_BURN_TOOL;
    std::mt19937_64 rng(12);

    // 1. 120 MB in 400 files of random data and 2000 small ones, to an image.
    if (runs("image")) {
        fs::create_directories(work / "F");
        for (int i = 0; i < 400; ++i)
            benchsupport::writeRandom(work / "F" / ("big" + std::to_string(i)), 300000, rng);
        fs::create_directories(work / "F" / "small");
        for (int i = 0; i < 2000; ++i)
            benchsupport::writeRandom(work / "F" / "small" / ("s" + std::to_string(i)), 1000, rng);
        const std::uint64_t bytes = benchsupport::treeBytes(work / "F");
        const auto m = alternated(3, {command(env + tool + " data --image " + (work / "d.kcd").string() +
                                              " --format 0x200 " + (work / "F").string()),
                                      command("genisoimage -quiet -J -r -o " + (work / "g.iso").string() +
                                              " " + (work / "F").string())});
        std::printf("data folder of %.0f MB to an image file (median of 3)\n", double(bytes) / 1e6);
        row("tvx-burn data --image", m[0], bytes);
        row("genisoimage -o", m[1], bytes);
        ratio(m[0], m[1]);
        fs::remove_all(work / "F");
        fs::remove(work / "d.kcd");
        fs::remove(work / "g.iso");
    }

    // 2. 700 MB of random bytes to sr0, a CD-R; the same folder's image is the copy's source disc.
    if (runs("cd") || runs("copy")) {
        fs::create_directories(work / "F");
        for (int i = 0; i < 7; ++i)
            benchsupport::writeRandom(work / "F" / ("part" + std::to_string(i)), 100000000, rng);
    }
    if (runs("cd")) {
        const std::uint64_t big = benchsupport::treeBytes(work / "F");
        const auto m = alternated(
            3, {command(env + tool + " data --to sr0 --format 0x200 --fake-clock " + (work / "F").string()),
                mkimagePlusDd(work / "F", work / "m.iso")});
        std::printf("700 MB data burn of random bytes to a simulated CD-R in fake time (median of 3)\n");
        row("tvx-burn data --to sr0", m[0], big);
        row("mkimage + dd (same folder)", m[1], big);
        ratio(m[0], m[1]);
    }

    // 4. That disc in sr1, copied to an .iso; dd copies the image it was made from.
    if (runs("copy")) {
        const Sample made = benchsupport::timed(std::string(TVX_MKIMAGE) + " --format 0x200 " +
                                                (work / "F").string() + " " + (work / "source.iso").string());
        const std::uint64_t bytes = fs::file_size(work / "source.iso");
        // The source written out before either is timed: both then read it from the same cache.
        benchsupport::timed("sync");
        std::ofstream(work / "copy.json")
            << R"({"drives": [{"device": "sr0", "medium": {"type": "blank-cd-r"}},
                  {"device": "sr1", "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"file": "source.iso"}]}]}}]})";
        const std::string copyEnv = "env TVX_SIMULATED_DRIVES=" + (work / "copy.json").string() +
                                    " XDG_CACHE_HOME=" + (work / "cache").string() + " ";
        // dd makes its copy durable too, as the image writer does before it names the file.
        const auto m = alternated(3, {command(copyEnv + tool + " copy --from sr1 --image " +
                                              (work / "copy.iso").string() + " --fake-clock"),
                                      command("dd if=" + (work / "source.iso").string() + " of=" +
                                              (work / "dd.iso").string() + " bs=1M conv=fsync status=none")});
        std::printf("700 MB data CD copied from a simulated drive to an .iso in fake time (median of 3)\n");
        row("tvx-burn copy --from sr1 --image", m[0], bytes);
        row("dd of the disc's image", m[1], bytes);
        ratio(m[0], m[1]);
        if (made.status) std::printf("%s\n", made.output.c_str());
        fs::remove(work / "source.iso");
        fs::remove(work / "copy.iso");
        fs::remove(work / "dd.iso");
    }
    fs::remove_all(work / "F");

    // 3. A full DVD-R: 4 sparse files of 1.14 GB, burned, and burned and exported.
    if (runs("dvd")) {
        const fs::path dvd = work / "dvd.json";
        std::ofstream(dvd) << R"({"drives": [{"device": "sr0", "medium": {"type": "blank-dvd-r"}}]})";
        fs::create_directories(work / "F");
        for (int i = 0; i < 4; ++i) sparseFile(work / "F" / ("part" + std::to_string(i)), 1140000000, rng);
        const std::uint64_t full = benchsupport::treeBytes(work / "F");
        const std::string dvdEnv =
            "env TVX_SIMULATED_DRIVES=" + dvd.string() + " XDG_CACHE_HOME=" + (work / "cache").string() + " ";
        // One run each, in turn: mkimage writes the whole 4.7 GB image.
        const std::string burn = dvdEnv + tool + " data --to sr0 --sao --no-xa --format 0x200 --fake-clock ";
        const auto m = alternated(
            1, {command(burn + (work / "F").string()),
                command(burn + "--export " + (work / "out").string() + " " + (work / "F").string()),
                mkimagePlusDd(work / "F", work / "m.iso")});
        std::printf("full DVD-R (%.2f GB of sparse files) to a simulated drive in fake time\n",
                    double(full) / 1e9);
        row("tvx-burn data --to sr0", m[0], full);
        row("mkimage + dd (same folder)", m[2], full);
        ratio(m[0], m[2]);
        row("the same burn, exported (.iso twice)", m[1], full);
        row("mkimage + dd (same folder)", m[2], full);
        ratio(m[1], m[2]);
    }
    fs::remove_all(work);
    return 0;
}

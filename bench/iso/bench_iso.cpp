// Builds the same trees into ISO 9660 + Joliet images with mkimage, genisoimage -J and
// xorriso -as mkisofs -J (no Rock Ridge), and prints preparation time, streaming rate and peak
// memory, medians of 5 runs, next to the page-cache read rate of the same files (cat). Every tool
// writes its image to /dev/null, so the streaming rate is that of reading and framing alone.
// Printed, never asserted.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace benchsupport;

void benchTree(const std::string& label, const fs::path& tree) {
    const double mb = double(treeBytes(tree)) / 1e6;
    const std::string q = "'" + tree.string() + "'";
    const std::string img = "/dev/null";
    std::printf("\n%s: %.0f MB of file data\n", label.c_str(), mb);
    std::printf("  %-26s %12s %14s %12s\n", "", "prepare (s)", "stream (MB/s)", "peak (MB)");

    const std::string catAll = "sh -c \"find " + q + " -type f -print0 | xargs -0 cat > /dev/null\"";
    timed(catAll);  // warm the page cache
    std::vector<double> cat;
    for (int i = 0; i < 5; ++i) cat.push_back(timed(catAll).seconds);
    std::printf("  %-26s %12s %14.0f %12s\n", "cat (page cache)", "-", mb / std::max(median(cat), 1e-3), "-");

    {
        std::vector<double> prep, stream, rss;
        for (int i = 0; i < 5; ++i) {
            Sample s =
                timed(std::string(TVX_MKIMAGE) + " --format 0x200 --blocks-per-request 256 " + q + " " + img);
            double p = 0, st = 0;
            const auto at = s.output.find("prepare ");
            if (at != std::string::npos)
                std::sscanf(s.output.c_str() + at, "prepare %lf ms, stream %lf ms", &p, &st);
            prep.push_back(p / 1000);
            stream.push_back(st / 1000);
            rss.push_back(double(s.maxRssKB) / 1024);
        }
        std::printf("  %-26s %12.3f %14.0f %12.1f\n", "mkimage 0x200", median(prep),
                    mb / std::max(median(stream), 1e-3), median(rss));
    }
    struct Other {
        const char* name;
        const char* tool;
        std::string prefix;
    } others[] = {{"genisoimage -J", "genisoimage", "genisoimage -quiet -J"},
                  {"xorriso -as mkisofs -J", "xorriso", "xorriso -as mkisofs -quiet -J"}};
    for (const Other& o : others) {
        if (!have(o.tool)) {
            std::printf("  %-26s not installed\n", o.name);
            continue;
        }
        std::vector<double> prep, total, rss;
        for (int i = 0; i < 5; ++i) {
            prep.push_back(timed(o.prefix + " -print-size " + q).seconds);
            Sample s = timed(o.prefix + " -o " + img + " " + q);
            total.push_back(s.seconds);
            rss.push_back(double(s.maxRssKB) / 1024);
        }
        const double streamSeconds = std::max(median(total) - median(prep), 1e-3);
        std::printf("  %-26s %12.3f %14.0f %12.1f\n", o.name, median(prep), mb / streamSeconds, median(rss));
    }
}

// One folder of n long names that differ only at their end ("photo k7x2q9.jpg"): nearly every
// 8.3 name needs a counter. mkimage's preparation against xorriso's whole run (its own 8.3
// names included), and their growth from one size to the next.
void benchNameCurve(const fs::path& work) {
    std::printf("\nOne folder of n names \"photo XXXXXX.jpg\" (empty files), ISO 9660 + Joliet\n");
    std::printf("  %8s %16s %12s %16s %12s\n", "n", "mkimage (s)", "peak (MB)", "xorriso (s)", "peak (MB)");
    std::mt19937_64 rng(3);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const fs::path folder = work / "names";
    fs::create_directories(folder);
    int made = 0;
    double lastOurs = 0, lastTheirs = 0;
    int lastN = 0;
    for (const int n : {1000, 3000, 10000, 30000, 100000}) {
        for (; made < n; ++made) {
            std::string name = "photo ";
            for (int i = 0; i < 6; ++i) name += alphabet[rng() % 36];
            std::ofstream(folder / (name + ".jpg"));
        }
        const std::string q = "'" + folder.string() + "'";
        Sample ours = timed(std::string(TVX_MKIMAGE) + " --format 0x200 " + q + " /dev/null");
        double prepare = 0;
        if (const auto at = ours.output.find("prepare "); at != std::string::npos)
            std::sscanf(ours.output.c_str() + at, "prepare %lf ms", &prepare);
        prepare /= 1000;
        // xorriso's name making grows too fast to wait for past 30,000.
        Sample theirs;
        const bool runTheirs = have("xorriso") && n <= 30000;
        if (runTheirs) theirs = timed("xorriso -as mkisofs -quiet -J -o /dev/null " + q);
        std::printf("  %8d %16.3f %12.1f", n, prepare, double(ours.maxRssKB) / 1024);
        if (runTheirs)
            std::printf(" %16.3f %12.1f", theirs.seconds, double(theirs.maxRssKB) / 1024);
        else
            std::printf(" %16s %12s", "-", "-");
        if (lastN != 0) {
            // Growth as an exponent: time ~ n^k between this size and the last.
            const double k = std::log(prepare / std::max(lastOurs, 1e-6)) / std::log(double(n) / lastN);
            std::printf("   mkimage n^%.2f", k);
            if (runTheirs && lastTheirs > 0)
                std::printf(", xorriso n^%.2f",
                            std::log(theirs.seconds / lastTheirs) / std::log(double(n) / lastN));
        }
        std::printf("\n");
        lastOurs = prepare;
        lastTheirs = runTheirs ? theirs.seconds : 0;
        lastN = n;
    }
    fs::remove_all(folder);
}

// Peak memory on 100,000 small files in 1,000 folders: every format of mkimage against
// genisoimage -J.
void benchMemory(const fs::path& work) {
    const fs::path many = work / "memory";
    for (int d = 0; d < 1000; ++d) {
        const fs::path folder = many / ("dir" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f)
            std::ofstream(folder / ("item " + std::to_string(f) + ".txt")) << d << ' ' << f;
    }
    const std::string q = "'" + many.string() + "'";
    std::printf("\nPeak memory, 100,000 small files in 1,000 folders\n");
    for (const char* format : {"0x100", "0x200"}) {
        const Sample s = timed(std::string(TVX_MKIMAGE) + " --format " + format + " " + q + " /dev/null");
        std::printf("  mkimage %-20s %8.1f MB  %6.0f bytes a file  (%.2f s)\n", format,
                    double(s.maxRssKB) / 1024, double(s.maxRssKB) * 1024 / 100000, s.seconds);
    }
    if (have("genisoimage")) {
        const Sample s = timed("genisoimage -quiet -J -o /dev/null " + q);
        std::printf("  %-28s %8.1f MB  %6.0f bytes a file  (%.2f s)\n", "genisoimage -J",
                    double(s.maxRssKB) / 1024, double(s.maxRssKB) * 1024 / 100000, s.seconds);
    }
    fs::remove_all(many);
}

}  // namespace

int main() {
    if (!fs::exists("/usr/bin/time")) {
        std::printf("bench_iso: /usr/bin/time is missing\n");
        return 0;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-iso-XXXXXX";
    if (!::mkdtemp(templ.data())) return 1;
    const fs::path work = templ;
    std::mt19937_64 rng(42);

    const fs::path many = work / "many";
    for (int d = 0; d < 100; ++d) {
        const fs::path folder = many / ("folder " + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f)
            writeRandom(folder / ("document number " + std::to_string(f) + ".txt"), 512 + rng() % 16384, rng);
    }
    const fs::path big = work / "big";
    fs::create_directories(big);
    for (int f = 0; f < 16; ++f) writeRandom(big / ("part" + std::to_string(f) + ".bin"), 64u << 20, rng);

    std::system("sync");  // let the fresh files settle before anything is timed
    std::printf(
        "ISO 9660 + Joliet images (medians of 5 runs; mkimage's preparation includes reading the tree)\n");
    benchTree("10,000 files in 100 folders", many);
    benchTree("1 GB in 16 files", big);
    fs::remove_all(big);
    benchNameCurve(work);
    benchMemory(work);
    fs::remove_all(work);
    return 0;
}

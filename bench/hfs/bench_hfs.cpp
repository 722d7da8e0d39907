// Builds the same trees into HFS, HFS Plus and hybrid images with mkimage, and into the hybrids
// of genisoimage -J -hfs and xorriso -as mkisofs -J -hfsplus, and prints preparation time,
// streaming rate and peak memory (medians of 3 runs). Printed, never asserted.
#include <unistd.h>

#include <algorithm>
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

// A run counts only when it wrote an image: some makers exit 0 after writing nothing.
void row(const char* name, const std::vector<Sample>& runs, double mb, bool split) {
    // One value per run goes into each list, and the row prints their medians. The first run that
    // fails ends the row with a message, so no median is taken from fewer runs than were asked
    // for.
    std::vector<double> prep, stream, total, rss;
    for (const Sample& s : runs) {
        if (s.status != 0) {
            std::printf("  %-30s refused (exit %d)\n", name, s.status);
            return;
        }
        if (s.imageBytes == 0) {
            std::printf("  %-30s failed (exit 0, but an empty image)\n", name);
            return;
        }
        double p = 0, st = 0;
        // mkimage prints its two phases in milliseconds. Output with "prepare 1500 ms, stream 4000
        // ms" is stored as 1.5 and 4.0 seconds, and 800 MB would then show as 200 MB/s.
        const std::size_t at = s.output.find("prepare ");
        if (split && at != std::string::npos)
            std::sscanf(s.output.c_str() + at, "prepare %lf ms, stream %lf ms", &p, &st);
        prep.push_back(p / 1000);
        stream.push_back(st / 1000);
        total.push_back(s.seconds);
        rss.push_back(double(s.maxRssKB) / 1024);
    }
    // With split times the rate covers the streaming phase alone. The other programs give no such
    // split, so their rate is taken over the whole run, preparation included, and the line says
    // so. The floor of 1e-3 seconds keeps the division away from zero.
    if (split)
        std::printf("  %-30s %12.2f %14.0f %12.1f\n", name, median(prep), mb / std::max(median(stream), 1e-3),
                    median(rss));
    else
        std::printf("  %-30s %12s %14.0f %12.1f   (whole run %.2f s)\n", name, "-",
                    mb / std::max(median(total), 1e-3), median(rss), median(total));
}

void benchTree(const std::string& label, const fs::path& tree, const fs::path& work) {
    // Megabytes here are 1,000,000 bytes, while the peak memory column divides kilobytes by 1,024.
    const double mb = double(treeBytes(tree)) / 1e6;
    const std::string q = "'" + tree.string() + "'";
    const std::string img = "'" + (work / "out.img").string() + "'";
    std::printf("\n%s: %.0f MB of file data\n", label.c_str(), mb);
    std::printf("  %-30s %12s %14s %12s\n", "", "prepare (s)", "stream (MB/s)", "peak (MB)");
    std::system(
        ("find " + q + " -type f -print0 | xargs -0 cat > /dev/null").c_str());  // warm the page cache

    // The format is kept as text because it goes straight into the command line. The two hybrid
    // values are the two plain ones with 0x200 added.
    const struct {
        const char* name;
        const char* format;
    } ours[] = {{"mkimage HFS", "1"},
                {"mkimage HFS Plus", "2"},
                {"mkimage Joliet+HFS hybrid", "0x201"},
                {"mkimage Joliet+HFS Plus hybrid", "0x202"}};
    const fs::path out = work / "out.img";
    auto imaged = [&](const std::string& command) {
        // The old image goes first, so a leftover from the run before cannot pass as the output of
        // this one. If the command writes nothing, the size becomes 0 and row reports the failure.
        fs::remove(out);
        Sample s = timed(command);
        // With an error code, a file that is missing or unreadable does not throw and end the
        // whole benchmark.
        std::error_code ec;
        s.imageBytes = fs::exists(out, ec) ? fs::file_size(out, ec) : 0;
        return s;
    };
    for (const auto& o : ours) {
        std::vector<Sample> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(imaged(std::string(TVX_MKIMAGE) +
                                  " --apple-extension --blocks-per-request 256 --format " + o.format + " " +
                                  q + " " + img));
        row(o.name, runs, mb, true);
    }
    // A program that is not installed simply has no row, and the rest of the table is still
    // printed.
    if (have("genisoimage")) {
        std::vector<Sample> runs;
        for (int i = 0; i < 3; ++i) runs.push_back(imaged("genisoimage -quiet -J -hfs -o " + img + " " + q));
        row("genisoimage -J -hfs", runs, mb, false);
    }
    if (have("xorriso")) {
        std::vector<Sample> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(imaged("xorriso -as mkisofs -quiet -J -hfsplus -o " + img + " " + q));
        row("xorriso -J -hfsplus", runs, mb, false);
    }
    fs::remove(work / "out.img");
}

}  // namespace

int main() {
    const fs::path work = fs::temp_directory_path() / ("bench-hfs-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // One generator supplies both the sizes and the contents, in sequence. Changing the loops
    // below therefore changes every file that follows, and results are no longer comparable with
    // earlier ones.
    std::mt19937_64 rng(7);

    const fs::path mixed = work / "mixed";
    for (int d = 0; d < 20; ++d) {
        fs::create_directories(mixed / ("Folder " + std::to_string(d)));
        // Sizes run from 0 to 799,999 bytes, about 400 KB on average, so the 500 files come to
        // roughly 200 MB. Empty files are possible.
        for (int f = 0; f < 25; ++f)
            writeRandom(mixed / ("Folder " + std::to_string(d)) / ("file " + std::to_string(f) + ".bin"),
                        std::size_t(rng() % 800000), rng);
    }
    benchTree("500 files in 20 folders", mixed, work);

    // The opposite load: each file holds only a few bytes, such as "12 34" and a newline, 6 bytes
    // in all. Time here goes mostly into handling 100,000 items, so the MB/s column is low by
    // nature.
    const fs::path many = work / "many";
    for (int d = 0; d < 1000; ++d) {
        const fs::path folder = many / ("dir" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f)
            std::ofstream(folder / ("item " + std::to_string(f) + ".txt")) << d << ' ' << f << '\n';
    }
    benchTree("100,000 small files in 1,000 folders", many, work);

    fs::remove_all(work);
    return 0;
}

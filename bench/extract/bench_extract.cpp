// bench_extract: tvx-drives extract of an audio track of a simulated disc against cd-read of the
// same disc's export, in blocks per second and as a ratio. Printed, never asserted.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/BenchSupport.h"

namespace fs = std::filesystem;

// Writes random PCM data and a JSON description of a simulated drive whose disc holds it as one
// audio track. The tvx-drives tool extracts the track and then exports the disc, and cd-read reads
// the same number of blocks from that export. Each side runs once, so the figures are single
// samples and not medians. Without cd-read there is nothing to compare, and the program ends
// before it creates any files.
int main() {
    if (!benchsupport::have("cd-read")) {
        std::printf("bench_extract: cd-read is not installed; skipped\n");
        return 0;
    }
    const fs::path work = fs::temp_directory_path() / ("tvx-bench-extract-" + std::to_string(::getpid()));
    fs::create_directories(work);
    constexpr std::uint32_t kBlocks = 40000;  // about 94 MB of CD audio
    std::mt19937_64 rng(7);
    // 2,352 bytes is one block of CD audio, so the file holds 40,000 x 2,352 = 94,080,000 bytes
    // and fills whole blocks. The fixed seed starts the generator from the same state in each run.
    benchsupport::writeRandom(work / "t.pcm", std::size_t(kBlocks) * 2352, rng);
    std::ofstream(work / "d.json") << R"({"drives": [{"device": "sr1", "medium": {"type": "cd-rom", )"
                                   << R"("sessions": [{"tracks": [{"audio": true, "file": "t.pcm"}]}]}}]})";
    // The env prefix sets the variable for the one command it precedes. Extract and export are
    // separate processes, so both commands need it to find the drive.
    const std::string env = "env TVX_SIMULATED_DRIVES=" + (work / "d.json").string() + " ";
    const std::string tool = TVX_DRIVES_TOOL;
    const benchsupport::Sample ours =
        benchsupport::timed(env + tool + " extract 1 1 " + (work / "Track01.wav").string());
    // This has to come before cd-read, which opens the disc.cue written here. Its own time is not
    // kept.
    benchsupport::timed(env + tool + " export 1 " + (work / "out").string());
    const benchsupport::Sample theirs =
        benchsupport::timed("cd-read --cue-file=" + (work / "out" / "disc.cue").string() +
                            " --mode=audio --start=0 --number=" + std::to_string(kBlocks) +
                            " --no-header --output-file=" + (work / "read.pcm").string());
    // 40,000 blocks in 2 seconds give 20,000 blocks a second. A time of zero gives a rate of 0,
    // and when that is cd-read's rate the ratio line is left out.
    auto rate = [](const benchsupport::Sample& s) { return s.seconds > 0 ? kBlocks / s.seconds : 0.0; };
    std::printf("audio track of %u blocks\n", kBlocks);
    std::printf("  tvx-drives extract   %7.2f s  %9.0f blocks/s  peak %7.1f MB%s\n", ours.seconds, rate(ours),
                double(ours.maxRssKB) / 1024.0, ours.status ? "  (failed)" : "");
    std::printf("  cd-read (export)     %7.2f s  %9.0f blocks/s  peak %7.1f MB%s\n", theirs.seconds, rate(theirs),
                double(theirs.maxRssKB) / 1024.0, theirs.status ? "  (failed)" : "");
    if (rate(theirs) > 0) std::printf("  ratio: blocks per second %.2f\n", rate(ours) / rate(theirs));
    fs::remove_all(work);
    return 0;
}

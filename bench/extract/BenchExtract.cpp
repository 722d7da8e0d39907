// Saving an audio track of a simulated drive with the extraction job, against cd-read reading the
// same track from the drive's export (BIN/CUE). Printed, never asserted.
#include <chrono>
#include <cstdio>
#include <string>

#include "GUI/DataModels/TrackExtractionJob.h"
#include "bench/BenchSupport.h"
#include "engine/device/DeviceConnection.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"

namespace fs = std::filesystem;

// Describes a simulated drive holding one audio track, loads it as the device backend and finds it
// through the device list. The extraction job then saves the track three times as a WAV file.
// After that the same disc is exported once as BIN/CUE and cd-read reads the export three times.
// The medians are compared, so one slow run does not decide the result.
int main() {
    // At 75 blocks a second, 45,000 blocks last 600 seconds. At 2,352 bytes each they hold
    // 105,840,000 bytes.
    constexpr std::uint32_t kBlocks = 45000;  // ten minutes of CD audio, 106 MB
    const fs::path dir = fs::temp_directory_path() / ("tvx-bench-extract-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The track length is written from kBlocks, so the disc, the check on blocks written and the
    // cd-read command agree when the constant changes.
    std::ofstream(dir / "m.json") << R"({"drives": [{"device": "sr0", "vendor": "TVXSIM", "product": "BENCH",
        "medium": {"type": "cd-rom", "sessions": [{"tracks": [{"audio": true, "blocks": )"
                                  << kBlocks << "}]}]}}]}";
    tvx::simdrive::LoadedDrives machine;
    std::string error;
    if (!tvx::simdrive::loadDriveDescriptionFile((dir / "m.json").string(), machine, &error)) {
        std::printf("bench_extract: %s\n", error.c_str());
        return 1;
    }
    // The backend is set before DC_Init so that the connection starts on the simulated drives. The
    // run loop is then pumped until idle, so pending work is done before the device list is read.
    DC_SetBackend(machine.backend);
    DC_Init(nullptr);
    tvx::RunLoop::current().pumpUntilIdle();
    DC_Device* list = nullptr;
    const short n = DC_GetConnectedDeviceList(&list);
    // The reference is copied out here because the list is freed on the next line. An empty list
    // gives 0.
    const DC_DeviceRef ref = n > 0 ? list[0].deviceRef : 0;
    std::free(list);

    std::vector<double> ours;
    for (int run = 0; run < 3; ++run) {
        tvx::gui::ExtractionProgress progress;
        const auto start = std::chrono::steady_clock::now();
        const auto r = tvx::gui::runTrackExtraction(tvx::gui::driveTrackSource(), ref, 1, true,
                                                    (dir / "Track01.wav").string(), progress);
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.blocksWritten != kBlocks)
            std::printf("extraction wrote %u of %u blocks\n", r.blocksWritten, kBlocks);
    }
    const auto& drive = machine.drives.begin()->second;
    // The export needs to be made only once and lies outside both timings. It writes the disc.cue
    // that cd-read opens below.
    tvx::simdrive::exportDisc(*drive->mediumSnapshot(), drive->writeRecord(), dir.string(), &error);
    std::vector<double> theirs;
    for (int run = 0; run < 3; ++run) {
        const auto s = benchsupport::timed(
            "cd-read --mode=audio --start=0 --number=" + std::to_string(kBlocks) +
            " --cue-file=" + (dir / "disc.cue").string() + " --output-file=" + (dir / "cdread.raw").string());
        theirs.push_back(s.seconds);
    }
    const double a = benchsupport::median(ours), b = benchsupport::median(theirs);
    std::printf("track extraction of %u blocks: TrackExtractionJob %.3f s, cd-read %.3f s, ratio %.2f\n",
                kBlocks, a, b, b > 0 ? a / b : 0.0);
    // The connection is ended while its backend is still set, and only then is the backend taken
    // away. machine lives until main returns, so its drives outlast both calls.
    DC_Term();
    DC_SetBackend(nullptr);
    fs::remove_all(dir);
    return 0;
}

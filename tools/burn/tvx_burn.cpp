// tvx-burn: a developer and test tool that plays the window's part of the burn road, making the
// same BP_ calls a layout window makes, and follows the run in the status record.
//
//   tvx-burn [options] data FOLDER | audio FILE... | mixed FOLDER FILE... | extra FOLDER FILE... | blank
//   tvx-burn [options] copy (--from DEVICE | --from-image IMAGE)
//     --to DEVICE | --image IMAGE   destination: a drive (sr0 or a registry path) or an image file
//     IMAGE: a disc image, by its name: FILE.kcd (our own), FILE.iso (one data track), FILE.cue (any CD)
//     --eject-source  a copy's source drive ejects its disc once it has been read
//     --import-last-session  data: the last data session of the destination's disc is merged into
//                    the folder's tree (as the Session tab merges it), its files kept where they are
//     --import-from DEVICE  the same with the disc in DEVICE; a burn to any other disc is refused, as
//                    the imported files are blocks of that disc
//     --format CODE  --sao  --close  --simulate  --speed N  --no-burn-proof  --burn-proof-type N
//     --cache-kb N (default 2048 x speed)  --xa | --no-xa  --apple-ext | --no-apple-ext
//     --cd-text (written session at once only: it takes --sao with it)  --disc-title T  --disc-performer T
//     --disc-songwriter T  --disc-composer T
//     --disc-arranger T  --track-text N:TITLE[:PERFORMER]  --pause N:SECONDS
//     --cut-cd-text  go on when the CD-Text is longer than a disc holds (the texts named are cut);
//                    without it such a burn stops before writing (exit 4)
//     --size-only     print the room the burn needs and stop
//     --cancel-after N  cancel once N blocks are written (exit 3)
//   Simulated drives only (TVX_SIMULATED_DRIVES):
//     --export DIR  write each drive the run used (a copy's source and the drive imported from
//                   too) into DIR/<device>/ (and its command log)
//     --fake-clock  run the process clock as a fake clock; --fake-time UNIX dates images as mkimage does
//
// Exit: 0 done; 1 the burn failed; 2 usage or set-up; 3 cancelled; 4 CD-Text would be cut.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/imagefile/ImageFileFormat.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/device/DeviceConnection.h"
#include "engine/device/SenseTexts.h"
#include "platform/core/Clock.h"
#include "platform/core/Signals.h"
#include "platform/device/DriveBackend.h"
#include "platform/prefs/PlistFile.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "platform/simdrive/ExportFolder.h"
#include "tools/burn/BurnRoad.h"

namespace {

// Ctrl+C, a closed terminal (SIGHUP) and a stop asked of the process (SIGTERM: `timeout`, `kill`,
// a service stopped) all end the tool the same way: a burn under way is cancelled, so the drive
// closes what was written and the image writer removes its temporary files, and the tool says so.
// Lock-free, so a handler may set it; the engine's waits on the main thread hear it (DC_StopScope).
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void onStopSignal(int) {
    interrupted = 1;
}
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The usage: on standard output when asked for (--help), else after what was wrong.
int usage(const char* why = nullptr) {
    if (why) std::fprintf(stderr, "tvx-burn: %s\n", why);
    std::fprintf(
        why ? stderr : stdout,
        "usage: tvx-burn [options] data FOLDER | audio FILE... | mixed FOLDER FILE... |\n"
        "                extra FOLDER FILE... | blank | copy (--from DEVICE | --from-image FILE)\n"
        "  --to DEVICE | --image FILE  --format CODE --sao --close --simulate --speed N\n"
        "  --no-burn-proof --burn-proof-type N --cache-kb N --xa|--no-xa --apple-ext|--no-apple-ext\n"
        "  --cd-text --cut-cd-text "
        "--disc-title|--disc-performer|--disc-songwriter|--disc-composer|--disc-arranger T\n"
        "  --track-text N:TITLE[:PERFORMER] --pause N:SECONDS --size-only --cancel-after N\n"
        "  --eject-source --import-last-session --import-from DEVICE --export DIR --fake-clock\n"
        "  --fake-time UNIX\n"
        "  -h, --help  this text\n"
        "  --version   the program's name and version\n"
        "Exit: 0 done; 1 the burn failed; 2 wrong arguments or set-up; 3 cancelled; 4 CD-Text too long.\n");
    return why ? 2 : 0;
}

// The phase of a burn in words, as the progress lines name it.
const char* phaseText(std::int16_t phase) {
    switch (phase) {
        case kBP_PhasePreparing:
            return "preparing";
        case kBP_PhaseFilling:
            return "filling the cache";
        case kBP_PhaseWriting:
            return "writing";
        case kBP_PhaseClosing:
            return "closing";
        default:
            return "starting";
    }
}

// The code's text from the engine's message table; the code itself when the table lacks it.
std::string messageOf(tvx::Status code) {
    const std::string key = std::to_string(code);
    plist_t table = nullptr;
    if (tvx::prefs::readXmlPlistFile(TVX_ENGINE_MESSAGES, &table) != tvx::prefs::PlistRead::Ok) return key;
    std::string text;
    if (plist_get_node_type(table) == PLIST_DICT)
        if (plist_t node = plist_dict_get_item(table, key.c_str())) text = tvx::prefs::stringOf(node);
    plist_free(table);
    return text.empty() ? key : text;
}

// Whether a failure is the drive's own answer, whose sense is told even when it gave none: a
// refusal of ours (a plan, an image, a drive another program holds) has no sense to tell.
bool refusedByTheDrive(tvx::Status code, const MMC_SenseData& sense) {
    if (sense.key != 0 || sense.code != 0 || sense.qualifier != 0) return true;
    for (const tvx::Status c :
         {tvx::Status(kDC_ErrCheckCondition), tvx::Status(kBW_ErrWrite), tvx::Status(kBW_ErrClose),
          tvx::Status(kBW_ErrFlush), tvx::Status(kBW_ErrReadyWait), tvx::Status(kBW_ErrDiscInfoWait),
          tvx::Status(kBP_ErrReserveTrack)})
        if (code == c) return true;
    return false;
}

void printError(tvx::Status code, const MMC_SenseData& senseData) {
    const std::string message = messageOf(code);
    if (!refusedByTheDrive(code, senseData)) {
        std::fprintf(stderr, "tvx-burn: error %d: %s\n", int(code), message.c_str());
        return;
    }
    char sense[kSCS_MinTextBuffer] = {};
    SCS_GetStringFromSense(&senseData, sense);
    std::fprintf(stderr, "tvx-burn: error %d: %s; sense %02X/%02X/%02X: %s\n", int(code), message.c_str(),
                 senseData.key, senseData.code, senseData.qualifier, sense);
}

// The disc in the simulated drive at `path` and the commands it was sent, into the folder `out`.
bool writeDriveExport(const tvx::simdrive::LoadedDrives& drives, const std::string& path,
                      const tvx::simdrive::SimMedium& medium, const tvx::simdrive::WriteRecord& record,
                      const std::string& out, std::string* why) {
    if (!tvx::simdrive::exportDisc(medium, record, out, why)) return false;
    // The commands the drive was sent, one a line: its CDB in hex.
    std::ofstream log(out + "/commands.log", std::ios::trunc);
    for (const auto& c : drives.backend->commandLog()) {
        if (c.drivePath != path) continue;
        for (std::uint8_t i = 0; i < c.cdbLength; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", c.cdb[i]);
            log << b;
        }
        log << "\n";
    }
    return bool(log) || (*why = "cannot write the command log", false);
}

bool exportDrives(const tvx::simdrive::LoadedDrives& drives, const std::string& path, const std::string& dir,
                  std::string* why) {
    namespace fs = std::filesystem;
    auto it = drives.drives.find(path);
    if (it == drives.drives.end()) return *why = "no simulated drive at " + path, false;
    auto medium = it->second->mediumSnapshot();
    if (!medium) return *why = "the drive holds no disc", false;
    // The drive's folder is written afresh, nothing of an earlier disc left beside this one, and
    // taken only when it holds nothing but an earlier export's files.
    const std::string out = dir + "/" + fs::path(path).filename().string();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const tvx::simdrive::WriteRecord record = it->second->writeRecord();
    return tvx::simdrive::writeExportFolder(
        out,
        [&](const std::string& into, std::string* error) {
            return writeDriveExport(drives, path, *medium, record, into, error);
        },
        why);
}

}  // namespace

int main(int argc, char** argv) {
    // The stop signals are taken from the first moment: before the burn they end the tool saying
    // nothing was written, during it they cancel the burn. A caller that blocked one gets it
    // delivered; one the caller left ignored stays ignored (`nohup` ignores SIGHUP so the burn
    // outlives the terminal, a script's background job SIGINT). The engine's threads start later
    // and inherit the handlers; SA_RESTART keeps their reads and writes going.
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : kStopSignals) {
        if (tvx::startedIgnoring(s)) continue;
        sigaction(s, &stop, nullptr);
        sigaddset(&stops, s);
    }
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return usage();
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tvx-burn (Torvane X) %s\n", TVX_PROJECT_VERSION);
            return 0;
        }
    }
    BurnOptions o;
    std::string why;
    if (!parseBurnOptions(std::vector<std::string>(argv + 1, argv + argc), o, &why))
        return usage(why.c_str());

    const char* description = std::getenv("TVX_SIMULATED_DRIVES");
    const bool simulated = description && *description;
    if (!simulated && (o.fakeClock || !o.exportDir.empty()))
        return usage("--export, --fake-clock and --fake-time work with simulated drives only");

    std::unique_ptr<tvx::FakeClock> fake;
    std::unique_ptr<tvx::ScopedClock> scoped;
    if (o.fakeClock) {
        fake = std::make_unique<tvx::FakeClock>(o.fakeTime >= 0
                                                    ? tvx::Nanos(std::chrono::seconds(o.fakeTime))
                                                    : tvx::Nanos(std::chrono::seconds(1'700'000'000)));
        scoped = std::make_unique<tvx::ScopedClock>(*fake);
    }

    tvx::simdrive::LoadedDrives drives;
    if (simulated) {
        if (!tvx::simdrive::loadDriveDescriptionFile(description, drives, &why, tvx::processClock())) {
            std::fprintf(stderr, "tvx-burn: simulated drives not loaded: %s\n", why.c_str());
            return 2;
        }
        DC_SetBackend(drives.backend);
    } else {
        DC_SetBackend(tvx::device::makeDefaultBackend());
    }
    // Without the registry no drive is found; an image route still runs.
    if (const tvx::Status s = DC_Init(nullptr); s != tvx::kNoErr)
        std::fprintf(stderr, "tvx-burn: %s (error %d)\n", tvx::statusText(s), int(s));
    tvx::RunLoop::current().pumpUntilIdle();
    struct Term {
        ~Term() {
            DC_Term();
            tvx::RunLoop::current().pumpUntilIdle();
        }
    } term;
    // From here on every wait of the engine on this thread (a drive another program holds, a drive
    // becoming ready, a disc's next writable address) ends within a moment of a stop signal.
    const DC_StopScope waitsHearStops(&interrupted);
    const auto stoppedBeforeBurn = [] {
        std::fprintf(stderr, "tvx-burn: stopped before the burn: nothing was written\n");
        return 3;
    };

    DC_DeviceRef drive = kDC_NoDevice, source = kDC_NoDevice;
    std::string drivePath, sourcePath;
    if (!o.to.empty() && (drive = findBurnDrive(o.to, &drivePath)) == kDC_NoDevice) {
        std::fprintf(stderr, "tvx-burn: no drive %s\n", o.to.c_str());
        return 2;
    }
    if (!o.from.empty() && (source = findBurnDrive(o.from, &sourcePath)) == kDC_NoDevice) {
        std::fprintf(stderr, "tvx-burn: no drive %s\n", o.from.c_str());
        return 2;
    }
    // The drive whose disc's last session is imported: the destination's unless named.
    DC_DeviceRef importDrive = drive;
    std::string importPath;
    if (!o.importFrom.empty() && (importDrive = findBurnDrive(o.importFrom, &importPath)) == kDC_NoDevice) {
        std::fprintf(stderr, "tvx-burn: no drive %s\n", o.importFrom.c_str());
        return 2;
    }
    // The drives the run exports when asked: each one it used, once.
    std::vector<std::string> exported;
    for (const std::string* path : {&drivePath, &sourcePath, &importPath})
        if (!path->empty() && std::find(exported.begin(), exported.end(), *path) == exported.end())
            exported.push_back(*path);
    // A folder the export cannot take (someone's own files) is told before anything is burned.
    if (!o.exportDir.empty())
        for (const std::string& path : exported)
            if (const std::string refused = tvx::simdrive::exportFolderRefusal(
                    o.exportDir + "/" + std::filesystem::path(path).filename().string());
                !refused.empty()) {
                std::fprintf(stderr, "tvx-burn: export: %s\n", refused.c_str());
                return 2;
            }
    // Every end after the drives were found exports them when asked.
    auto finish = [&](int rc) {
        if (o.exportDir.empty()) return rc;
        for (const std::string& path : exported) {
            if (!exportDrives(drives, path, o.exportDir, &why)) {
                std::fprintf(stderr, "tvx-burn: export: %s\n", why.c_str());
                return 2;
            }
        }
        return rc;
    };
    BurnContent content;
    if (!buildBurnContent(o, content, &why)) {
        std::fprintf(stderr, "tvx-burn: %s\n", why.c_str());
        return 2;
    }
    if (o.importLastSession) {
        std::vector<std::string> importNotes;
        tvx::Status code = tvx::kNoErr;
        const bool imported =
            importLastSession(importDrive, content.tree.get(), dataFormatOf(o), &why, &importNotes, &code);
        if (code == kDC_ErrStopped || interrupted) return finish(stoppedBeforeBurn());
        // A drive another program holds is told as every other route tells it: the burn failed.
        if (code == kDC_ErrNoExclusive) {
            printError(code, MMC_SenseData{});
            std::fprintf(stderr, "tvx-burn: %s\n", why.c_str());
            return finish(1);
        }
        if (!imported) {
            std::fprintf(stderr, "tvx-burn: %s\n", why.c_str());
            return finish(2);
        }
        for (const std::string& note : importNotes)
            std::fprintf(stderr, "tvx-burn: note: %s\n", note.c_str());
    }

    if (const std::string refused = cdTextRefusal(o, content, drive); !refused.empty()) {
        // What a wait cut short by a stop answered is no refusal.
        if (interrupted) return finish(stoppedBeforeBurn());
        std::fprintf(stderr, "tvx-burn: %s\n", refused.c_str());
        return finish(2);
    }

    tvx::Clock& clock = tvx::processClock();
    tvx::Nanos start{0};
    std::string last;
    BurnRoadHooks hooks;
    hooks.cancelNow = [&](const BP_RuntimeSharedData& st) {
        return interrupted || (o.cancelAfter >= 0 && st.sectorsWritten.load() >= o.cancelAfter);
    };
    if (o.cancelAfter > 0) hooks.cancelAfterBlocks = std::uint32_t(o.cancelAfter);
    // Told before the burn starts, while it can still be interrupted.
    hooks.beforeBurn = [](const std::vector<std::string>& notes) {
        for (const std::string& note : notes) std::fprintf(stderr, "tvx-burn: note: %s\n", note.c_str());
    };
    std::int16_t told = 0;  // the phase of the last line
    hooks.onPoll = [&](const BP_RuntimeSharedData& st) {
        if (start == tvx::Nanos{0}) start = clock.monotonicNow();
        const std::uint32_t total = st.totalSectors.load(), written = st.sectorsWritten.load();
        const std::int16_t phase = st.phase.load();
        const double seconds = std::chrono::duration<double>(clock.monotonicNow() - start).count();
        auto tell = [&](std::int16_t p) {
            char line[160];
            // The data is written: the drive closes what was written, one line however long it takes.
            if (p == kBP_PhaseClosing)
                std::snprintf(line, sizeof line, "%s", phaseText(p));
            else
                std::snprintf(line, sizeof line, "%-17s %3u%%  cache %3u%%  drive %3u%%  %.1f s",
                              phaseText(p), total ? unsigned(std::uint64_t(written) * 100 / total) : 0u,
                              unsigned(st.appCacheUsage.load()), unsigned(st.driveCacheUsage.load()),
                              seconds);
            if (line != last) std::fprintf(stderr, "%s\n", line);
            last = line;
            told = p;
        };
        // A session goes through filling, writing and closing in turn, whatever the burn's speed: a
        // phase that began and ended between two looks is told too, so every phase that started is.
        // After a closing, the next session's phases start again.
        const std::int16_t from =
            told == kBP_PhaseClosing ? kBP_PhaseFilling : std::max<std::int16_t>(told + 1, kBP_PhaseFilling);
        if (phase != told && phase <= kBP_PhaseClosing)
            for (std::int16_t p = from; p < phase; ++p) tell(p);
        tell(phase);
    };
    hooks.stopBeforeBurn = [] { return interrupted != 0; };
    const BurnRoadResult r = runBurnRoad(o, content, drive, source, o.fakeClock, hooks);
    using End = BurnRoadResult::End;
    switch (r.end) {
        case End::SizingFailed:
            // Why the copy was planned as it was, before what the plan refused.
            for (const std::string& note : r.planNotes)
                std::fprintf(stderr, "tvx-burn: note: %s\n", note.c_str());
            // An image that cannot hold the disc is told once, in the plan's words (the code's own
            // text would say it again, for another case).
            if (r.code == kKCD_ErrImageType && !r.planRefusal.empty())
                std::fprintf(stderr, "tvx-burn: error %d: %s\n", int(r.code), r.planRefusal.c_str());
            else
                printError(r.code, r.sense);
            if (!r.planRefusal.empty() && r.code != kKCD_ErrImageType)
                std::fprintf(stderr, "tvx-burn: %s\n", r.planRefusal.c_str());
            // The source image's own words, naming it, as tvx-drives image-info says them.
            if (!o.fromImage.empty())
                if (const std::string refusal = GDT_CDImageRefusal(o.fromImage.c_str()); !refusal.empty())
                    std::fprintf(stderr, "tvx-burn: %s\n", refusal.c_str());
            // A copy's settings are refused for what its source and destination are, not for
            // how the tool was called.
            return finish(r.code == kBP_ErrSettings && o.mode != "copy" ? 2 : 1);
        case End::SettingsRefused:
            printError(r.code, r.sense);
            return finish(2);
        case End::StoppedBeforeBurn:
            return finish(stoppedBeforeBurn());
        default:
            break;
    }
    // What the burn takes on the disc (or in the file) first, then the blocks its progress counts.
    if (o.image.empty())
        std::printf("size: %u blocks on the disc, %u blocks to write\n", r.blocks, r.toWrite);
    else
        std::printf("size: %llu bytes, %u blocks to write\n", (unsigned long long)r.bytes, r.toWrite);
    std::fflush(stdout);
    if (!r.cdTextCut.empty()) {
        std::string names;
        for (const std::string& n : r.cdTextCut) names += (names.empty() ? "" : ", ") + n;
        std::fprintf(stderr,
                     "tvx-burn: the CD-Text is longer than a disc holds; these texts will be cut: %s\n",
                     names.c_str());
    }
    if (r.end == End::TextsWouldBeCut) {
        std::fprintf(stderr, "tvx-burn: nothing written; give --cut-cd-text to burn them cut\n");
        return finish(4);
    }
    if (r.end == End::Sized) return finish(0);

    // A simulation acts the burn out on the drive, which keeps none of it.
    const bool simulation = o.flags.count("--simulate") != 0 && o.image.empty();
    std::fprintf(stderr, "%s %u of %u blocks\n", simulation ? "simulated" : "written", r.written, r.total);
    for (const std::string& note : r.notes) std::fprintf(stderr, "tvx-burn: note: %s\n", note.c_str());
    for (const BP_UnreadTail& t : r.unreadTails)
        std::fprintf(stderr, "tvx-burn: warning: %s\n", BP_UnreadTailText(t).c_str());
    if (r.code != 0) printError(r.code, r.sense);
    if (r.code != 0 && !r.sourceFailure.empty())
        std::fprintf(stderr, "tvx-burn: %s\n", BP_SourceFailureText(r.sourceFailure).c_str());
    // Our own image stays, marked incomplete; a standard one is written under a temporary name and
    // never gets its own.
    const bool standard = !o.image.empty() && discImageKindOfPath(o.image.c_str()) != DiscImageKind::KCD;
    const char* const left = standard ? "nothing was written under " : "the image is incomplete: ";
    if (r.end == End::Failed) {
        if (!o.image.empty()) std::fprintf(stderr, "tvx-burn: %s%s\n", left, o.image.c_str());
        return finish(1);
    }
    if (r.end == End::Cancelled) {
        // A session closed with part of its blocks hides what the disc showed: said with the cancel.
        if (const std::string append = BP_CancelledAppendText(r.cancelledAppend); !append.empty())
            std::fprintf(stderr, "tvx-burn: cancelled; %s\n", append.c_str());
        else if (o.image.empty())
            std::fprintf(stderr, "tvx-burn: cancelled\n");
        else
            std::fprintf(stderr, "tvx-burn: cancelled; %s%s\n", left, o.image.c_str());
        return finish(3);
    }
    if (simulation) std::fprintf(stderr, "tvx-burn: simulation: nothing was written to the disc\n");
    return finish(0);
}

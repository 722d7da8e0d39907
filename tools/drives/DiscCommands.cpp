// The disc sub-commands of tvx-drives: what disc an entry of the drive list holds, its CD-Text, a
// disc-image file's description, the medium's speeds, the tray, erasing, and the export of a
// simulated drive's disc for outside readers, and the extraction of one track to a file.
#include "tools/drives/DiscCommands.h"

#include <signal.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GUI/DataModels/DeviceListManager.h"
#include "engine/burn/BurnProcess.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/queries/TrackExtraction.h"
#include "engine/device/SenseTexts.h"
#include "platform/audio/WaveAiffHeaders.h"
#include "platform/core/Clock.h"
#include "platform/core/Signals.h"
#include "platform/device/Mmc.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/files/FileIO.h"
#include "platform/files/PendingFile.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/ExportFolder.h"
#include "platform/simdrive/SimMmcDrive.h"

namespace {

using Info = std::unique_ptr<GDT_DiscInfo, decltype(&std::free)>;

const char* const kStatusNames[] = {"blank", "complete", "appendable"};

int fail(tvx::Status s, const MMC_SenseData* sense = nullptr) {
    std::fprintf(stderr, "error %d: %s\n", s, tvx::statusText(s));
    if (sense && (sense->key || sense->code)) {
        char text[kSCS_MinTextBuffer];
        SCS_GetStringFromSense(sense, text);
        std::fprintf(stderr, "sense %X/%02X/%02X: %s\n", sense->key, sense->code, sense->qualifier, text);
    }
    return 1;
}

const char* trackTypeName(std::uint16_t type) {
    switch (type) {
        case kGDT_TrackTypeAudio:
            return "audio";
        case kGDT_TrackTypeMode1:
            return "mode 1";
        case kGDT_TrackTypeMode2:
            return "mode 2";
        case kGDT_TrackTypeMode2Form1:
            return "mode 2 form 1";
        case kGDT_TrackTypeMode2Form2:
            return "mode 2 form 2";
        default:
            return "unknown";
    }
}

void printDisc(const GDT_DiscInfo& d) {
    std::printf("status %s, disc type 0x%02X, %s%s\n", d.discStatus < 3 ? kStatusNames[d.discStatus] : "?",
                d.discType, d.isDVD ? "DVD" : "CD", d.erasable ? ", erasable" : "");
    if (d.isDVD) std::printf("DVD kind %u\n", d.dvdKind);
    std::printf("sessions %u, tracks %u (audio %u)\n", d.sessions, d.tracks, d.audioTracks);
    std::printf("free blocks %u, used blocks %u, largest session %u, largest track %u\n", d.freeBlocks,
                d.usedBlocks, d.largestSession, d.largestTrack);
    for (std::uint16_t i = 0; i < d.tracks; ++i) {
        const GDT_TrackEntry& t = d.track[i];
        std::printf("  track %2u  session %u  start %7u  length %7u  %s\n", t.track, t.session, t.start,
                    t.length, trackTypeName(t.trackType));
    }
}

// The drive-list entry N (as `list` numbers them) as a reference; 0 when there is none.
DC_DeviceRef entryRef(DeviceListManager& drives, const char* n) {
    char* end = nullptr;
    const long i = std::strtol(n, &end, 10);
    if (!end || *end || i < 1 || i > drives.numberOfAllDrives()) {
        std::fprintf(stderr, "no drive-list entry %s\n", n);
        return kDC_NoDevice;
    }
    return drives.getDeviceRefByIndex(int(i - 1));
}

// "no disc, tray open" or "no disc" when the drive answered so, as `list` tells it; null otherwise.
const char* noDiscText(tvx::Status s, const MMC_SenseData& sense) {
    namespace mmc = tvx::mmc;
    if (s != kDC_ErrCheckCondition || sense.key != mmc::key::kNotReady ||
        sense.code != mmc::asc::kMediumNotPresent)
        return nullptr;
    return sense.qualifier == mmc::asc::kQualTrayOpen ? "no disc, tray open" : "no disc";
}

int disc(DC_DeviceRef ref) {
    GDT_DiscInfo* raw = nullptr;
    MMC_SenseData sense{};
    const tvx::Status s = GDT_GetDiscInfo(ref, &raw, &sense);
    // No disc is an answer of the drive (exit 1: there is no disc to describe).
    if (const char* none = noDiscText(s, sense)) {
        std::printf("%s\n", none);
        return 1;
    }
    if (s != tvx::kNoErr) return fail(s, &sense);
    Info info(raw, &std::free);
    printDisc(*info);
    return 0;
}

int imageInfo(const char* path) {
    GDT_DiscInfo* raw = nullptr;
    const tvx::Status s = GDT_GetCDImageInfo(path, &raw);
    if (s != tvx::kNoErr) {
        if (const std::string why = GDT_CDImageRefusal(path); !why.empty())
            std::fprintf(stderr, "%s\n", why.c_str());
        return fail(s);
    }
    Info info(raw, &std::free);
    printDisc(*info);
    return 0;
}

int cdText(DC_DeviceRef ref) {
    char* raw = nullptr;
    std::uint16_t count = 0;
    const tvx::Status s = GDT_CDTEXTInfo(ref, &raw, &count);
    if (s != tvx::kNoErr) return fail(s);
    std::unique_ptr<char, decltype(&std::free)> owner(raw, &std::free);
    if (count == 0) {
        std::printf("no CD-Text\n");
        return 0;
    }
    const auto* texts = reinterpret_cast<const AudioCDText*>(raw);
    for (std::uint16_t t = 0; t < count; ++t) {
        const char* fields[] = {texts[t].cdTextTitle, texts[t].cdTextPerformer, texts[t].cdTextSongwriter,
                                texts[t].cdTextComposer, texts[t].cdTextArranger};
        const char* names[] = {"title", "performer", "songwriter", "composer", "arranger"};
        for (int f = 0; f < 5; ++f) {
            if (!*fields[f]) continue;
            if (t == 0)
                std::printf("disc %s: %s\n", names[f], fields[f]);
            else
                std::printf("track %u %s: %s\n", t, names[f], fields[f]);
        }
    }
    return 0;
}

int speed(DC_DeviceRef ref) {
    int writeOnce = 0;
    std::uint16_t low = 0, high = 0;
    MMC_SenseData sense{};
    const tvx::Status s = GDT_GetMediaSpeed(ref, &writeOnce, &low, &high, &sense);
    if (s != tvx::kNoErr) return fail(s, &sense);
    std::printf("%s, write speeds %ux to %ux\n", writeOnce ? "write-once" : "rewritable", low, high);
    return 0;
}

// Ctrl+C, a closed terminal (SIGHUP) and a stop asked of the process (SIGTERM) end an erase alike.
// One the caller left ignored (`nohup`, a script's background job) stays ignored: the erase runs on.
volatile std::sig_atomic_t interrupted = 0;
void onStopSignal(int) {
    interrupted = 1;
}

void takeStopSignals() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        if (tvx::startedIgnoring(s)) continue;
        sigaction(s, &stop, nullptr);
    }
}

// READ DISC INFORMATION: byte 2 bit 4 is Erasable.
constexpr std::uint8_t kDiscInfoErasableBit = 0x10;

// Erases with the drive reserved, as the erase panel does, and follows READ DISC INFORMATION while
// the drive says it is at the work. Any other answer ends the wait at once: the drive gone, the disc
// taken out, a hardware error are said as they come, never waited out. A disc that is not
// rewritable, and no disc (the tray open), are refused before anything is sent that would change
// it. A stop signal ends the wait (the drive may go on blanking: it cannot be stopped) and lets the
// drive go.
int erase(DC_DeviceRef ref, const char* kind) {
    const bool quick = std::strcmp(kind, "quick") == 0;
    if (!quick && std::strcmp(kind, "full") != 0) {
        std::fprintf(stderr, "tvx-drives: erase takes quick or full, not \"%s\"\n", kind);
        return 2;
    }
    takeStopSignals();
    std::string path;
    DC_GetDevicePath(ref, &path);
    tvx::Status s = GDT_ReserveDrive(ref, 1);
    if (s == kDC_ErrNoExclusive) {
        fail(s);
        std::fprintf(
            stderr,
            "tvx-drives: the drive %s is in use by another application: close the program that holds "
            "it and try again\n",
            path.c_str());
        return 1;
    }
    if (s != tvx::kNoErr) return fail(s);
    std::uint8_t discInfo[34] = {};
    MMC_SenseData asked{};
    const tvx::Status told = GDT_GetMMCDiscInfo(ref, discInfo, sizeof discInfo, &asked);
    // No disc is told as `disc` tells it, before anything is sent that would erase.
    if (const char* none = noDiscText(told, asked)) {
        GDT_ReserveDrive(ref, 0);
        std::fprintf(stderr, "tvx-drives: %s: %s; there is nothing to erase\n", path.c_str(), none);
        return 1;
    }
    if (told == tvx::kNoErr && (discInfo[2] & kDiscInfoErasableBit) == 0) {
        GDT_ReserveDrive(ref, 0);
        std::fprintf(stderr, "tvx-drives: the disc in %s is not rewritable: it cannot be erased\n",
                     path.c_str());
        return 1;
    }
    if (interrupted) {
        GDT_ReserveDrive(ref, 0);
        std::fprintf(stderr, "tvx-drives: cancelled before the disc was touched\n");
        return 3;
    }
    // The tray stays locked while the drive erases: no other program ejects the disc halfway.
    MMC_SenseData locked{}, sense{};
    GDT_Lock(ref, &locked);
    s = GDT_Erase(ref, quick ? kGDT_BlankQuick : kGDT_BlankFull, 0, &sense);
    bool stopped = false;
    if (s == tvx::kNoErr) {
        tvx::Clock& clock = tvx::processClock();
        const tvx::Nanos start = clock.monotonicNow();
        const tvx::Nanos limit = std::chrono::hours(2);
        for (bool erasing = true; erasing;) {
            std::uint8_t info[34];
            s = GDT_CheckErase(ref, info, sizeof info, &erasing, &sense);
            if (s != tvx::kNoErr || !erasing) break;
            if (interrupted) {
                stopped = true;
                break;
            }
            if (clock.monotonicNow() - start > limit) {
                std::fprintf(stderr, "the drive was still erasing after 2 hours\n");
                s = kDC_ErrCheckCondition;
                break;
            }
            clock.sleepFor(std::chrono::milliseconds(500));
        }
    }
    MMC_SenseData unlocked{};
    GDT_Unlock(ref, &unlocked);
    GDT_ReserveDrive(ref, 0);
    if (stopped) {
        std::fprintf(stderr,
                     "tvx-drives: cancelled; the drive may go on blanking the disc in %s until it is done\n",
                     path.c_str());
        return 3;
    }
    if (s != tvx::kNoErr) return fail(s, &sense);
    std::printf("erased\n");
    return 0;
}

int tray(DC_DeviceRef ref, bool eject) {
    MMC_SenseData sense{};
    const tvx::Status s = eject ? GDT_Eject(ref, &sense) : GDT_Load(ref, &sense);
    if (s != tvx::kNoErr) return fail(s, &sense);
    const int state = GDT_TrayStatus(ref);
    std::printf("tray %s\n", state == 1 ? "open" : state == 0 ? "closed" : "state unknown");
    return 0;
}

int exportSimulated(DC_DeviceRef ref, const std::shared_ptr<tvx::device::DriveBackend>& registry,
                    const char* dir) {
    std::string path;
    auto backend = std::dynamic_pointer_cast<tvx::device::SimBackend>(registry);
    if (!backend || !DC_GetDevicePath(ref, &path)) {
        std::fprintf(stderr, "export: only a simulated drive's disc can be exported\n");
        return 1;
    }
    auto drive = std::dynamic_pointer_cast<tvx::simdrive::SimMmcDrive>(backend->target(path));
    const auto medium = drive ? drive->mediumSnapshot() : std::nullopt;
    if (!medium) {
        std::fprintf(stderr, "export: the drive holds no disc\n");
        return 1;
    }
    // The folder is written afresh, so nothing of another disc stays beside this one, and taken
    // only when it holds nothing but an earlier export's files: anything else in it is someone's
    // own, and is left as it is.
    std::string error;
    const tvx::simdrive::WriteRecord record = drive->writeRecord();
    if (!tvx::simdrive::writeExportFolder(
            dir,
            [&](const std::string& into, std::string* why) {
                return tvx::simdrive::exportDisc(*medium, record, into, why);
            },
            &error)) {
        std::fprintf(stderr, "export: %s\n", error.c_str());
        return 1;
    }
    std::printf("exported to %s\n", dir);
    return 0;
}

// The name a partial extraction is kept under: "name.partial.wav" for "name.wav", "name.partial"
// for any other.
std::string partialName(const std::string& file) {
    const std::string base = std::filesystem::path(file).filename().string();
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        std::string ext = base.substr(dot);
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".wav") return base.substr(0, dot) + ".partial" + base.substr(dot);
    }
    return base + ".partial";
}

// One track to a file, 32 blocks a read: an audio track as a WAVE file (its header counting the
// blocks read), a data track as its bare blocks. The file gets its name only when the track was
// read whole; after a read error what was read is kept as name.partial.wav (name.partial for a
// data track), and the error and that file are named.
int extract(DC_DeviceRef ref, const char* trackText, const char* file) {
    char* end = nullptr;
    const long track = std::strtol(trackText, &end, 10);
    if (!end || *end || track < 1 || track > 99) {
        std::fprintf(stderr, "extract: no track %s\n", trackText);
        return 2;
    }
    std::uint16_t blockSize = 0;
    std::uint32_t count = 0;
    const GDT_ExtractHandle h = GDT_ExtractTrack_Start(ref, std::uint16_t(track), &blockSize, &count);
    if (h == 0) {
        std::fprintf(stderr, "extract: track %ld cannot be read\n", track);
        return 1;
    }
    const bool audio = blockSize == 2352;
    tvx::files::PendingFile pending;
    tvx::files::FileIO out;
    if (pending.create(file, &out) != tvx::kPlatformOK) {
        GDT_ExtractTrack_End(h, true);
        std::fprintf(stderr, "extract: cannot create %s\n", file);
        return 1;
    }
    std::uint8_t header[tvx::audio::kWaveHeaderSize] = {};
    bool ok = !audio || out.append(header, sizeof header) == tvx::kPlatformOK;
    constexpr std::uint32_t kBlocksPerRead = 32;
    std::vector<std::uint8_t> buffer(std::size_t(kBlocksPerRead) * blockSize);
    std::uint64_t bytes = 0;
    tvx::Status s = tvx::kNoErr;
    while (ok) {
        std::uint32_t got = 0;
        s = GDT_ExtractTrack_Continue(h, kBlocksPerRead, buffer.data(), std::uint32_t(buffer.size()), &got);
        if (got > 0) {
            ok = out.append(buffer.data(), std::size_t(got) * blockSize) == tvx::kPlatformOK;
            if (ok) bytes += std::uint64_t(got) * blockSize;
        }
        if (s != tvx::kNoErr || got == 0) break;
    }
    const std::uint32_t unread = GDT_ExtractTrack_UnreadBlocks(h);
    const std::string why = GDT_ExtractTrack_Failure(h);
    const std::string pregaps = GDT_ExtractPregapsText(std::uint16_t(track), GDT_ExtractTrack_Pregaps(h));
    GDT_ExtractTrack_End(h, true);
    if (unread > 0)
        std::fprintf(stderr, "extract: warning: %s\n",
                     BP_UnreadTailText({std::uint16_t(track), unread}).c_str());
    if (ok && audio) {
        tvx::audio::createWaveHeader(header, std::uint32_t(bytes));
        ok = out.writeAt(header, sizeof header, 0) == tvx::kPlatformOK;
    }
    // A file is flushed to the disk before it takes its name; a pipe or device written directly has
    // nothing to flush (fsync refuses a pipe).
    if (ok && pending.pending()) ok = out.flush() == tvx::kPlatformOK;
    ok = out.close() == tvx::kPlatformOK && ok;
    if (!ok) {
        pending.discard();
        std::fprintf(stderr, "extract: cannot write %s\n", file);
        return 1;
    }
    if (s != tvx::kNoErr) {
        // Never a file under the chosen name that looks whole and is not.
        const std::string kept = partialName(file);
        const std::uint64_t blocks = bytes / blockSize;
        std::fprintf(stderr,
                     "extract: track %ld could not be read whole: reading stopped after %llu of %u blocks\n",
                     track, (unsigned long long)blocks, unsigned(count));
        fail(s);
        if (!why.empty()) std::fprintf(stderr, "extract: %s\n", why.c_str());
        if (pending.pending() && pending.keepAs(kept) == tvx::kPlatformOK)
            std::fprintf(stderr, "extract: the %llu blocks read before the error are kept in %s\n",
                         (unsigned long long)blocks, kept.c_str());
        return 1;
    }
    if (pending.commit() != tvx::kPlatformOK) {
        std::fprintf(stderr, "extract: cannot write %s\n", file);
        return 1;
    }
    std::printf("track %ld: %llu blocks of %u bytes\n", track, (unsigned long long)(bytes / blockSize),
                unsigned(blockSize));
    // Sound of a pregap goes with a track's blocks: where it went is said.
    if (!pregaps.empty()) std::fprintf(stderr, "extract: note: %s\n", pregaps.c_str());
    return 0;
}

}  // namespace

bool isDiscCommand(const std::string& name) {
    for (const char* c :
         {"disc", "cdtext", "image-info", "speed", "eject", "load", "erase", "export", "extract"})
        if (name == c) return true;
    return false;
}

int runDiscCommand(int argc, char** argv, const std::shared_ptr<tvx::device::DriveBackend>& backend) {
    const std::string cmd = argv[1];
    if (cmd == "image-info") {
        if (argc != 3) return usageOfDiscCommands("image-info takes one image file");
        return imageInfo(argv[2]);
    }
    const int expected = cmd == "extract" ? 5 : cmd == "erase" || cmd == "export" ? 4 : 3;
    if (argc != expected) {
        const std::string why = cmd + (cmd == "extract"  ? " takes an entry number, a track and a file"
                                       : cmd == "erase"  ? " takes an entry number and quick or full"
                                       : cmd == "export" ? " takes an entry number and a folder"
                                                         : " takes an entry number");
        return usageOfDiscCommands(why.c_str());
    }
    DeviceListManager drives;
    const DC_DeviceRef ref = entryRef(drives, argv[2]);
    if (ref == kDC_NoDevice) return 1;
    if (cmd == "disc") return disc(ref);
    if (cmd == "cdtext") return cdText(ref);
    if (cmd == "speed") return speed(ref);
    if (cmd == "eject" || cmd == "load") return tray(ref, cmd == "eject");
    if (cmd == "erase") return erase(ref, argv[3]);
    if (cmd == "extract") return extract(ref, argv[3], argv[4]);
    return exportSimulated(ref, backend, argv[3]);
}

int usageOfDiscCommands(const char* why) {
    if (why) std::fprintf(stderr, "tvx-drives: %s\n", why);
    std::fprintf(
        why ? stderr : stdout,
        "usage: tvx-drives [list]\n"
        "       tvx-drives disc|cdtext|speed|eject|load N\n"
        "       tvx-drives erase N quick|full\n"
        "       tvx-drives export N DIR     (simulated drives)\n"
        "       tvx-drives extract N TRACK FILE\n"
        "       tvx-drives image-info FILE.kcd|FILE.iso|FILE.cue\n"
        "       tvx-drives -h|--help|--version\n"
        "Without a command: the drives the device layer finds. N is the entry number\n"
        "`tvx-drives list` shows. TVX_SIMULATED_DRIVES=FILE uses the simulated drives FILE describes.\n");
    return why ? 2 : 0;
}

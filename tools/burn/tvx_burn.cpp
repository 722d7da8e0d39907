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
//     --format CODE  --sao  --close  --simulate  --speed N  --no-burn-proof  --burn-proof-type N
//     --cache-kb N (default 2048 x speed)  --xa | --no-xa  --apple-ext | --no-apple-ext
//     --cd-text  --disc-title T  --disc-performer T  --disc-songwriter T  --disc-composer T
//     --disc-arranger T  --track-text N:TITLE[:PERFORMER]  --pause N:SECONDS
//     --size-only     print the room the burn needs and stop
//     --cancel-after N  cancel once N blocks are written (exit 3)
//   Simulated drives only (TVX_SIMULATED_DRIVES):
//     --export DIR  write each drive the run used (a copy's source too) into DIR/<device>/ (and its
//                   command log)
//     --fake-clock  run the process clock as a fake clock; --fake-time UNIX dates images as mkimage does
//
// Exit: 0 done; 1 the burn failed; 2 usage or set-up; 3 cancelled.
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

#include "engine/burn/BurnProcess.h"
#include "engine/burn/BurnStatus.h"
#include "engine/burn/audio/AudioFileReader.h"
#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/threads/ThreadCreator.h"
#include "engine/content/ContentTree.h"
#include "engine/content/SessionImport.h"
#include "engine/device/DeviceConnection.h"
#include "engine/device/SenseTexts.h"
#include "platform/core/Clock.h"
#include "platform/device/DriveBackend.h"
#include "platform/prefs/PlistFile.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DiscExport.h"
#include "platform/simdrive/DriveDescription.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
void onSigint(int) {
    interrupted = 1;
}

struct Options {
    std::string mode;
    std::vector<std::string> inputs;
    std::string to, image, exportDir;
    std::string from, fromImage;  // a copy's source
    bool ejectSource = false;
    bool importLastSession = false;
    std::map<std::string, unsigned long long> numbers;  // given numeric options
    std::map<std::string, bool> flags;                  // given on/off options
    AudioCDText disc{};
    std::map<unsigned, std::pair<std::string, std::string>> trackText;
    std::map<unsigned, unsigned> pauses;
    bool sizeOnly = false, fakeClock = false;
    long long fakeTime = -1, cancelAfter = -1;
};

int usage(const char* why = nullptr) {
    if (why) std::fprintf(stderr, "tvx-burn: %s\n", why);
    std::fprintf(
        stderr,
        "usage: tvx-burn [options] data FOLDER | audio FILE... | mixed FOLDER FILE... |\n"
        "                extra FOLDER FILE... | blank | copy (--from DEVICE | --from-image FILE)\n"
        "  --to DEVICE | --image FILE  --format CODE --sao --close --simulate --speed N\n"
        "  --no-burn-proof --burn-proof-type N --cache-kb N --xa|--no-xa --apple-ext|--no-apple-ext\n"
        "  --cd-text --disc-title|--disc-performer|--disc-songwriter|--disc-composer|--disc-arranger T\n"
        "  --track-text N:TITLE[:PERFORMER] --pause N:SECONDS --size-only --cancel-after N\n"
        "  --eject-source --import-last-session --export DIR --fake-clock --fake-time UNIX\n");
    return 2;
}

bool number(const char* text, unsigned long long max, unsigned long long* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

void copyText(char* field, const std::string& text) {
    std::snprintf(field, kAudioCDTextFieldSize, "%s", text.c_str());
}

bool parse(int argc, char** argv, Options& o, std::string* why) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto numeric = [&](unsigned long long max) {
            const char* v = value();
            unsigned long long n = 0;
            if (!v || !number(v, max, &n)) {
                *why = a + " needs a number";
                return false;
            }
            o.numbers[a] = n;
            return true;
        };
        auto text = [&](char* field) {
            const char* v = value();
            if (!v) {
                *why = a + " needs a text";
                return false;
            }
            copyText(field, v);
            return true;
        };
        if (a == "--to" || a == "--image" || a == "--export" || a == "--from" || a == "--from-image") {
            const char* v = value();
            if (!v) return *why = a + " needs a value", false;
            (a == "--to"       ? o.to
             : a == "--image"  ? o.image
             : a == "--from"   ? o.from
             : a == "--export" ? o.exportDir
                               : o.fromImage) = v;
        } else if (a == "--eject-source") {
            o.ejectSource = true;
        } else if (a == "--import-last-session") {
            o.importLastSession = true;
        } else if (a == "--format" || a == "--burn-proof-type") {
            if (!numeric(0xFFFF)) return false;
        } else if (a == "--speed") {
            if (!numeric(0xFFFF) || o.numbers[a] == 0) return *why = "--speed needs a number from 1", false;
        } else if (a == "--cache-kb") {
            if (!numeric(4194303)) return false;
        } else if (a == "--cancel-after") {
            if (!numeric(0xFFFFFFFF)) return false;
            o.cancelAfter = (long long)o.numbers[a];
        } else if (a == "--fake-time") {
            if (!numeric(1ull << 40)) return false;
            o.fakeTime = (long long)o.numbers[a];
            o.fakeClock = true;
        } else if (a == "--sao" || a == "--close" || a == "--simulate" || a == "--cd-text") {
            o.flags[a] = true;
        } else if (a == "--no-burn-proof") {
            o.flags["--burn-proof"] = false;
        } else if (a == "--xa" || a == "--apple-ext") {
            o.flags[a] = true;
        } else if (a == "--no-xa" || a == "--no-apple-ext") {
            o.flags["--" + a.substr(5)] = false;
        } else if (a == "--disc-title") {
            if (!text(o.disc.cdTextTitle)) return false;
        } else if (a == "--disc-performer") {
            if (!text(o.disc.cdTextPerformer)) return false;
        } else if (a == "--disc-songwriter") {
            if (!text(o.disc.cdTextSongwriter)) return false;
        } else if (a == "--disc-composer") {
            if (!text(o.disc.cdTextComposer)) return false;
        } else if (a == "--disc-arranger") {
            if (!text(o.disc.cdTextArranger)) return false;
        } else if (a == "--track-text" || a == "--pause") {
            const char* v = value();
            const char* colon = v ? std::strchr(v, ':') : nullptr;
            unsigned long long n = 0;
            if (!colon || !number(std::string(v, colon).c_str(), 99, &n) || n == 0)
                return *why = a + " needs N:VALUE with a track number from 1", false;
            const std::string rest = colon + 1;
            if (a == "--pause") {
                unsigned long long s = 0;
                if (!number(rest.c_str(), 600, &s)) return *why = "--pause needs N:SECONDS", false;
                o.pauses[unsigned(n)] = unsigned(s);
            } else {
                const auto c = rest.find(':');
                o.trackText[unsigned(n)] = {rest.substr(0, c),
                                            c == std::string::npos ? "" : rest.substr(c + 1)};
            }
        } else if (a == "--size-only") {
            o.sizeOnly = true;
        } else if (a == "--fake-clock") {
            o.fakeClock = true;
        } else if (!a.empty() && a[0] == '-') {
            return *why = "unknown option " + a, false;
        } else if (o.mode.empty()) {
            o.mode = a;
        } else {
            o.inputs.push_back(a);
        }
    }
    const std::size_t n = o.inputs.size();
    if (o.mode == "data"                           ? n != 1
        : o.mode == "audio"                        ? n < 1
        : (o.mode == "mixed" || o.mode == "extra") ? n < 2
        : o.mode == "blank" || o.mode == "copy"    ? n != 0
                                                   : true)
        return *why = "a kind of burn with its content is needed", false;
    if (o.to.empty() == o.image.empty()) return *why = "exactly one of --to and --image is needed", false;
    if (o.mode == "blank" && !o.image.empty()) return *why = "a blank write needs a drive", false;
    if ((o.mode == "copy") != (!o.from.empty() || !o.fromImage.empty()))
        return *why = "--from and --from-image name the source of a copy", false;
    if (o.mode == "copy" && !o.from.empty() && !o.fromImage.empty())
        return *why = "exactly one of --from and --from-image is needed", false;
    if (o.importLastSession && (o.mode != "data" || o.to.empty()))
        return *why = "--import-last-session takes a data burn to a drive", false;
    return true;
}

std::uint32_t kindOf(const std::string& mode) {
    if (mode == "data") return kBP_KindData;
    if (mode == "audio") return kBP_KindAudio;
    if (mode == "mixed") return kBP_KindMixed;
    if (mode == "extra") return kBP_KindExtra;
    if (mode == "copy") return kBP_KindCopy;
    return kBP_KindBlank;
}

// The route of a burn: layouts go to a drive or an image; a copy from a drive or an image file to
// either (an image file's copy to an image travels the drive-to-image route, as the window sends it).
std::uint32_t routeOf(const Options& o) {
    if (o.mode == "blank") return 0;
    if (o.mode != "copy") return o.image.empty() ? kBP_RouteToDrive : kBP_RouteToImage;
    if (!o.image.empty()) return kBP_RouteDriveToImage;
    return o.fromImage.empty() ? kBP_RouteDriveToDrive : kBP_RouteImageToDrive;
}

// The content of the burn; owns tree, list and the tracks' user data.
struct Content {
    std::unique_ptr<FS_Tree> tree;
    FS_List* list = nullptr;
    std::vector<void*> userData;
    ~Content() {
        termList(list);
        for (void* p : userData) std::free(p);
    }
};

bool buildContent(const Options& o, Content& c, std::string* why) {
    std::vector<std::string> files = o.inputs;
    if (o.mode == "data" || o.mode == "mixed" || o.mode == "extra") {
        c.tree.reset(BuildTreeFromFolder(o.inputs.front(), TreeFromFolderOptions{}, why));
        if (!c.tree) return false;
        files.erase(files.begin());
    }
    if (files.empty()) return true;
    c.list = initList();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const unsigned number = unsigned(i + 1);
        const std::string title = std::filesystem::path(files[i]).filename().string();
        FS_Node* node = initNode(files[i].c_str(), title.c_str(), nullptr, false);
        if (node == nullptr) return *why = "cannot take " + files[i], false;
        AppendItem(c.list, node);
        auto* u = static_cast<AudioTrackUserData*>(std::calloc(1, sizeof(AudioTrackUserData)));
        if (u == nullptr) return *why = "out of memory", false;
        c.userData.push_back(u);
        if (auto it = o.trackText.find(number); it != o.trackText.end()) {
            copyText(u->cdText.cdTextTitle, it->second.first);
            copyText(u->cdText.cdTextPerformer, it->second.second);
        }
        if (tvx::MP3Reader* r = tvx::initAudioForCD(files[i].c_str())) {
            u->frameCount = tvx::GetMP3FrameCount(r);
            tvx::termAudio(r);
        }
        SetUserData(node, u, false);
        if (auto it = o.pauses.find(number); it != o.pauses.end())
            SetPauseLength(node, std::int16_t(it->second));
    }
    return true;
}

// Merges the last data session of the drive's disc into the root of `tree`, as the window's Session
// tab merges one: the imported items keep their blocks on the disc; an imported file whose name the
// folder already holds stays out.
bool importLastSession(DC_DeviceRef drive, FS_Tree* tree, std::string* why) {
    TNC_ISO9660Session* sessions = nullptr;
    std::uint16_t count = 0;
    const tvx::Status s = TNC_GetValidISOSessionInfo(drive, &sessions, &count);
    const std::unique_ptr<TNC_ISO9660Session, decltype(&std::free)> hold(sessions, &std::free);
    if (s != tvx::kNoErr || count == 0) return *why = "the disc holds no data session to import", false;
    FS_Tree* imported = nullptr;
    if (TNC_ISO9660SessionToFSTree(&sessions[count - 1], &imported) != tvx::kNoErr || !imported)
        return *why = "the disc's last session cannot be read", false;
    FS_Node* importedRoot = GetRootTreeNode(imported);
    RemoveTreeNode(imported, importedRoot, false);
    termTree(imported);
    std::vector<FS_Node*> children;
    for (std::uint32_t i = 0; i < GetNumberOfChildren(importedRoot); ++i)
        children.push_back(GetChildNodeAtIndex(importedRoot, i));
    for (FS_Node* child : children) MergeWithANode(tree, GetRootTreeNode(tree), child);
    termNode(importedRoot);  // with the items that were not merged
    std::uint32_t folders = 0, files = 0;
    std::uint64_t data = 0, rsrc = 0;
    TreeInfo(tree, &folders, &files, &data, &rsrc, true);  // a merge leaves the totals to recount
    return true;
}

DC_DeviceRef findDrive(const std::string& name, std::string* path) {
    DC_Device* list = nullptr;
    const short n = DC_GetConnectedDeviceList(&list);
    DC_DeviceRef found = kDC_NoDevice;
    for (short i = 0; i < n && found == kDC_NoDevice; ++i) {
        std::string p;
        if (!DC_GetDevicePath(list[i].deviceRef, &p)) continue;
        if (p == name || std::filesystem::path(p).filename() == name) {
            found = list[i].deviceRef;
            *path = p;
        }
    }
    std::free(list);
    return found;
}

// Every setting of the run as the window passes it.
tvx::Status configure(std::uint32_t ref, const Options& o, const Content& c, DC_DeviceRef drive,
                      DC_DeviceRef source) {
    tvx::Status s = 0;
    auto step = [&](tvx::Status r) {
        if (s == 0) s = r;
    };
    const auto has = [&](const char* k) { return o.numbers.count(k) != 0; };
    const auto flag = [&](const char* k) { return o.flags.count(k) != 0; };
    // The copy window names the source first.
    if (o.mode == "copy") {
        if (o.fromImage.empty()) {
            step(BP_SetSrcDevice(ref, source));
        } else {
            step(BP_SetSrcDevice(ref, kDC_ImageDeviceRef));
            step(BP_SetSrcImageFilePath(ref, o.fromImage.c_str()));
        }
        if (o.ejectSource) step(BP_SetEjectSrcAfterFinishRead(ref, true));
    }
    if (o.image.empty()) {
        step(BP_SetDstDevice(ref, drive));
    } else {
        step(BP_SetDstDevice(ref, kDC_ImageDeviceRef));
        step(BP_SetDstImageFilePath(ref, o.image.c_str()));
    }
    if (c.tree) step(BP_SetDataTree(ref, c.tree.get()));
    if (c.list) step(BP_SetAudioList(ref, c.list));
    if (flag("--simulate")) step(BP_SetSimulate(ref, o.image.empty()));
    if (flag("--close")) step(BP_SetCloseDisc(ref, true));
    const unsigned long long speed = has("--speed") ? o.numbers.at("--speed") : 1;
    if (has("--speed")) step(BP_SetWriteSpeed(ref, std::uint32_t(speed)));
    if (has("--format")) step(BP_SetDataDiscFormat(ref, std::uint32_t(o.numbers.at("--format"))));
    step(BP_SetExpectCacheSize(ref, has("--cache-kb")
                                        ? std::uint32_t(o.numbers.at("--cache-kb"))
                                        : std::uint32_t(std::min(2048ull * speed, 4194303ull))));
    step(BP_SetThreadCreatorCallback(ref, TC_ThreadCreateCB));
    if (flag("--xa")) step(BP_SetISO9660_XA(ref, o.flags.at("--xa")));
    if (flag("--apple-ext")) step(BP_SetISO9660_AppendAppleExt(ref, o.flags.at("--apple-ext")));
    if (flag("--sao")) step(BP_SetSAO(ref, true));
    if (c.list) {
        step(BP_SetDiscAudio_CDText(ref, &o.disc));
        if (flag("--cd-text")) step(BP_SetEncodeCDText(ref, true));
    }
    if (flag("--burn-proof")) step(BP_SetBurnProof(ref, o.flags.at("--burn-proof")));
    if (has("--burn-proof-type"))
        step(BP_SetBurnProofType(ref, std::uint32_t(o.numbers.at("--burn-proof-type"))));
    return s;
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

void printError(const BP_RuntimeSharedData& st, tvx::Status code) {
    const std::string message = messageOf(code);
    const char* text = message.c_str();
    char sense[kSCS_MinTextBuffer] = {};
    SCS_GetStringFromSense(&st.curSense, sense);
    std::fprintf(stderr, "tvx-burn: error %d: %s; sense %02X/%02X/%02X: %s\n", int(code), text,
                 st.curSense.key, st.curSense.code, st.curSense.qualifier, sense);
}

void waitForEnd(const BP_RuntimeSharedData& st, bool fake) {
    while (!(st.bReadThreadDone.load(std::memory_order_acquire) &&
             st.bWriteThreadDone.load(std::memory_order_acquire)))
        std::this_thread::sleep_for(std::chrono::milliseconds(fake ? 5 : 200));
}

bool exportDrives(const tvx::simdrive::LoadedDrives& drives, const std::string& path, const std::string& dir,
                  std::string* why) {
    auto it = drives.drives.find(path);
    if (it == drives.drives.end()) return *why = "no simulated drive at " + path, false;
    const std::string out = dir + "/" + std::filesystem::path(path).filename().string();
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    auto medium = it->second->mediumSnapshot();
    if (!medium) return *why = "the drive holds no disc", false;
    if (!tvx::simdrive::exportDisc(*medium, it->second->writeRecord(), out, why)) return false;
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string why;
    if (!parse(argc, argv, o, &why)) return usage(why.c_str());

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
    DC_Init(nullptr);
    tvx::RunLoop::current().pumpUntilIdle();
    struct Term {
        ~Term() {
            DC_Term();
            tvx::RunLoop::current().pumpUntilIdle();
        }
    } term;

    DC_DeviceRef drive = kDC_NoDevice, source = kDC_NoDevice;
    std::string drivePath, sourcePath;
    if (!o.to.empty() && (drive = findDrive(o.to, &drivePath)) == kDC_NoDevice) {
        std::fprintf(stderr, "tvx-burn: no drive %s\n", o.to.c_str());
        return 2;
    }
    if (!o.from.empty() && (source = findDrive(o.from, &sourcePath)) == kDC_NoDevice) {
        std::fprintf(stderr, "tvx-burn: no drive %s\n", o.from.c_str());
        return 2;
    }
    Content content;
    if (!buildContent(o, content, &why) ||
        (o.importLastSession && !importLastSession(drive, content.tree.get(), &why))) {
        std::fprintf(stderr, "tvx-burn: %s\n", why.c_str());
        return 2;
    }
    const std::uint32_t type = kindOf(o.mode) | routeOf(o);

    // Every end after the drives were found exports them when asked.
    auto finish = [&](int rc) {
        if (o.exportDir.empty()) return rc;
        for (const std::string* path : {&drivePath, &sourcePath}) {
            if (path->empty() || (path == &sourcePath && sourcePath == drivePath)) continue;
            if (!exportDrives(drives, *path, o.exportDir, &why)) {
                std::fprintf(stderr, "tvx-burn: export: %s\n", why.c_str());
                return 2;
            }
        }
        return rc;
    };

    // The sizing road.
    {
        BP_RuntimeSharedData st;
        const std::uint32_t ref = BP_Create(type, &st);
        std::uint32_t blocks = 0, bytes = 0;
        tvx::Status s = configure(ref, o, content, drive, source);
        if (s == 0) s = BP_PrepareBurn(ref, &blocks, &bytes);
        BP_Delete(ref);
        if (s != 0) {
            printError(st, s);
            if (!o.fromImage.empty())
                if (const std::string refusal = GDT_CDImageRefusal(o.fromImage.c_str()); !refusal.empty())
                    std::fprintf(stderr, "tvx-burn: %s\n", refusal.c_str());
            // A copy's settings are refused for what its source and destination are, not for
            // how the tool was called.
            return finish(s == kBP_ErrSettings && o.mode != "copy" ? 2 : 1);
        }
        if (o.image.empty())
            std::printf("size: %u blocks\n", blocks);
        else
            std::printf("size: %u bytes\n", bytes);
        std::fflush(stdout);
        if (o.sizeOnly) return finish(0);
    }

    // The burn road.
    std::signal(SIGINT, onSigint);
    BP_RuntimeSharedData st;
    const std::uint32_t ref = BP_Create(type, &st);
    tvx::Status s = configure(ref, o, content, drive, source);
    if (s != 0) {
        BP_Delete(ref);
        printError(st, s);
        return finish(2);
    }
    tvx::Clock& clock = tvx::processClock();
    const tvx::Nanos start = clock.monotonicNow();
    BP_Burn(ref);
    bool cancelled = false;
    std::string last;
    while (!st.ended()) {
        if (!cancelled &&
            (interrupted || (o.cancelAfter >= 0 && st.sectorsWritten.load() >= o.cancelAfter))) {
            st.bForceQuit.store(true, std::memory_order_release);
            cancelled = true;
        }
        const std::uint32_t total = st.totalSectors.load(), written = st.sectorsWritten.load();
        char line[160];
        std::snprintf(line, sizeof line, "phase %d  %3u%%  cache %3u%%  drive %3u%%  %.1f s",
                      int(st.phase.load()), total ? unsigned(std::uint64_t(written) * 100 / total) : 0u,
                      unsigned(st.appCacheUsage.load()), unsigned(st.driveCacheUsage.load()),
                      std::chrono::duration<double>(clock.monotonicNow() - start).count());
        if (line != last) std::fprintf(stderr, "%s\n", line);
        last = line;
        std::this_thread::sleep_for(std::chrono::milliseconds(o.fakeClock ? 5 : 200));
        if (cancelled) waitForEnd(st, o.fakeClock);
    }
    const tvx::Status code = tvx::Status(st.errorCode.load());
    std::fprintf(stderr, "written %u of %u blocks\n", st.sectorsWritten.load(), st.totalSectors.load());
    std::vector<std::string> notes;
    BP_GetRunLog(ref, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "tvx-burn: note: %s\n", note.c_str());
    BP_Delete(ref);

    if (code != 0) printError(st, code);
    if (code != 0 && !cancelled) {
        if (!o.image.empty()) std::fprintf(stderr, "tvx-burn: the image %s is incomplete\n", o.image.c_str());
        return finish(1);
    }
    if (cancelled) {
        std::fprintf(stderr, "tvx-burn: cancelled%s%s\n",
                     o.image.empty() ? "" : "; the image is incomplete: ", o.image.c_str());
        return finish(3);
    }
    return finish(0);
}

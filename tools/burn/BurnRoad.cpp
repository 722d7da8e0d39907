#include "tools/burn/BurnRoad.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine/burn/ThreadCreator.h"
#include "engine/burn/audio/AudioFileReader.h"
#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/burn/process/DPM_CDText.h"
#include "engine/burn/process/ImportCheck.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/content/ContentTree.h"
#include "engine/content/SessionImport.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace {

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

}  // namespace

bool parseBurnOptions(const std::vector<std::string>& args, BurnOptions& o, std::string* why) {
    const std::size_t argc = args.size();
    for (std::size_t i = 0; i < argc; ++i) {
        const std::string a = args[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? args[++i].c_str() : nullptr; };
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
        } else if (a == "--import-from") {
            const char* v = value();
            if (!v) return *why = a + " needs a value", false;
            o.importFrom = v;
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
        } else if (a == "--sao" || a == "--close" || a == "--simulate" || a == "--cd-text" ||
                   a == "--cut-cd-text") {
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
    if (o.importLastSession && (o.mode != "data" || (o.to.empty() && o.importFrom.empty())))
        return *why = "--import-last-session takes a data burn to a drive (or --import-from a drive)", false;
    // A text or pause for a track the burn does not have would be dropped without a word.
    const std::size_t tracks = o.mode == "audio" ? n : (o.mode == "mixed" || o.mode == "extra") ? n - 1 : 0;
    const auto missing = [&](const char* option, unsigned track) {
        return *why =
                   std::string(option) + " names track " + std::to_string(track) + ", but the burn has " +
                   (tracks == 0 ? std::string("no audio tracks")
                                : std::to_string(tracks) + (tracks == 1 ? " audio track" : " audio tracks")),
               false;
    };
    for (const auto& [track, text] : o.trackText)
        if (track > tracks) return missing("--track-text", track);
    for (const auto& [track, seconds] : o.pauses)
        if (track > tracks) return missing("--pause", track);
    return true;
}

namespace {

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
std::uint32_t routeOf(const BurnOptions& o) {
    if (o.mode == "blank") return 0;
    if (o.mode != "copy") return o.image.empty() ? kBP_RouteToDrive : kBP_RouteToImage;
    if (!o.image.empty()) return kBP_RouteDriveToImage;
    return o.fromImage.empty() ? kBP_RouteDriveToDrive : kBP_RouteImageToDrive;
}

}  // namespace

std::uint32_t burnTypeOf(const BurnOptions& o) {
    return kindOf(o.mode) | routeOf(o);
}

BurnContent::BurnContent() = default;

BurnContent::~BurnContent() {
    termList(list);
    for (void* p : userData) std::free(p);
}

namespace {

// The items of an imported tree that a merge left where they were, as lines of notes: a file, or a
// folder that met a file, whose name the burn's folder `into` holds already. `from` is what stayed
// of the imported folder merged into `into`; paths are joined by "\" as the import's are.
void noteItemsLeftByMerge(const FS_Node* from, const FS_Node* into, const std::string& path,
                          std::vector<std::string>* notes) {
    for (const FS_Node* item : from->GetChildren().nodes()) {
        const std::string at = path + item->GetTitle();
        const FS_Node* met = into->FindChild(item->GetTitle());
        if (item->IsFolder() && met && met->IsFolder())
            noteItemsLeftByMerge(item, met, at + "\\", notes);
        else
            notes->push_back("left out \"" + at +
                             "\": the folder burned holds an item of that name, which takes its place");
    }
}

// The words of a drive another program holds, as the burn's plan says them.
std::string heldDriveText(DC_DeviceRef drive) {
    std::string path;
    DC_GetDevicePath(drive, &path);
    return "The drive " + path +
           " is in use by another application: close the program that holds it and try again.";
}

}  // namespace

bool importLastSession(DC_DeviceRef drive, FS_Tree* tree, DataFormat written, std::string* why,
                       std::vector<std::string>* notes, tvx::Status* code) {
    if (code) *code = tvx::kNoErr;
    TNC_ISO9660Session* sessions = nullptr;
    std::uint16_t count = 0;
    std::string refusal;
    const tvx::Status s = TNC_GetValidISOSessionInfo(drive, &sessions, &count, &refusal);
    const std::unique_ptr<TNC_ISO9660Session, decltype(&std::free)> hold(sessions, &std::free);
    if (s == kDC_ErrNoExclusive) {
        if (code) *code = s;
        return *why = heldDriveText(drive), false;
    }
    if (s != tvx::kNoErr)
        return *why = "the disc's sessions cannot be listed: " + std::string(tvx::statusText(s)) +
                      " (error " + std::to_string(s) + ")",
               false;
    // A disc written over in place, or a drive that would not say where a session begins (its
    // session is not known to hold nothing), is told as such.
    if (!refusal.empty()) return *why = "no session is imported: " + refusal, false;
    // The list holds the sessions whose volume could be read. Importing the last of those when the
    // disc's own last data session is not among them would burn a session that hides what the
    // unreadable one holds (readers show the last session), so that is refused.
    GDT_DiscInfo* disc = nullptr;
    MMC_SenseData sense{};
    const tvx::Status d = GDT_GetDiscInfo(drive, &disc, &sense);
    const std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> holdDisc(disc, &std::free);
    if (d != tvx::kNoErr || !disc)
        return *why = "the disc cannot be described: " + std::string(tvx::statusText(d)) + " (error " +
                      std::to_string(d) + ")",
               false;
    std::uint16_t lastData = 0;
    std::uint32_t lastDataStart = 0;
    for (std::uint16_t i = 0; i < disc->tracks; ++i) {
        const GDT_TrackEntry& t = disc->track[i];
        if (t.trackType != kGDT_TrackTypeAudio && t.session >= lastData) {
            if (t.session > lastData) lastDataStart = t.start;
            lastData = t.session;
        }
    }
    if (count == 0 && lastData == 0) return *why = "the disc holds no data session to import", false;
    if (count == 0 || sessions[count - 1].sessionNumber < lastData)
        return *why =
                   "the disc's last data session (session " + std::to_string(lastData) + ", from block " +
                   std::to_string(lastDataStart) +
                   ") holds no readable ISO 9660 volume; importing an earlier session would hide its files",
               false;
    FS_Tree* imported = nullptr;
    TNC_ImportReport report;
    const TNC_ISO9660Session& last = sessions[count - 1];
    const tvx::Status r = TNC_ISO9660SessionToFSTree(&last, &imported, &report);
    if (r == kDC_ErrNoExclusive) {
        if (code) *code = r;
        return *why = heldDriveText(drive), false;
    }
    if (r != tvx::kNoErr || !imported)
        return *why = "the disc's last session (session " + std::to_string(last.sessionNumber) +
                      ", from block " + std::to_string(last.startBlock) + ") cannot be read: " +
                      (report.refusal.empty() ? std::string(tvx::statusText(r)) : report.refusal) +
                      " (error " + std::to_string(r) + ")",
               false;
    if (notes) {
        notes->push_back("imported session " + std::to_string(last.sessionNumber) + " (from block " +
                         std::to_string(last.startBlock) + ", \"" + last.volumeName + "\")");
        for (const TNC_SkippedItem& item : report.skipped)
            notes->push_back(TNC_SkippedItemText(item, BP_LinkLeftOutText(written)));
        for (const TNC_RenamedItem& item : report.renamed) notes->push_back(TNC_RenamedItemText(item));
    }
    FS_Node* importedRoot = GetRootTreeNode(imported);
    RemoveTreeNode(imported, importedRoot, false);
    termTree(imported);
    MergeChildNodes(tree, GetRootTreeNode(tree), importedRoot);
    // What the folder's own items keep out of sight, as the import's other leavings are told.
    if (notes) noteItemsLeftByMerge(importedRoot, GetRootTreeNode(tree), std::string(), notes);
    termNode(importedRoot);  // with the items that were not merged
    std::uint32_t folders = 0, files = 0;
    std::uint64_t data = 0, rsrc = 0;
    TreeInfo(tree, &folders, &files, &data, &rsrc, true);  // a merge leaves the totals to recount
    return true;
}

bool buildBurnContent(const BurnOptions& o, BurnContent& c, std::string* why) {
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

DataFormat dataFormatOf(const BurnOptions& o) {
    const auto it = o.numbers.find("--format");
    return it == o.numbers.end() ? DataFormat() : DataFormat(std::uint32_t(it->second));
}

DC_DeviceRef findBurnDrive(const std::string& name, std::string* path) {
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

// Every setting of the run as one value, as the window gives it.
BP_Settings burnSettingsOf(const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive,
                           DC_DeviceRef source) {
    const auto has = [&](const char* k) { return o.numbers.count(k) != 0; };
    const auto flag = [&](const char* k) { return o.flags.count(k) != 0; };
    BP_Settings s;
    if (o.mode == "copy") {
        s.srcDevice = o.fromImage.empty() ? source : kDC_ImageDeviceRef;
        s.srcImagePath = o.fromImage;
        s.bEjectSrcAfterRead = o.ejectSource;
    }
    s.dstDevice = o.image.empty() ? drive : kDC_ImageDeviceRef;
    s.dstImagePath = o.image;
    s.dataTree = c.tree.get();
    s.audioList = c.list;
    // An image file is never a test write.
    s.bSimulate = flag("--simulate") && o.image.empty();
    s.bCloseDisc = flag("--close");
    const unsigned long long speed = has("--speed") ? o.numbers.at("--speed") : 1;
    // 0 (in the low 16 bits) is refused with the rest of the value.
    if (has("--speed")) s.writeSpeed = WriteSpeed(std::uint16_t(speed));
    s.dataDiscFormat = dataFormatOf(o);
    s.expectCacheKB = has("--cache-kb") ? std::uint32_t(o.numbers.at("--cache-kb"))
                                        : std::uint32_t(std::min(2048ull * speed, 4194303ull));
    s.threadCreatorCB = TC_ThreadCreateCB;
    if (flag("--xa")) s.bXA = o.flags.at("--xa");
    if (flag("--apple-ext")) s.bAppleExt = o.flags.at("--apple-ext");
    if (flag("--sao")) s.bSAO = true;
    if (c.list) {
        s.discCDText = o.disc;
        s.bEncodeCDText = flag("--cd-text");
        // Track at once a disc carries no CD-Text.
        if (s.bEncodeCDText) s.bSAO = true;
    }
    // A DVD is written session at once only: otherwise the choice is made for it, as the window's
    // options sheet does (the engine plans a copy's and a blank write's itself). The drive is asked
    // only then, and without waiting for it: a drive another program holds is the plan's to tell.
    if (!s.bSAO && o.mode != "copy" && o.mode != "blank" && o.image.empty() && drive != kDC_NoDevice) {
        std::uint8_t header[8] = {};
        MMC_SenseData sense{};
        if (DC_MacX_GetConfiguration(drive, 0, 0, header, sizeof header, &sense) == tvx::kNoErr &&
            isDVDWriteProfile(tvx::getBE16(header + 6)))
            s.bSAO = true;
    }
    if (flag("--burn-proof")) s.bBurnProof = o.flags.at("--burn-proof");
    if (has("--burn-proof-type")) s.burnProofType = std::uint32_t(o.numbers.at("--burn-proof-type"));
    return s;
}

tvx::Status configureBurn(std::uint32_t ref, const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive,
                          DC_DeviceRef source) {
    // No device is a fault of the caller's: nothing is stored.
    if (drive == kDC_NoDevice && o.image.empty()) return tvx::kErrBadArgument;
    if (o.mode == "copy" && source == kDC_NoDevice && o.fromImage.empty()) return tvx::kErrBadArgument;
    return BP_SetSettings(ref, burnSettingsOf(o, c, drive, source));
}

std::string cdTextRefusal(const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive) {
    if (!c.list || o.flags.count("--cd-text") == 0 || !o.image.empty() || drive == kDC_NoDevice) return {};
    // CD-Text lies in the lead-in of a disc's first session: a session added behind one has none.
    {
        GDT_DiscInfo* disc = nullptr;
        MMC_SenseData sense{};
        const tvx::Status s = GDT_GetDiscInfo(drive, &disc, &sense);
        const std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> hold(disc, &std::free);
        if (s == tvx::kNoErr && disc && !disc->isDVD && disc->discStatus == 2 && disc->tracks > 0)
            return "--cd-text is written in the lead-in of a disc's first session only, and the disc in " +
                   o.to + " holds a session already; burn without --cd-text";
    }
    // With --sao the person chose session at once themselves, and the burn's own plan answers for
    // the drive: the drive is asked nothing here that the burn would not ask.
    if (o.flags.count("--sao")) return {};
    const std::string why = "--cd-text needs session at once, and the drive " + o.to;
    if (GDT_isSONYWriteContinueDrive(drive) != 0)
        return why + " writes with WRITE CONTINUE, track at once only; burn without --cd-text";
    if (sessionAtOnceAnswer(drive) == SessionAtOnceAnswer::No)
        return why + " does not write session at once; burn without --cd-text";
    return {};
}

std::vector<std::string> cdTextCutNames(const BurnOptions& o, const BurnContent& c) {
    std::vector<std::string> names;
    if (!c.list || o.flags.count("--cd-text") == 0) return names;
    // A mixed-mode disc's data track comes first and takes a string of its own.
    const std::uint16_t leading = o.mode == "mixed" ? 1 : 0;
    static const char* const kFields[] = {"title", "performer", "songwriter", "composer", "arranger"};
    for (const CDTextCut& cut : cdTextCutsOfList(c.list, o.disc, leading)) {
        const std::string field = kFields[(cut.packType - 0x80) % 5];
        names.push_back(cut.track == 0 ? "disc " + field
                                       : "track " + std::to_string(cut.track - leading) + " " + field);
    }
    return names;
}

std::vector<std::string> copyPlanNotes(const BurnOptions& o, DC_DeviceRef drive) {
    std::vector<std::string> notes;
    if (o.mode != "copy" || !o.image.empty() || drive == kDC_NoDevice) return notes;
    // A drive written with WRITE CONTINUE takes a copy track at once, which carries no CD-Text.
    if (GDT_isSONYWriteContinueDrive(drive) != 0) {
        notes.push_back(
            "the destination drive writes copies track at once: the source's CD-Text will be lost");
        return notes;
    }
    // A DVD is written at once whatever the drive answers for CDs, and holds no CD-Text to lose.
    if (isDVDWriteProfile(getCurrentProfile(drive))) return notes;
    // A drive that cannot say whether it writes session at once is written track at once, unless
    // asked otherwise; a disc that loses data that way is refused. One that says it cannot is written
    // track at once too.
    const SessionAtOnceAnswer sao =
        o.flags.count("--sao") ? SessionAtOnceAnswer::Yes : sessionAtOnceAnswer(drive);
    if (sao == SessionAtOnceAnswer::No)
        notes.push_back(
            "the destination drive does not write this disc session at once: the copy is written track at "
            "once, without the source's CD-Text");
    if (sao == SessionAtOnceAnswer::Unknown)
        notes.push_back(
            "the destination drive did not answer GET CONFIGURATION, so it is not known to write session at "
            "once: the copy is written track at once, without CD-Text, and is refused where that would cut "
            "a track's data");
    return notes;
}

std::vector<std::string> appendPlanNotes(const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive) {
    std::vector<std::string> notes;
    // A mixed-mode disc and a CD Extra go to a blank disc only: no earlier session is theirs to show.
    if (!c.tree || o.mode != "data" || !o.image.empty() || drive == kDC_NoDevice) return notes;
    GDT_DiscInfo* disc = nullptr;
    MMC_SenseData sense{};
    const tvx::Status s = GDT_GetDiscInfo(drive, &disc, &sense);
    const std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> hold(disc, &std::free);
    // As the window's options sheet says it: readers show the last session's tree only.
    if (s == tvx::kNoErr && disc && GDT_HoldsEarlierData(*disc) &&
        !HoldsISOImportItems(c.tree->GetRootNode()))
        notes.push_back(
            std::string("the files of the disc's earlier sessions will not show in the new one: ") +
            (o.importLastSession ? "every item of the session imported is left out (the notes above say why)"
                                 : "they are not in this burn (--import-last-session keeps them in sight)") +
            "; only this burn's files will show on the disc");
    return notes;
}

BurnRoadResult runBurnRoad(const BurnOptions& o, const BurnContent& c, DC_DeviceRef drive,
                           DC_DeviceRef source, bool fakeClock, const BurnRoadHooks& hooks) {
    BurnRoadResult result;
    const auto stopped = [&] {
        if (!hooks.stopBeforeBurn || !hooks.stopBeforeBurn()) return false;
        result.end = BurnRoadResult::End::StoppedBeforeBurn;
        return true;
    };
    if (stopped()) return result;
    const std::uint32_t type = burnTypeOf(o);
    // The sizing road. Sizing only, it burns nothing and so takes no drive: the drives are asked,
    // never unmounted or waited for.
    {
        std::optional<DC_QuestionsOnly> questions;
        if (o.sizeOnly) questions.emplace();
        BP_RuntimeSharedData st;
        const std::uint32_t ref = BP_Create(type, &st);
        tvx::Status s = configureBurn(ref, o, c, drive, source);
        if (s == 0)
            s = o.sizeOnly ? BP_PlanBurn(ref, &result.blocks, &result.bytes)
                           : BP_PrepareBurn(ref, &result.blocks, &result.bytes);
        if (s == 0) result.toWrite = st.totalSectors.load();
        if (s != 0) BP_GetPlanRefusal(ref, &result.planRefusal);
        // Asked after the plan, which tells a drive another program holds at once (asking first
        // would wait for it twice, and tell what it could not learn as the drive's answer), and a
        // drive without a disc, of which nothing is to be said.
        if (s != kDC_ErrNoExclusive && s != kBP_ErrNoDisc && s != kDC_ErrStopped) {
            result.planNotes = copyPlanNotes(o, drive);
            for (std::string& note : appendPlanNotes(o, c, drive))
                result.planNotes.push_back(std::move(note));
        }
        for (const BP_ShortTrack& t : BP_GetShortTracks(ref))
            result.planNotes.push_back(BP_ShortTrackText(t));
        for (const std::string& note : BP_GetPlanNotes(ref)) result.planNotes.push_back(note);
        BP_Delete(ref);
        // A stop that ended a wait of the plan (a held drive, a drive becoming ready, the next
        // writable address) ends the road with nothing written.
        if (s == kDC_ErrStopped) {
            result.end = BurnRoadResult::End::StoppedBeforeBurn;
            return result;
        }
        if (s != 0) {
            result.end = BurnRoadResult::End::SizingFailed;
            result.code = s;
            result.sense = st.curSense;
            return result;
        }
        result.cdTextCut = cdTextCutNames(o, c);
        if (c.list && o.flags.count("--cd-text")) {
            static const char* const kFields[] = {"title", "performer", "songwriter", "composer", "arranger"};
            const std::uint16_t leading = o.mode == "mixed" ? 1 : 0;
            for (const CDTextChange& ch : cdTextChangesOfList(c.list, o.disc, leading))
                result.planNotes.push_back(
                    "CD-Text " +
                    (ch.track == 0 ? std::string("disc ")
                                   : "track " + std::to_string(ch.track - leading) + " ") +
                    kFields[(ch.packType - 0x80) % 5] + " \"" + ch.text + "\" is written \"" + ch.written +
                    "\": CD-Text holds only ISO 8859-1 characters");
        }
        if (o.sizeOnly) {
            result.end = BurnRoadResult::End::Sized;
            return result;
        }
        if (!result.cdTextCut.empty() && o.flags.count("--cut-cd-text") == 0) {
            result.end = BurnRoadResult::End::TextsWouldBeCut;
            return result;
        }
        if (hooks.beforeBurn && !result.planNotes.empty()) hooks.beforeBurn(result.planNotes);
    }
    // The burn road.
    BP_RuntimeSharedData st;
    const std::uint32_t ref = BP_Create(type, &st);
    tvx::Status s = configureBurn(ref, o, c, drive, source);
    if (s == 0 && hooks.afterPrepare) {
        s = BP_PrepareBurn(ref, nullptr, nullptr);
        if (s == 0) hooks.afterPrepare();
    }
    if (s == kDC_ErrStopped) {
        BP_Delete(ref);
        result.end = BurnRoadResult::End::StoppedBeforeBurn;
        return result;
    }
    if (s != 0) {
        BP_Delete(ref);
        result.end = BurnRoadResult::End::SettingsRefused;
        result.code = s;
        result.sense = st.curSense;
        return result;
    }
    if (stopped()) {
        BP_Delete(ref);
        return result;
    }
    st.quitAfterSectors.store(hooks.cancelAfterBlocks);
    // The burn plans itself first unless prepared: a stop in its waits ends it before it starts.
    if (BP_Burn(ref) == kDC_ErrStopped) {
        BP_Delete(ref);
        result.end = BurnRoadResult::End::StoppedBeforeBurn;
        return result;
    }
    bool cancelled = false;
    while (!st.ended()) {
        if (!cancelled && hooks.cancelNow && hooks.cancelNow(st)) {
            st.bForceQuit.store(true, std::memory_order_release);
            cancelled = true;
        }
        if (hooks.onPoll) hooks.onPoll(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(fakeClock ? 5 : 200));
    }
    // A last look: a burn that ended between two looks has its last phase told.
    if (hooks.onPoll) hooks.onPoll(st);
    result.code = tvx::Status(st.errorCode.load());
    result.sense = st.curSense;
    result.written = st.sectorsWritten.load();
    result.total = st.totalSectors.load();
    result.unreadTails = BP_GetUnreadTails(ref);
    result.sourceFailure = BP_GetSourceFailure(ref);
    result.cancelledAppend = BP_GetCancelledAppend(ref);
    BP_GetRunLog(ref, &result.notes);
    BP_Delete(ref);
    // A cancel that came after the last block was written and the target closed cancelled nothing.
    const bool completed = st.bCompleted.load(std::memory_order_acquire) && result.code == 0;
    const bool cutByEngine = hooks.cancelAfterBlocks != 0 && result.written >= hooks.cancelAfterBlocks;
    // A cancel that ended the writer's wait for its drive came before anything was sent to be written.
    if (cancelled && result.code == kDC_ErrStopped && result.written == 0) {
        result.end = BurnRoadResult::End::StoppedBeforeBurn;
        return result;
    }
    result.end = completed                  ? BurnRoadResult::End::Done
                 : cancelled || cutByEngine ? BurnRoadResult::End::Cancelled
                 : result.code != 0         ? BurnRoadResult::End::Failed
                                            : BurnRoadResult::End::Done;
    return result;
}

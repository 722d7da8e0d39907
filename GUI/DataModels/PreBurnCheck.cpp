#include "GUI/DataModels/PreBurnCheck.h"

#include <sys/stat.h>

#include "engine/burn/ThreadCreator.h"
#include "engine/burn/audio/AudioFileReader.h"

namespace {

struct WalkContext {
    FileCheckProgress* progress;  // null: no sheet, no cancel
    std::vector<MissingFile>* missing;
    const std::atomic<bool>* cancel;
    std::uint32_t done;
};

// Each node below the root: folders and imported items are never tested nor counted.
void iterateTreeCB(FS_Node* node, bool* stop, void* ctx, std::uint16_t) {
    auto* c = static_cast<WalkContext*>(ctx);
    if (IsFolderNode(node) || IsISO9660ImportItem(node)) return;
    if (c->progress) {
        if (c->cancel->load(std::memory_order_acquire)) {
            *stop = true;
            return;
        }
        c->progress->item(++c->done, GetTitleNode(node));
    }
    if (isMissingTreeFile(GetFullPathNameNode(node))) c->missing->push_back({node, 0});
}

bool nothingAt(const char* path) {
    struct stat st;
    return path == nullptr || *path == '\0' || ::stat(path, &st) != 0;
}

}  // namespace

bool isMissingTreeFile(const char* path) {
    struct stat st;
    if (!nothingAt(path)) return false;
    // A dangling link goes to disc as itself.
    return path == nullptr || ::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode);
}

bool isMissingTrackFile(const char* path) {
    return nothingAt(path);
}

tvx::Status trackReadStatus(const char* path) {
    if (isMissingTrackFile(path)) return tvx::kAudioErrNotFound;
    // The same open the burn's producer makes: a file it cannot decode would refuse the plan.
    tvx::MP3Reader* reader = tvx::initAudioForCD(path);
    if (reader == nullptr) return tvx::kErrNoMemory;
    tvx::Status s = tvx::kNoErr;
    if (!tvx::isValidAudioFile(reader)) {
        s = tvx::OpenMP3(reader);
        if (s == tvx::kNoErr) s = tvx::kAudioErrDamaged;
    }
    tvx::termAudio(reader);
    return s;
}

namespace {

void checkTrack(FS_Node* node, std::vector<MissingFile>* missing) {
    if (const tvx::Status s = trackReadStatus(GetFullPathNameNode(node)); s != tvx::kNoErr)
        missing->push_back({node, s});
}

}  // namespace

void recountForFileCheck(const LayoutContent& content) {
    FS_ContentGuard hold(content.lock);
    if (content.tree) TreeInfo(content.tree, nullptr, nullptr, nullptr, nullptr, true);
}

FileCheckResult runFileCheck(FileCheckKind kind, const LayoutContent& content,
                             const std::atomic<bool>& cancel, FileCheckProgress* progress) {
    FileCheckResult r;
    FS_ContentGuard hold(content.lock);
    if (kind == FileCheckKind::List) {
        // An audio layout's tracks: no sheet and no cancel.
        const std::uint32_t n = SizeOfList(content.list);
        r.items = n;
        for (std::uint32_t i = 0; i < n; ++i) {
            checkTrack(NodeAtIndex(content.list, std::uint16_t(i)), &r.missing);
        }
        return r;
    }
    std::uint32_t files = 0;
    // The totals were made on the window's thread (recountForFileCheck): the outline shows them
    // while this walk runs, so the worker only reads them.
    if (content.tree) TreeInfo(content.tree, nullptr, &files, nullptr, nullptr, false);
    const std::uint32_t tracks = kind == FileCheckKind::ListThenTree ? SizeOfList(content.list) : 0;
    r.items = files + tracks;
    r.showedSheet = progress != nullptr && r.items > kFileCheckSheetThreshold;
    WalkContext ctx{r.showedSheet ? progress : nullptr, &r.missing, &cancel, 0};
    if (ctx.progress) ctx.progress->begin(r.items);
    for (std::uint32_t i = 0; i < tracks; ++i) {
        if (ctx.progress && cancel.load(std::memory_order_acquire)) break;
        FS_Node* node = NodeAtIndex(content.list, std::uint16_t(i));
        if (ctx.progress) ctx.progress->item(++ctx.done, GetTitleNode(node));
        checkTrack(node, &r.missing);
    }
    if (content.tree && !(ctx.progress && cancel.load(std::memory_order_acquire))) {
        std::uint16_t depth = 0;
        WalkWholeTree(content.tree, iterateTreeCB, &ctx, &depth);
    }
    if (r.showedSheet && cancel.load(std::memory_order_acquire)) {
        r.cancelled = true;
        r.missing.clear();
    }
    return r;
}

std::string imageFolderOf(const std::string& imagePath) {
    const auto slash = imagePath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : imagePath.substr(0, slash);
}

std::uint32_t burnTypeFor(int layoutType, bool imageWriter) {
    return std::uint32_t(layoutType & 0xFF) | (imageWriter ? kBP_RouteToImage : kBP_RouteToDrive);
}

SizingResult runSizing(BurnAttempt& attempt, const LayoutContent& content, bool audioOnly,
                       BurnProcessApi& api, const DestinationRoom& room) {
    SizingResult r;
    const BurnDestination& dst = attempt.destination();
    const std::uint32_t ref =
        api.create(burnTypeFor(attempt.layoutType(), dst.isImageWriter()), &attempt.status());
    if (ref == 0) return r;  // CreateFailed
    {
        FS_ContentGuard hold(content.lock);
        // The value the attempt was accepted with, and the layout's content as it is now.
        BP_Settings s = attempt.settings();
        s.dataTree = content.tree;
        s.audioList = content.list;
        s.threadCreatorCB = TC_ThreadCreateCB;
        if (audioOnly) {
            // The audio layout is sized for its tracks alone, track at once.
            s.dataTree = nullptr;
            s.bSAO = BP_Settings{}.bSAO;
        }
        r.resultCode = api.setSettings(ref, s);
        // A drive is only asked: it is the burn's once Burn is pressed in the options sheet.
        if (r.resultCode == 0)
            r.resultCode = dst.isImageWriter() ? api.prepare(ref, &r.blocks, &r.bytes)
                                               : api.plan(ref, &r.blocks, &r.bytes);
    }
    r.sense = attempt.status().curSense;
    if (r.resultCode != 0) r.reason = api.planRefusal(ref);
    if (r.resultCode == 0) r.shortTracks = api.shortTracks(ref);
    api.remove(ref);
    // The engine's own room check refused the burn: it is told as the window tells a lack of room,
    // in the engine's words.
    const bool noRoom = r.resultCode == kBP_ErrNoRoom;
    if (r.resultCode != 0 && !noRoom) {
        r.outcome = SizingOutcome::PrepareFailed;
        return r;
    }
    // The window's own room: the disc's free blocks at acceptance, the free bytes of the image's
    // folder now; judged by the engine's check, whose sentence names both numbers.
    std::optional<std::uint64_t> available;
    if (dst.isImageWriter()) {
        r.neededBytes = r.bytes;
        if (room.freeBytesAtPath) available = room.freeBytesAtPath(imageFolderOf(dst.imagePath));
        r.freeBytes = available;
    } else {
        r.neededBytes = std::uint64_t(r.blocks) * kDiscBlockBytes;
        if (room.discFreeBlocks) {
            available = *room.discFreeBlocks;
            r.freeBytes = std::uint64_t(*room.discFreeBlocks) * kDiscBlockBytes;
        }
    }
    if (noRoom) {
        r.outcome = SizingOutcome::NotEnoughSpace;
        return r;
    }
    const std::uint64_t needed = dst.isImageWriter() ? r.bytes : r.blocks;
    // Room that cannot be learned is none: the burn would begin blind.
    std::string why = dst.isImageWriter() ? "The free space of the image's folder cannot be learned."
                                          : "The disc in the drive does not tell its free blocks.";
    if (available && BP_CheckRoom(dst.isImageWriter(), needed, *available, &why) == 0) {
        r.outcome = SizingOutcome::Fits;
        return r;
    }
    r.outcome = SizingOutcome::NotEnoughSpace;
    r.reason = why;
    r.shortTracks.clear();
    return r;
}

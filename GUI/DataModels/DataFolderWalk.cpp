/*
 * Fills an FS_Tree from folders on disk and copies one node's children below another node. Both
 * disk walks keep their own stack of open folders: the loop takes the next entry of the top frame,
 * asks the screen, makes a node, gives it to AddFromWalk and, for a folder, opens a new frame, so
 * a folder's contents go in before its next sibling. The path walk passes over a folder it cannot
 * list, while the catalog walk ends there with an error. copyWithoutImport recurses instead, under
 * the same depth limit.
 */
#include "GUI/DataModels/DataFolderWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

#include "engine/content/ContentTree.h"
#include "platform/core/Log.h"
#include "platform/files/Paths.h"
#include "platform/text/Text.h"

namespace tvx::gui {

namespace {

using FolderId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

// The root is the one folder whose path already ends in a slash: "/" and "etc" give "/etc", not
// "//etc".
std::string childPathOf(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// One folder being listed: its entries and how far the walk got through them.
struct PathFrame {
    std::string path;
    FS_Node* node;
    files::FileRef ref;
    std::vector<files::FolderEntry> entries;
    std::size_t next = 0;
    FS_TitleSet listed;  // a case twin's counter title never takes a later item's own
};

// The sorted order is the order in which the walk adds the entries. The returned title set belongs
// to this one folder, so it stays in the frame until the last entry is done.
bool listFrame(PathFrame* frame) {
    if (files::listFolderEntries(frame->ref, &frame->entries) != kPlatformOK) return false;
    frame->listed = FS_PutInTitleOrder(&frame->entries);
    return true;
}

}  // namespace

bool isFolderPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a link whose target is gone still counts; stat would follow
// it and fail.
bool isSymLinkPath(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string linkTargetPath(const std::string& linkPath) {
    std::string target;
    if (!files::readLinkText(linkPath, &target) || target.empty()) return {};
    if (target.front() == '/') return target;
    const std::size_t slash = linkPath.rfind('/');
    // A link directly under the root, or a path with no slash, takes "/" as its folder. Otherwise
    // "/a/b/link" with target "../c" gives "/a/b/../c"; the dots are left in the path.
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : linkPath.substr(0, slash);
    return childPathOf(folder, target);
}

void walkFolderByPath(FS_Tree* tree, const std::string& path, FS_Node* folder, const WalkScreen* screen) {
    if (!tree || !folder) return;
    std::vector<PathFrame> stack;
    // Holds the ids of the folders now on the stack, not of every folder seen, so two sibling
    // links to one folder are both filled.
    std::set<FolderId> onPath;
    auto enter = [&](const std::string& p, FS_Node* node) {
        PathFrame frame{p, node, {}, {}, 0, {}};
        if (files::makeRefFromPath(p, &frame.ref) != kPlatformOK) return;
        const FolderId id{frame.ref.device, frame.ref.inode};
        // Met again below itself: a link back up. It stays an item; its contents are already here.
        if (onPath.count(id) != 0 || stack.size() >= kDataWalkMaxDepth) return;
        if (!listFrame(&frame)) return;
        // Recorded after the listing succeeded, together with the push, so each id in the set has
        // its frame and the pop that erases it.
        onPath.insert(id);
        stack.push_back(std::move(frame));
    };
    enter(path, folder);
    while (!stack.empty()) {
        PathFrame& top = stack.back();
        if (top.next == top.entries.size()) {
            onPath.erase({top.ref.device, top.ref.inode});
            stack.pop_back();
            continue;
        }
        // The index moves on before any of the skips below; otherwise a refused entry would be
        // taken again without end.
        const files::FolderEntry& entry = top.entries[top.next++];
        const std::string childPath = childPathOf(top.path, entry.name);
        const std::string title = text::titleFromFileName(entry.name);
        // The link argument is false because this walk follows links: a link to a folder is
        // reported as a folder.
        if (screen && screen->takes && !screen->takes(entry.name, isFolderPath(childPath), false, false))
            continue;
        // Links are followed: the item is what the link names.
        auto* node = new FS_Node(top.ref, entry, childPath.c_str(), title.c_str(), nullptr, false);
        // A node that was not added still belongs to this loop, which has to delete it.
        if (!node->IsValid() || tree->AddFromWalk(node, top.node, nullptr, &top.listed) != kNoErr) {
            delete node;
            continue;
        }
        if (!node->IsFolder() && screen && screen->fileAdded) screen->fileAdded(node, childPath);
        if (node->IsFolder() && isFolderPath(childPath)) {
            // Set before entering, so a folder that turns out to be a loop, too deep or unreadable
            // has the flag too.
            node->SetExpandedNode(true);
            enter(childPath, node);  // may grow the stack: `top` is not used past here
        }
    }
}

Status walkFolderByCatalog(FS_Tree* tree, const files::FileRef& folder, FS_Node* node,
                           const WalkScreen* screen) {
    if (!tree || !node) return kErrBadArgument;
    struct Frame {
        files::FileRef ref;
        FS_Node* node;
        std::vector<files::FolderEntry> entries;
        std::size_t next = 0;
        FS_TitleSet listed;
    };
    std::vector<Frame> stack;
    Status result = kNoErr;
    auto enter = [&](const files::FileRef& ref, FS_Node* n) -> Status {
        // Reaching the limit is no error. The starting folder takes the first frame, so a folder
        // 1023 levels below it is still entered, and one at level 1024 becomes an item without
        // contents.
        if (stack.size() >= kDataWalkMaxDepth) return kNoErr;
        Frame frame{ref, n, {}, 0, {}};
        const PlatformStatus s = files::listFolderEntries(frame.ref, &frame.entries);
        if (s != kPlatformOK) return kFS_ErrFileAccess;
        frame.listed = FS_PutInTitleOrder(&frame.entries);
        stack.push_back(std::move(frame));
        return kNoErr;
    };
    result = enter(folder, node);
    while (!stack.empty() && result == kNoErr) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const files::FolderEntry& entry = top.entries[top.next++];
        files::FileRef ref;
        files::CatalogInfo info;
        if (!files::refAndInfoInFolder(top.ref, entry, &ref, &info)) {
            // A link (taken as itself) or an entry the short way cannot answer.
            if (files::makeRefForLink(top.ref, entry.name, &ref) != kPlatformOK ||
                files::getCatalogInfo(ref, &info) != kPlatformOK)
                continue;  // gone since the listing
        }
        const std::string title = text::titleFromFileName(entry.name);
        if (screen && screen->takes && !screen->takes(entry.name, info.isDirectory(), ref.noFollow, true))
            continue;
        auto* child = new FS_Node(&ref, title.c_str(), nullptr, &info);
        if (!child->IsValid() || tree->AddFromWalk(child, top.node, nullptr, &top.listed) != kNoErr) {
            delete child;
            continue;
        }
        if (!child->IsFolder() && screen && screen->fileAdded) screen->fileAdded(child, entry.name);
        // A link keeps its own item but is not entered, so links cannot lead this walk back up and
        // it keeps no set of open folders.
        if (info.isDirectory() && !ref.noFollow) {
            child->SetExpandedNode(true);
            const Status s = enter(ref, child);
            // Ends the loop but removes nothing: the folder that failed and the items added before
            // it stay in the tree.
            if (s != kNoErr) result = s;
        }
    }
    if (result != kNoErr) {
        // Each folder still open ends here, as its enclosing walks do.
        for (std::size_t i = 0; i <= stack.size(); ++i) logf(LogLevel::Error, "%s", kWalkFailureLine);
    }
    return result;
}

namespace {

void copyLevel(FS_Tree* tree, FS_Node* source, FS_Node* parent, std::uint32_t depth) {
    if (depth >= kDataWalkMaxDepth) return;
    for (std::uint32_t i = 0; i < source->GetNumberOfChildren(); ++i) {
        FS_Node* c = source->GetChildNodeAtIndex(i);
        // Imported files are dropped at once, but an imported folder has to be copied first, since
        // it may hold items that were not imported.
        if (c->IsISO9660ImportItem() && !c->IsFolder()) continue;
        FS_Node* made = nullptr;
        if (c->IsFolder()) {
            const char* path = c->GetFullPathName();
            // A missing path or the path "-" means there is no disk folder to make the node from.
            const bool fromDisk = !c->IsISO9660ImportItem() && path && std::string(path) != "-";
            if (fromDisk) made = new FS_Node(path, c->GetTitle(), nullptr, false);
            // A folder made in the layout, imported, or whose source is no folder any more.
            if (!made || !made->IsFolder()) {
                delete made;
                made = new FS_Node(c->GetTitle(), nullptr, false);
            }
            made->SetExpandedNode(true);
        } else {
            made = new FS_Node(c->GetFullPathName(), c->GetTitle(), nullptr, false);
        }
        if (tree->AddFromWalk(made, parent, nullptr) != kNoErr) {
            delete made;
            continue;
        }
        // The kept title goes along only if the tree left the new title unchanged; after a counter
        // was added it would no longer belong to it.
        if (std::string_view(made->GetTitle()) == c->GetTitle()) made->SetCaseKeptTitle(c->CaseKeptTitle());
        if (!c->IsFolder()) continue;
        copyLevel(tree, c, made, depth + 1);
        // Tested after the recursion, so nested imported folders with nothing else in them vanish
        // from the innermost outwards. An empty folder that was not imported stays.
        if (c->IsISO9660ImportItem() && made->GetNumberOfChildren() == 0) tree->Remove(made, true);
    }
}

}  // namespace

void copyWithoutImport(FS_Tree* tree, FS_Node* source, FS_Node* parent) {
    if (tree && source && parent) copyLevel(tree, source, parent, 0);
}

}  // namespace tvx::gui

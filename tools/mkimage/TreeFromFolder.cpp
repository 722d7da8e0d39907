#include "tools/mkimage/TreeFromFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files/Files.h"
#include "platform/text/Text.h"

namespace {

using FolderId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

struct Walk {
    FS_Tree* tree;
    const TreeFromFolderOptions& options;
    std::string* error;
    std::vector<FS_TitleChange>* renamed;
    std::vector<std::string>* leftOut;
    std::set<FolderId> walked;  // folders already taken: links may lead to one again

    void leave(const std::string& path, const std::string& why) {
        if (leftOut) leftOut->push_back(path + ": " + why);
    }

    // `ref` is the folder's followed reference: its items are made from it and their names, which
    // spares resolving every item's path afresh.
    bool addFolder(FS_Node* parent, const std::string& path, const tvx::files::FileRef& ref, int depth) {
        if (depth > 256) {
            *error = "folders nested too deeply below " + path;
            return false;
        }
        std::vector<tvx::files::FolderEntry> entries;
        if (tvx::files::listFolderEntries(ref, &entries) != tvx::kPlatformOK) {
            *error = "cannot list " + path;
            return false;
        }
        // In name order, so which of two case twins keeps its title does not hang on the listing,
        // then in title order, so each item goes to the end of the folder's children; links last,
        // so a folder goes to disc under its own name before a link to it is met.
        const auto isLinkEntry = [&](const tvx::files::FolderEntry& e) {
            if (!options.followLinks) return false;
            if (e.kind != tvx::files::FolderEntry::Kind::Unknown)
                return e.kind == tvx::files::FolderEntry::Kind::Link;
            struct stat st {};
            return ::lstat((path + "/" + e.name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        };
        std::stable_sort(entries.begin(), entries.end(),
                         [](const tvx::files::FolderEntry& a, const tvx::files::FolderEntry& b) {
                             return a.name < b.name;
                         });
        const FS_TitleSet listed = FS_PutInTitleOrder(&entries);
        std::stable_partition(entries.begin(), entries.end(),
                              [&](const tvx::files::FolderEntry& e) { return !isLinkEntry(e); });
        for (const tvx::files::FolderEntry& entry : entries) {
            const std::string childPath = path + "/" + entry.name;
            const std::string title = tvx::text::titleFromFileName(entry.name);
            // A symbolic link is taken as itself unless links are followed; everything else as it is.
            bool isLink = entry.kind == tvx::files::FolderEntry::Kind::Link;
            if (entry.kind == tvx::files::FolderEntry::Kind::Unknown) {
                struct stat st {};
                isLink = ::lstat(childPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            }
            const bool follow = isLink && options.followLinks;
            auto* node =
                new FS_Node(ref, entry, childPath.c_str(), title.c_str(), nullptr, isLink && !follow);
            if (!node->IsValid()) {
                delete node;
                struct stat st {};
                if (follow && ::stat(childPath.c_str(), &st) != 0) {
                    leave(childPath, "left out: a symbolic link whose target is gone");
                    continue;
                }
                *error = "cannot read " + childPath;
                return false;
            }
            if (node->IsFolder()) {
                const tvx::files::FileRef r = *node->GetFSRef();
                if (!walked.insert({r.device, r.inode}).second) {
                    delete node;
                    leave(childPath,
                          "left out: it leads to the folder " + r.path + ", which is already in the image");
                    continue;
                }
            }
            FS_TitleChange change;
            if (tree->AddFromWalk(node, parent, &change, &listed) != tvx::kNoErr) {
                *error = "cannot add " + childPath;
                delete node;
                return false;
            }
            if (renamed && !change.to.empty()) renamed->push_back(std::move(change));
            if (node->IsFolder() && !addFolder(node, childPath, *node->GetFSRef(), depth + 1)) return false;
        }
        return true;
    }
};

}  // namespace

FS_Tree* BuildTreeFromFolder(const std::string& folder, const TreeFromFolderOptions& options,
                             std::string* error, std::vector<FS_TitleChange>* renamed,
                             std::vector<std::string>* leftOut) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(folder, ec).lexically_normal().string();
    if (ec) path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string volume = options.volumeName;
    if (volume.empty()) volume = tvx::text::titleFromFileName(path.substr(path.rfind('/') + 1));
    if (volume.empty()) volume = "Untitled";
    auto* tree = new FS_Tree(new FS_Node(nullptr, volume.c_str(), nullptr, false));
    tvx::files::FileRef ref;
    if (tvx::files::makeRefFromPath(path, &ref) != tvx::kPlatformOK) {
        *error = "cannot list " + path;
        delete tree;
        return nullptr;
    }
    Walk walk{tree, options, error, renamed, leftOut, {{ref.device, ref.inode}}};
    if (!walk.addFolder(tree->GetRootNode(), path, ref, 0)) {
        delete tree;
        return nullptr;
    }
    return tree;
}

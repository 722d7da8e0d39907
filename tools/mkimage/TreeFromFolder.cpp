#include "tools/mkimage/TreeFromFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files/Files.h"
#include "platform/text/Text.h"

namespace {

// `ref` is the folder's followed reference: its items are made from it and their names, which
// spares resolving every item's path afresh.
bool addFolder(FS_Tree* tree, FS_Node* parent, const std::string& path, const tvx::files::FileRef& ref,
               const TreeFromFolderOptions& options, int depth, std::string* error,
               std::vector<FS_TitleChange>* renamed) {
    if (depth > 256) {
        *error = "folders nested too deeply below " + path;
        return false;
    }
    std::vector<tvx::files::FolderEntry> entries;
    if (tvx::files::listFolderEntries(ref, &entries) != tvx::kPlatformOK) {
        *error = "cannot list " + path;
        return false;
    }
    // In name order, so which of two case twins keeps its title does not hang on the listing.
    std::sort(
        entries.begin(), entries.end(),
        [](const tvx::files::FolderEntry& a, const tvx::files::FolderEntry& b) { return a.name < b.name; });
    for (const tvx::files::FolderEntry& entry : entries) {
        const std::string childPath = path + "/" + entry.name;
        const std::string title = tvx::text::titleFromFileName(entry.name);
        // A symbolic link is taken as itself unless links are followed; everything else as it is.
        bool isLink = entry.kind == tvx::files::FolderEntry::Kind::Link;
        if (entry.kind == tvx::files::FolderEntry::Kind::Unknown) {
            struct stat st {};
            isLink = ::lstat(childPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        }
        auto* node = new FS_Node(ref, entry, childPath.c_str(), title.c_str(), nullptr,
                                 isLink && !options.followLinks);
        if (!node->IsValid()) {
            *error = "cannot read " + childPath;
            delete node;
            return false;
        }
        FS_TitleChange change;
        if (tree->AddFromWalk(node, parent, &change) != tvx::kNoErr) {
            *error = "cannot add " + childPath;
            delete node;
            return false;
        }
        if (renamed && !change.to.empty()) renamed->push_back(std::move(change));
        if (node->IsFolder() &&
            !addFolder(tree, node, childPath, *node->GetFSRef(), options, depth + 1, error, renamed))
            return false;
    }
    return true;
}

}  // namespace

FS_Tree* BuildTreeFromFolder(const std::string& folder, const TreeFromFolderOptions& options,
                             std::string* error, std::vector<FS_TitleChange>* renamed) {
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
    if (!addFolder(tree, tree->GetRootNode(), path, ref, options, 0, error, renamed)) {
        delete tree;
        return nullptr;
    }
    return tree;
}

// Filling a data layout's folder from the disk, free of any window.
//
// Two walks put a folder's contents below its node. Both add items through the tree's walk rule
// (a title alike in another letter case gets a "~k" counter, so nothing on disk is left out) and
// neither recurses on the call stack: a deep folder cannot exhaust the main thread's stack.
//
// - By path (the add panel, copies from another window): links are followed, so a link to a
//   folder is walked as that folder. The folders on the current walk path are remembered by
//   device and inode; a folder met again below itself (a link to "." or a parent) is added but
//   not entered.
// - By catalog (files dropped from the file manager): the folder's listing with each entry's
//   catalog information; links are items of their own and never followed.
//
// Both stop entering folders kDataWalkMaxDepth levels below the starting folder, the depth a
// saved layout's tree records keep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/content/FS_Tree.h"
#include "platform/core/Status.h"
#include "platform/files/Files.h"

namespace tvx::gui {

inline constexpr std::uint32_t kDataWalkMaxDepth = 1024;

// The line a failed catalog walk logs at each level it ends.
inline constexpr const char* kWalkFailureLine = "Error occured !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";

// What a layout takes of a walked folder (the MP3 layout screens by kind; a data layout takes all).
struct WalkScreen {
    // Whether an entry goes in: its name, whether it is a folder, whether it is a link taken as
    // itself, and whether the walk is the catalog walk (files dropped from outside).
    std::function<bool(const std::string& name, bool folder, bool link, bool catalog)> takes;
    // A file item that went in, with its path (by path) or its name (by catalog).
    std::function<void(FS_Node* node, const std::string& path)> fileAdded;
};

// Adds the contents of the folder at `path` below `folder` (which may still be outside `tree`).
// Items that cannot be read are left out; every folder met gets its expanded flag.
void walkFolderByPath(FS_Tree* tree, const std::string& path, FS_Node* folder,
                      const WalkScreen* screen = nullptr);

// The same from a followed reference of the folder, by its listing. 0, or the file-system status
// that ended the walk (the items listed before it stay).
Status walkFolderByCatalog(FS_Tree* tree, const files::FileRef& folder, FS_Node* node,
                           const WalkScreen* screen = nullptr);

// True when `path` names an existing folder (links followed).
bool isFolderPath(const std::string& path);
// True when `path` itself is a symbolic link.
bool isSymLinkPath(const std::string& path);
// A link's target, resolved once: a relative target is taken relative to the link's folder.
// Empty when the link cannot be read.
std::string linkTargetPath(const std::string& linkPath);

// Copies the children of `source` (of any tree) into `parent`, leaving out the items of an
// imported session: an imported folder with items becomes a plain folder of its non-imported
// contents (dropped when that leaves it empty); other items are made again from their source
// paths with their titles, folders filled from the source's children, not from the disk.
void copyWithoutImport(FS_Tree* tree, FS_Node* source, FS_Node* parent);

}  // namespace tvx::gui

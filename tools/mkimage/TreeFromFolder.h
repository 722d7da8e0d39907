// Builds a content tree from a folder on disk, as a user dropping the folder's items onto a data
// layout would: every item below it, AppleDouble companions taken as the forks and Finder
// information of their files rather than as items of their own.
#pragma once

#include <string>
#include <vector>

#include "engine/content/FS_Tree.h"

struct TreeFromFolderOptions {
    std::string volumeName;    // the tree's title; empty: the folder's name
    bool followLinks = false;  // false: a symbolic link goes to disc as itself
};

// A new tree (delete with `delete`), or null with a message in *error. Items whose titles differ
// from a sibling's only in letter case are added under a "~k" title, each listed in *renamed
// when given. Following links, each folder is walked once and a link whose target is gone is
// left out; each item left out is one line in *leftOut when given ("PATH: why").
FS_Tree* BuildTreeFromFolder(const std::string& folder, const TreeFromFolderOptions& options,
                             std::string* error, std::vector<FS_TitleChange>* renamed = nullptr,
                             std::vector<std::string>* leftOut = nullptr);

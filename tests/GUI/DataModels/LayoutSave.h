// What a window saves of a layout record it read and the tree it holds: the record's other values
// and the tree map written anew from the tree. Shared by the layout file tests and their fuzz target.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "GUI/DataModels/LayoutFileIO.h"
#include "engine/content/TreeMaps.h"

inline std::string savedLayout(const LayoutFileIO& read, FS_Tree* tree) {
    if (!read.hasDictionary()) return "no dictionary: " + read.problem();
    LayoutFileIO fresh;
    for (const std::string& key : read.keys())
        if (key != "FSTree Map") fresh.copyItem(read, key.c_str());
    void* map = nullptr;
    std::uint32_t length = 0;
    if (tree && TNC_FSTreeToTreeMap(tree, &map, &length) == 0) fresh.SetFSTreeMap(map, length);
    std::free(map);
    return fresh.XMLData().value_or("");
}

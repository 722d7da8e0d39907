// What the missing-files sheet shows and does to the layout, free of Qt: the list of items whose
// source file is gone, the buttons' rules, replacing an item's file, taking items out of the
// layout, and what the last button leads to. Main thread; the caller holds the content lock
// around the calls that change the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GUI/DataModels/PreBurnCheck.h"
#include "engine/content/ContentTree.h"

enum class MissingFilesNext {
    DataSizing,   // the tree holds items: size the data burn
    AudioSizing,  // only tracks: size the audio burn
    GiveUp,       // items remain, or nothing is left to burn
};

class MissingFilesModel {
  public:
    MissingFilesModel() = default;
    MissingFilesModel(FS_Tree* tree, FS_List* list, std::vector<MissingFile> missing)
        : tree_(tree), list_(list), missing_(std::move(missing)) {}

    std::size_t rowCount() const { return missing_.size(); }
    bool empty() const { return missing_.empty(); }
    FS_Node* nodeAt(std::size_t row) const { return row < missing_.size() ? missing_[row].node : nullptr; }
    // The "FileName" cell: the item's source path, or its title without one.
    std::string rowText(std::size_t row) const;
    // Why the row is listed: the reader's code for a track it cannot open, 0 when nothing is at
    // a tree item's path.
    tvx::Status reasonAt(std::size_t row) const { return row < missing_.size() ? missing_[row].reason : 0; }

    static bool canBrowse(std::size_t selectedRows) { return selectedRows == 1; }
    static bool canDelete(std::size_t selectedRows) { return selectedRows >= 1; }
    // "GUIMsgs" key of the last button's title.
    const char* lastButtonKey() const { return missing_.empty() ? "OK" : "Cancel"; }

    bool isTrack(FS_Node* node) const { return list_ && IndexOfNodeInList(list_, node) >= 0; }

    // Points the item of `row` at `path`, retitled with its last component unless its folder
    // already uses that title, and takes it off the list. False for a row out of range.
    bool replace(std::size_t row, const std::string& path);
    // Takes the items of `rows` out of the layout (tracks out of the list, files out of the tree,
    // highest row first) and off the list. Rows out of range are ignored.
    void remove(std::vector<std::size_t> rows);

    // The last button: go on (the list is empty) or give the burn up.
    MissingFilesNext next() const;
    void clear() { missing_.clear(); }

  private:
    FS_Tree* tree_ = nullptr;
    FS_List* list_ = nullptr;
    std::vector<MissingFile> missing_;
};

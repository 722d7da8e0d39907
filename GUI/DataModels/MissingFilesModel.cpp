#include "GUI/DataModels/MissingFilesModel.h"

#include <algorithm>

std::string MissingFilesModel::rowText(std::size_t row) const {
    FS_Node* node = nodeAt(row);
    if (node == nullptr) return {};
    const char* path = GetFullPathNameNode(node);
    if (path && *path) return path;
    const char* title = GetTitleNode(node);
    return title ? title : "";
}

bool MissingFilesModel::replace(std::size_t row, const std::string& path) {
    FS_Node* node = nodeAt(row);
    if (node == nullptr) return false;
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A folder that already holds the name keeps the item's old title (kFS_ErrTitleExists).
    if (!name.empty()) SetTitleNode(node, name.c_str(), true);
    SetFullPathNameNode(node, path.c_str());
    missing_.erase(missing_.begin() + std::ptrdiff_t(row));
    return true;
}

void MissingFilesModel::remove(std::vector<std::size_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        FS_Node* node = nodeAt(*it);
        if (node == nullptr) continue;
        missing_.erase(missing_.begin() + std::ptrdiff_t(*it));
        // The list and the tree delete the item, never its record.
        SetUserData(node, nullptr, true);
        if (const std::int16_t index = list_ ? IndexOfNodeInList(list_, node) : -1; index >= 0)
            DeleteItemAt(list_, std::uint16_t(index));
        else
            RemoveTreeNode(tree_, node, true);
    }
}

MissingFilesNext MissingFilesModel::next() const {
    if (!missing_.empty()) return MissingFilesNext::GiveUp;
    if (tree_ && GetNumberOfChildren(GetRootTreeNode(tree_)) > 0) return MissingFilesNext::DataSizing;
    if (SizeOfList(list_) > 0) return MissingFilesNext::AudioSizing;
    return MissingFilesNext::GiveUp;
}

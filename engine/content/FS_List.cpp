/*
 * Keeps an ordered list of owned node pointers, edited by index or by node. A null node or an
 * index out of range is passed over and the status is still kNoErr, so a caller that needs to know
 * has to check beforehand.
 */
#include "engine/content/FS_List.h"

#include <algorithm>

using namespace tvx;

FS_List::~FS_List() {
    Clear();
}

std::uint32_t FS_List::SizeOfList() const {
    return static_cast<std::uint32_t>(nodes_.size());
}

std::int16_t FS_List::IndexOfNodeInList(const FS_Node* node) const {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it == nodes_.end()) return -1;
    const auto i = it - nodes_.begin();
    // An index above 32767 does not fit the result and is answered like an absent node.
    return i > INT16_MAX ? std::int16_t(-1) : std::int16_t(i);
}

Status FS_List::Insert(std::uint16_t index, FS_Node* node) {
    if (node && index < nodes_.size()) nodes_.insert(nodes_.begin() + index, node);
    return kNoErr;
}

Status FS_List::Append(FS_Node* node) {
    if (node) nodes_.push_back(node);
    return kNoErr;
}

Status FS_List::Delete(std::uint16_t index) {
    if (index < nodes_.size()) {
        FS_Node* n = nodes_[index];
        nodes_.erase(nodes_.begin() + index);
        delete n;
    }
    return kNoErr;
}

FS_Node* FS_List::NodeAtIdx(std::uint16_t index) const {
    return index < nodes_.size() ? nodes_[index] : nullptr;
}

void FS_List::Move(FS_Node* node, std::uint16_t dropIndex) {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it == nodes_.end()) return;  // not ours: nothing to move
    std::size_t from = std::size_t(it - nodes_.begin());
    // With A B C D, moving A to row 3 gives from 0 and to 3, lowered to 2: B C A D. Rows 0 and 1
    // both leave A in place.
    std::size_t to = std::min<std::size_t>(dropIndex, nodes_.size());
    if (from < to) --to;  // the node's own row above the drop point goes away
    if (from == to) return;
    nodes_.erase(it);
    nodes_.insert(nodes_.begin() + std::ptrdiff_t(to), node);
}

void FS_List::Clear() {
    std::deque<FS_Node*> doomed;
    doomed.swap(nodes_);
    for (FS_Node* n : doomed) delete n;
}

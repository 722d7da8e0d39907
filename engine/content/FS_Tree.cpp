#include "engine/content/FS_Tree.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/text/Text.h"

using namespace tvx;

// ---- File-location table ----

const FS_FileLoc* FS_FileLocTable::Find(const FS_Node* node) const {
    auto it = index.find(node);
    if (it == index.end() || it->second >= locations.size()) return nullptr;
    return &locations[it->second];
}

void FS_FileLocTable::Clear() {
    nextBlock = 0;
    locations.clear();
    index.clear();
}

// ---- Walk procedures ----

void nodeInfoProc(FS_Node* node, bool*, void* ctx, std::uint16_t) {
    auto* c = static_cast<FS_NodeInfoCount*>(ctx);
    if (!node || !c) return;
    if (node->IsFolder()) {
        c->folders += 1;
    } else {
        c->files += 1;
        c->dataBytes += node->dataSize();
        c->rsrcBytes += node->rsrcSize();
    }
}

void buildFileLocProc(FS_Node* node, bool*, void* ctx, std::uint16_t) {
    auto* table = static_cast<FS_FileLocTable*>(ctx);
    if (!node || node->IsFolder() || !table || table->blockSize == 0 || node->IsISO9660ImportItem()) return;
    const std::uint64_t bs = table->blockSize;
    table->index[node] = static_cast<std::uint32_t>(table->locations.size());
    FS_FileLoc loc;
    loc.node = node;
    if (table->useRsrc && node->rsrcSize() != 0) {
        loc.rsrcStart = table->nextBlock;
        loc.rsrcBlocks = static_cast<std::uint32_t>((node->rsrcSize() + bs - 1) / bs);
        table->nextBlock += loc.rsrcBlocks;
    }
    loc.dataStart = table->nextBlock;
    if (node->dataSize() != 0) {
        loc.dataBlocks = static_cast<std::uint32_t>((node->dataSize() + bs - 1) / bs);
        table->nextBlock += loc.dataBlocks;
    }
    table->locations.push_back(loc);
}

// ---- Tree ----

FS_Tree::FS_Tree(FS_Node* root) {
    root_ = root ? root : new FS_Node(nullptr, "Untitled", nullptr, false);
    root_->SetParent(nullptr);
}

FS_Tree::~FS_Tree() {
    if (root_) {
        root_->RemoveChildren();
        delete root_;
    }
}

Status FS_Tree::SetTreeTitle(const char* title) {
    if (!title) return kErrBadArgument;
    if (!root_) return kFS_ErrNoRoot;
    return root_->SetTitle(title, false);
}

Status FS_Tree::SetBlockSize(std::uint32_t blockSize) {
    if (!root_) return kFS_ErrNoRoot;
    if (blockSize == 0) return kErrBadArgument;
    if (blockSize == blockSize_) return kNoErr;
    blockSize_ = blockSize;
    root_->CollectAndSetFolderSize(blockSize_);
    return kNoErr;
}

void FS_Tree::updateSizeOfAllParent(FS_Node* node, std::int64_t dData, std::int64_t dRsrc,
                                    std::int32_t dFolders, std::int32_t dFiles) {
    if (!node || node == root_) return;
    auto add64 = [](std::uint64_t v, std::int64_t d) -> std::uint64_t {
        if (d < 0) {
            const std::uint64_t m = std::uint64_t(-(d + 1)) + 1;
            return v > m ? v - m : 0;
        }
        return v + std::uint64_t(d);
    };
    auto add32 = [](std::uint32_t v, std::int32_t d) -> std::uint32_t {
        const std::int64_t r = std::int64_t(v) + d;
        return r < 0 ? 0 : std::uint32_t(r);
    };
    for (FS_Node* a = node->GetParent(); a; a = a->GetParent()) {
        a->SetDataSize(add64(a->dataSize(), dData));
        a->SetRsrcSize(add64(a->rsrcSize(), dRsrc));
        a->SetSubfolders(add32(a->Subfolders(), dFolders));
        a->SetSubfiles(add32(a->Subfiles(), dFiles));
        if (a == root_) break;
    }
}

Status FS_Tree::Add(FS_Node* node, FS_Node* parent) {
    if (!node) return kErrBadArgument;
    if (!root_) return kFS_ErrNoRoot;
    FS_Node* target = parent ? parent : root_;
    const Status s = target->AddChild(node);
    if (s != kNoErr) return s;
    if (node->IsFolder()) {
        node->CollectAndSetFolderSize(blockSize_);
        updateSizeOfAllParent(node, std::int64_t(node->dataSize()), std::int64_t(node->rsrcSize()),
                              std::int32_t(node->Subfolders() + 1), std::int32_t(node->Subfiles()));
    } else {
        updateSizeOfAllParent(node, std::int64_t(node->dataSize()), std::int64_t(node->rsrcSize()), 0, 1);
    }
    return kNoErr;
}

Status FS_Tree::AddFromWalk(FS_Node* node, FS_Node* parent, FS_TitleChange* change,
                            const FS_TitleSet* listed) {
    Status s = Add(node, parent);
    if (s != kFS_ErrTitleExists) return s;
    const FS_Node* target = parent ? parent : root_;
    const FS_Node* twin = target->FindChild(node->GetTitle());
    const std::string sibling = twin ? twin->GetTitle() : std::string();
    const std::string original = node->GetTitle();
    for (unsigned k = 1; k != 0; ++k) {
        const std::string title = text::titleWithCounter(original, k);
        if (target->FindChild(title.c_str()) != nullptr || (listed && listed->count(title) != 0)) continue;
        node->SetTitle(title.c_str(), false);
        s = Add(node, parent);
        if (s != kNoErr) return s;
        node->SetCaseKeptTitle(original);
        if (change) *change = {node->GetFullPathName(), original, title, sibling};
        return kNoErr;
    }
    return kFS_ErrTitleExists;
}

Status FS_Tree::Remove(FS_Node* node, bool deleteIt) {
    if (!node) return kErrBadArgument;
    if (!root_) return kFS_ErrNoRoot;
    FS_Node* parent = node->GetParent();
    if (!parent) {
        if (node != root_) return kFS_ErrNotInTree;
        if (deleteIt) delete root_;  // with every node below it
        root_ = new FS_Node(nullptr, "Untitled", nullptr, false);
        return kNoErr;
    }
    // A node taken out earlier still points at its old parent; it is no longer listed there.
    if (parent->FindChild(node->GetTitle()) != node) return kFS_ErrNotInTree;
    if (node->IsFolder()) {
        updateSizeOfAllParent(node, -std::int64_t(node->dataSize()), -std::int64_t(node->rsrcSize()),
                              -std::int32_t(node->Subfolders() + 1), -std::int32_t(node->Subfiles()));
    } else {
        updateSizeOfAllParent(node, -std::int64_t(node->dataSize()), -std::int64_t(node->rsrcSize()), 0, -1);
    }
    parent->RemoveChild(node, false);
    if (deleteIt) delete node;  // with its subtree
    return kNoErr;
}

Status FS_Tree::RemoveNodes(const std::vector<FS_Node*>& nodes, bool deleteIt) {
    if (!root_) return kFS_ErrNoRoot;
    Status result = kNoErr;
    std::unordered_set<const FS_Node*> leaving;
    for (FS_Node* node : nodes) {
        FS_Node* parent = node ? node->GetParent() : nullptr;
        if (parent && parent->FindChild(node->GetTitle()) == node)
            leaving.insert(node);
        else
            result = node ? kFS_ErrNotInTree : kErrBadArgument;
    }
    // One below another given goes with it: its totals leave once, and it is never deleted twice.
    const auto goesWithAnother = [&](const FS_Node* node) {
        for (const FS_Node* up = node->GetParent(); up; up = up->GetParent())
            if (leaving.count(up)) return true;
        return false;
    };
    std::vector<FS_Node*> parents;
    for (FS_Node* node : nodes) {
        if (!leaving.count(node) || goesWithAnother(node)) continue;
        updateSizeOfAllParent(node, -std::int64_t(node->dataSize()), -std::int64_t(node->rsrcSize()),
                              node->IsFolder() ? -std::int32_t(node->Subfolders() + 1) : 0,
                              node->IsFolder() ? -std::int32_t(node->Subfiles()) : -1);
        parents.push_back(node->GetParent());
    }
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (FS_Node* parent : parents) {
        parent->children_.keepOnly([&](FS_Node* child) {
            if (!leaving.count(child)) return true;
            child->parent_ = nullptr;
            if (deleteIt) delete child;  // with its subtree
            return false;
        });
    }
    return result;
}

Status FS_Tree::Move(FS_Node* node, FS_Node* newParent) {
    if (!node) return kErrBadArgument;
    if (!root_) return kFS_ErrNoRoot;
    FS_Node* oldParent = node->GetParent();
    if (!oldParent) return kFS_ErrNoParent;  // the root included: it has no parent
    if (node == root_) return kFS_ErrBadMove;
    FS_Node* target = newParent ? newParent : root_;
    if (target->IsDescendant(node)) return kFS_ErrBadMove;
    if (target == oldParent) return kNoErr;
    Status s = Remove(node, false);
    if (s != kNoErr) return s;
    s = Add(node, newParent);
    if (s != kNoErr) {
        Add(node, oldParent);
        return s;
    }
    if (newParent && newParent->IsFolder()) newParent->CollectAndSetFolderSize(blockSize_);
    return kNoErr;
}

FS_Node* FS_Tree::TreeNodeAtIndex(FS_Node* node, std::int32_t index) {
    if (!root_ || index < 0) return nullptr;
    return (node ? node : root_)->GetChildNodeAtIndex(std::uint32_t(index));
}

std::uint32_t FS_Tree::NumNodeChildren(FS_Node* node) {
    if (!root_) return 0;
    return (node ? node : root_)->GetNumberOfChildren();
}

Status FS_Tree::RemoveISOImportItems() {
    if (!root_) return kFS_ErrNoRoot;
    removeImportsBelow(root_);
    return kNoErr;
}

void FS_Tree::removeImportsBelow(FS_Node* folder) {
    for (FS_Node* child : folder->children_.nodes())
        if (child->folder_) removeImportsBelow(child);
    // One pass over the folder's array, however many of its children go.
    folder->children_.keepOnly([](FS_Node* node) {
        if (!node->IsISO9660ImportItem()) return true;
        if (node->IsFolder() && node->GetNumberOfChildren() != 0) {
            // The user put items into this imported folder: it stays, as theirs now.
            node->SetISO9660ImportItem(false);
            node->SetImportSource(nullptr);
            return true;
        }
        node->parent_ = nullptr;
        node->SetUserData(nullptr, true);
        delete node;
        return false;
    });
}

Status FS_Tree::TreeInfo(std::uint32_t* folders, std::uint32_t* files, std::uint64_t* dataBytes,
                         std::uint64_t* rsrcBytes, bool recollect) {
    if (!root_) return kFS_ErrNoRoot;
    if (recollect) root_->CollectAndSetFolderSize(blockSize_);
    if (folders) *folders = root_->Subfolders();
    if (files) *files = root_->Subfiles();
    if (dataBytes) *dataBytes = root_->dataSizeInBlock();
    if (rsrcBytes) *rsrcBytes = root_->rsrcSizeInBlock();
    return kNoErr;
}

Status FS_Tree::WalkAllTreeNodes(FS_WalkProc proc, void* ctx, std::uint16_t* depth) {
    if (!root_) return kFS_ErrNoRoot;
    return root_->WalkAllChildren(proc, ctx, depth, true);
}

Status FS_Tree::GenerateFileLocTable(std::uint32_t blockSize, FS_FileLocTable* table, bool useRsrc) {
    if (!root_) return kFS_ErrNoRoot;
    if (!table || blockSize == 0) return kErrBadArgument;
    table->Clear();  // a table filled before would otherwise be laid out twice
    table->blockSize = blockSize;
    table->nextBlock = 0;
    table->useRsrc = useRsrc ? 1 : 0;
    return root_->WalkAllChildren(buildFileLocProc, table, nullptr, true);
}

Status FS_Tree::MergeWithANode(FS_Node* target, FS_Node* node) {
    if (!target || !node) return kErrBadArgument;
    if (target->IsDescendant(node)) return kNoErr;  // never into itself: nothing merges
    if (!target->FindChild(node->GetTitle())) {
        // The item moves to target: the folder it came from lets go of it first, a node having
        // one owner.
        if (FS_Node* oldParent = node->GetParent()) {
            auto it = oldParent->children_.find(node->title_);
            if (it != oldParent->children_.end() && it->second == node) {
                oldParent->children_.erase(it);
            }
            node->parent_ = nullptr;
        }
        target->AddChild(node);  // cannot fail: no cycle, no parent, a free title
        return kNoErr;
    }
    if (!node->IsFolder()) return kFS_ErrTitleExists;
    FS_Node* existing = target->FindChild(node->GetTitle());
    // A folder meeting a file of its name would vanish inside the file: refuse it.
    if (!existing || !existing->IsFolder()) return kFS_ErrTitleExists;
    return MergeChildren(existing, node);
}

Status FS_Tree::MergeChildren(FS_Node* target, FS_Node* from) {
    if (!target || !from) return kErrBadArgument;
    // Out of the array, a child still names `from` as its parent: one that merges lets go of it,
    // one that stays goes back, in title order, so at the end.
    const std::vector<FS_Node*> kids = from->children_.take();
    for (FS_Node* child : kids) MergeWithANode(target, child);
    for (FS_Node* child : kids)
        if (child->parent_ == from) from->children_.insert(child);
    return kNoErr;
}

FS_TitleSet FS_PutInTitleOrder(std::vector<tvx::files::FolderEntry>* entries) {
    std::vector<std::pair<std::string, std::size_t>> titles;
    titles.reserve(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i)
        titles.emplace_back(tvx::text::titleFromFileName((*entries)[i].name), i);
    const auto before = [](const auto& a, const auto& b) { return CharCompare()(a.first, b.first); };
    if (!std::is_sorted(titles.begin(), titles.end(), before)) {
        std::stable_sort(titles.begin(), titles.end(), before);
        std::vector<tvx::files::FolderEntry> ordered;
        ordered.reserve(entries->size());
        for (const auto& t : titles) ordered.push_back(std::move((*entries)[t.second]));
        *entries = std::move(ordered);
    }
    FS_TitleSet listed;
    for (auto& t : titles) listed.insert(listed.end(), std::move(t.first));  // in order: at the end
    return listed;
}

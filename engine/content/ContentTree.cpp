#include "engine/content/ContentTree.h"

#include <string>

using namespace tvx;

extern "C" {

FS_Node* initNode(const char* path, const char* title, FS_Node* parent, bool link, Status* status) {
    auto* node = new FS_Node(path, title, nullptr, link);
    const Status s = parent ? parent->AddChild(node) : kNoErr;
    if (status) *status = s;
    return node;
}
FS_Node* initNodeByFSRef(const files::FileRef* ref, const char* title, FS_Node* parent,
                         const files::CatalogInfo* info, Status* status) {
    auto* node = new FS_Node(ref, title, nullptr, info);
    // A reference that does not resolve makes a node that no folder takes.
    const Status s = !parent ? kNoErr : node->IsValid() ? parent->AddChild(node) : kFS_ErrFileAccess;
    if (status) *status = s;
    return node;
}
void termNode(FS_Node* node) {
    delete node;
}
Status AddChildNode(FS_Node* node, FS_Node* child) {
    return node ? node->AddChild(child) : kErrBadArgument;
}
Status RemoveChildNode(FS_Node* node, FS_Node* child, bool deleteIt) {
    return node ? node->RemoveChild(child, deleteIt) : kErrBadArgument;
}
Status RemoveChildrenNode(FS_Node* node) {
    return node ? node->RemoveChildren() : kNoErr;
}
FS_Node* GetChildNodeAtIndex(FS_Node* node, std::uint32_t index) {
    return node ? node->GetChildNodeAtIndex(index) : nullptr;
}
std::uint32_t GetNumberOfChildren(FS_Node* node) {
    return node ? node->GetNumberOfChildren() : 0;
}
const char* GetTitleNode(FS_Node* node) {
    return node ? node->GetTitle() : nullptr;
}
Status SetTitleNode(FS_Node* node, const char* title, bool inParent) {
    return node ? node->SetTitle(title, inParent) : kErrBadArgument;
}
const char* GetFullPathNameNode(FS_Node* node) {
    return node ? node->GetFullPathName() : nullptr;
}
bool SetFullPathNameNode(FS_Node* node, const char* path) {
    return node && node->SetFullPathName(path);
}
FS_Node* GetParentNode(FS_Node* node) {
    return node ? node->GetParent() : nullptr;
}
Status SetParentNode(FS_Node* node, FS_Node* parent) {
    return node ? node->SetParent(parent) : kNoErr;
}
bool IsExpandedNode(FS_Node* node) {
    return node && node->IsExpanded();
}
void SetIsExpandedNode(FS_Node* node, bool expanded) {
    if (node) node->SetExpandedNode(expanded);
}
bool IsFolderNode(FS_Node* node) {
    return node && node->IsFolder();
}
bool IsShortcutNode(FS_Node* node) {
    return node && node->IsShortcut();
}
bool IsVisibleNode(FS_Node* node) {
    return node ? node->IsInvisible() : true;  // true: invisible in the Finder
}
bool IsISO9660ImportItem(FS_Node* node) {
    return node && node->IsISO9660ImportItem();
}
void SetISO9660ImportItem(FS_Node* node, bool importItem) {
    if (node) node->SetISO9660ImportItem(importItem);
}
std::uint32_t SubFoldersNode(FS_Node* node) {
    return node ? node->Subfolders() : 0;
}
std::uint32_t SubFilesNode(FS_Node* node) {
    return node ? node->Subfiles() : 0;
}
std::uint64_t dataSizeNode(FS_Node* node) {
    return node ? node->dataSizeInBlock() : 0;
}
void setDataSize(FS_Node* node, std::uint64_t size) {
    if (!node) return;
    node->SetDataSize(size);
    node->SetDataSizeInBlock((size + 2047) / 2048 * 2048);
}
std::uint64_t dataActualSizeNode(FS_Node* node) {
    return node ? node->dataSize() : 0;
}
std::uint64_t rsrcSizeNode(FS_Node* node) {
    return node ? node->rsrcSizeInBlock() : 0;
}
std::uint64_t rsrcActualSizeNode(FS_Node* node) {
    return node ? node->rsrcSize() : 0;
}
std::tm* modifiedDate(FS_Node* node) {
    if (!node) return nullptr;
    thread_local std::tm date;
    date = node->modifiedDate();
    return &date;
}
void SetModifiedDate(FS_Node* node, const std::tm* date) {
    if (node) node->SetModifiedDate(date);
}
std::tm* creationDate(FS_Node* node) {
    if (!node) return nullptr;
    thread_local std::tm date;
    date = node->creationDate();
    return &date;
}
void SetCreationDate(FS_Node* node, const std::tm* date) {
    if (node) node->SetCreationDate(date);
}
bool IsDescendant(FS_Node* node, FS_Node* other) {
    return node ? node->IsDescendant(other) : true;
}
bool IsValid(FS_Node* node) {
    return node && node->IsValid();
}
void* UsrData(FS_Node* node) {
    return node ? node->UsrData() : nullptr;
}
void SetUserData(FS_Node* node, void* data, bool freeOld) {
    if (node) node->SetUserData(data, freeOld);
}
std::int16_t GetPauseLength(FS_Node* node) {
    return node ? node->GetPauseLength() : 0;
}
void SetPauseLength(FS_Node* node, std::int16_t seconds) {
    if (node) node->SetPauseLength(seconds);
}
Status GetChildrenInfoNode(FS_Node* node, std::uint32_t* folders, std::uint32_t* files, std::uint64_t* data,
                           std::uint64_t* rsrc, bool recursive) {
    if (!node) return kErrBadArgument;
    return node->GetChildrenInfo(folders, files, data, rsrc, recursive);
}
Status WalkAllNodeChildren(FS_Node* node, FS_WalkProc proc, void* ctx, std::uint16_t* depth) {
    return node ? node->WalkAllChildren(proc, ctx, depth, true) : kErrBadArgument;
}
const char* RelativePathToMe(FS_Node* node) {
    thread_local std::string answer;
    answer = node ? node->RelativePathToMe() : std::string();
    return answer.c_str();
}

FS_Tree* initTree(FS_Node* root) {
    return new FS_Tree(root);
}
void termTree(FS_Tree* tree) {
    delete tree;
}
FS_Node* GetRootTreeNode(FS_Tree* tree) {
    return tree ? tree->GetRootNode() : nullptr;
}
const char* GetTreeTitle(FS_Tree* tree) {
    return tree ? tree->GetTreeTitle() : nullptr;
}
Status SetTreetitle(FS_Tree* tree, const char* title) {
    return tree ? tree->SetTreeTitle(title) : kErrBadArgument;
}
Status AddTreeNode(FS_Tree* tree, FS_Node* node, FS_Node* parent) {
    return tree ? tree->Add(node, parent) : kErrBadArgument;
}
Status RemoveTreeNode(FS_Tree* tree, FS_Node* node, bool deleteIt) {
    return tree ? tree->Remove(node, deleteIt) : kErrBadArgument;
}
Status RemoveTreeNodes(FS_Tree* tree, const std::vector<FS_Node*>& nodes, bool deleteIt) {
    return tree ? tree->RemoveNodes(nodes, deleteIt) : kErrBadArgument;
}
FS_Node* TreeNodeAtIndex(FS_Tree* tree, FS_Node* node, std::int32_t index) {
    return tree ? tree->TreeNodeAtIndex(node, index) : nullptr;
}
std::uint32_t NumNodeChildren(FS_Tree* tree, FS_Node* node) {
    return tree ? tree->NumNodeChildren(node) : 0;
}
Status MoveTreeNode(FS_Tree* tree, FS_Node* node, FS_Node* newParent) {
    return tree ? tree->Move(node, newParent) : kErrBadArgument;
}
Status TreeInfo(FS_Tree* tree, std::uint32_t* folders, std::uint32_t* files, std::uint64_t* data,
                std::uint64_t* rsrc, bool recollect) {
    return tree ? tree->TreeInfo(folders, files, data, rsrc, recollect) : kErrBadArgument;
}
std::uint32_t NumNodes(FS_Tree* tree) {
    std::uint32_t folders = 0, files = 0;
    if (!tree || tree->TreeInfo(&folders, &files, nullptr, nullptr, false) != kNoErr) return 0;
    return folders + files;
}
Status MergeWithANode(FS_Tree* tree, FS_Node* target, FS_Node* node) {
    return tree ? tree->MergeWithANode(target, node) : kErrBadArgument;
}

Status MergeChildNodes(FS_Tree* tree, FS_Node* target, FS_Node* from) {
    return tree ? tree->MergeChildren(target, from) : kErrBadArgument;
}
Status RemoveISOImportItems(FS_Tree* tree) {
    return tree ? tree->RemoveISOImportItems() : kNoErr;
}

bool HoldsISOImportItems(const FS_Node* folder) {
    if (folder == nullptr) return false;
    for (const auto& [title, child] : folder->GetChildren()) {
        if (child->IsISO9660ImportItem()) return true;
        if (child->IsFolder() && HoldsISOImportItems(child)) return true;
    }
    return false;
}
void MAC_SetUseResourceFork(FS_Tree* tree, bool use) {
    if (tree) tree->MAC_SetUseResourceFork(use);
}
bool MAC_UseResourceFork(FS_Tree* tree) {
    return tree && tree->MAC_UseResourceFork();
}
bool isRootNode(FS_Tree* tree, FS_Node* node) {
    return tree && tree->isRoot(node);
}
Status WalkWholeTree(FS_Tree* tree, FS_WalkProc proc, void* ctx, std::uint16_t* depth) {
    return tree ? tree->WalkAllTreeNodes(proc, ctx, depth) : kErrBadArgument;
}

FS_List* initList() {
    return new FS_List();
}
void termList(FS_List* list) {
    delete list;
}
std::uint32_t SizeOfList(FS_List* list) {
    return list ? list->SizeOfList() : 0;
}
Status InsertItemAt(FS_List* list, std::uint16_t index, FS_Node* node) {
    return list ? list->Insert(index, node) : kNoErr;
}
Status AppendItem(FS_List* list, FS_Node* node) {
    return list ? list->Append(node) : kNoErr;
}
std::int16_t IndexOfNodeInList(FS_List* list, FS_Node* node) {
    return list ? list->IndexOfNodeInList(node) : -1;
}
Status DeleteItemAt(FS_List* list, std::uint16_t index) {
    return list ? list->Delete(index) : kNoErr;
}
FS_Node* NodeAtIndex(FS_List* list, std::uint16_t index) {
    return list ? list->NodeAtIdx(index) : nullptr;
}
void MoveItemTo(FS_List* list, FS_Node* node, std::uint16_t dropIndex) {
    if (list) list->Move(node, dropIndex);
}
void ClearList(FS_List* list) {
    if (list) list->Clear();
}

}  // extern "C"

// The plain-function interface through which the layout windows reach nodes, trees and lists,
// which they hold as opaque references. Calls on one layout's content must not overlap: the
// caller serialises them with one lock per layout.
#pragma once

#include <cstdint>
#include <ctime>

#include "engine/content/FS_List.h"
#include "engine/content/FS_Tree.h"

extern "C" {

// ---- Nodes ----
// A new node, added to `parent` when one is given. The node is answered also when the parent does
// not take it (a child of that title exists: *status kFS_ErrTitleExists; a reference that does not
// resolve: kFS_ErrFileAccess); it is then the caller's, in no tree. status may be null.
FS_Node* initNode(const char* path, const char* title, FS_Node* parent, bool link,
                  tvx::Status* status = nullptr);
FS_Node* initNodeByFSRef(const tvx::files::FileRef* ref, const char* title, FS_Node* parent,
                         const tvx::files::CatalogInfo* info, tvx::Status* status = nullptr);
// Deletes a node that is in no tree or list (with the subtree below it); null is ignored.
void termNode(FS_Node* node);
tvx::Status AddChildNode(FS_Node* node, FS_Node* child);
tvx::Status RemoveChildNode(FS_Node* node, FS_Node* child, bool deleteIt);
tvx::Status RemoveChildrenNode(FS_Node* node);
FS_Node* GetChildNodeAtIndex(FS_Node* node, std::uint32_t index);
std::uint32_t GetNumberOfChildren(FS_Node* node);  // 0 for null
const char* GetTitleNode(FS_Node* node);           // null for null
tvx::Status SetTitleNode(FS_Node* node, const char* title, bool inParent);
const char* GetFullPathNameNode(FS_Node* node);
bool SetFullPathNameNode(FS_Node* node, const char* path);
FS_Node* GetParentNode(FS_Node* node);
tvx::Status SetParentNode(FS_Node* node, FS_Node* parent);
bool IsExpandedNode(FS_Node* node);
void SetIsExpandedNode(FS_Node* node, bool expanded);
bool IsFolderNode(FS_Node* node);    // 0 for null
bool IsShortcutNode(FS_Node* node);  // 0 for null
bool IsVisibleNode(FS_Node* node);   // 1 = invisible in the Finder
bool IsISO9660ImportItem(FS_Node* node);
void SetISO9660ImportItem(FS_Node* node, bool importItem);
std::uint32_t SubFoldersNode(FS_Node* node);
std::uint32_t SubFilesNode(FS_Node* node);
std::uint64_t dataSizeNode(FS_Node* node);            // rounded up to whole blocks, in bytes
void setDataSize(FS_Node* node, std::uint64_t size);  // size in blocks from 2048-byte blocks
std::uint64_t dataActualSizeNode(FS_Node* node);      // bytes
std::uint64_t rsrcSizeNode(FS_Node* node);
std::uint64_t rsrcActualSizeNode(FS_Node* node);
// The dates point into storage of the calling thread, valid until its next call; copy them at once.
std::tm* modifiedDate(FS_Node* node);
void SetModifiedDate(FS_Node* node, const std::tm* date);
std::tm* creationDate(FS_Node* node);
void SetCreationDate(FS_Node* node, const std::tm* date);
bool IsDescendant(FS_Node* node, FS_Node* other);  // 1 for a null node
bool IsValid(FS_Node* node);                       // 0 for null
void* UsrData(FS_Node* node);
void SetUserData(FS_Node* node, void* data, bool freeOld);
std::int16_t GetPauseLength(FS_Node* node);
void SetPauseLength(FS_Node* node, std::int16_t seconds);
tvx::Status GetChildrenInfoNode(FS_Node* node, std::uint32_t* folders, std::uint32_t* files,
                                std::uint64_t* data, std::uint64_t* rsrc, bool recursive);
tvx::Status WalkAllNodeChildren(FS_Node* node, FS_WalkProc proc, void* ctx, std::uint16_t* depth);
// Points into storage of the calling thread, valid until its next call; copy it at once.
const char* RelativePathToMe(FS_Node* node);

// ---- Trees ----
FS_Tree* initTree(FS_Node* root);
void termTree(FS_Tree* tree);  // deletes every node; null is ignored
FS_Node* GetRootTreeNode(FS_Tree* tree);
const char* GetTreeTitle(FS_Tree* tree);
tvx::Status SetTreetitle(FS_Tree* tree, const char* title);
tvx::Status AddTreeNode(FS_Tree* tree, FS_Node* node, FS_Node* parent);
tvx::Status RemoveTreeNode(FS_Tree* tree, FS_Node* node, bool deleteIt);
tvx::Status RemoveTreeNodes(FS_Tree* tree, const std::vector<FS_Node*>& nodes, bool deleteIt);  // RemoveNodes
FS_Node* TreeNodeAtIndex(FS_Tree* tree, FS_Node* node, std::int32_t index);
std::uint32_t NumNodeChildren(FS_Tree* tree, FS_Node* node);
tvx::Status MoveTreeNode(FS_Tree* tree, FS_Node* node, FS_Node* newParent);
tvx::Status TreeInfo(FS_Tree* tree, std::uint32_t* folders, std::uint32_t* files, std::uint64_t* data,
                     std::uint64_t* rsrc, bool recollect);
std::uint32_t NumNodes(FS_Tree* tree);  // folders + files of the kept totals
tvx::Status MergeWithANode(FS_Tree* tree, FS_Node* target, FS_Node* node);
tvx::Status MergeChildNodes(FS_Tree* tree, FS_Node* target, FS_Node* from);  // FS_Tree::MergeChildren
tvx::Status RemoveISOImportItems(FS_Tree* tree);
// True when an item below `folder` came from an earlier session of a disc.
bool HoldsISOImportItems(const FS_Node* folder);
void MAC_SetUseResourceFork(FS_Tree* tree, bool use);
bool MAC_UseResourceFork(FS_Tree* tree);
bool isRootNode(FS_Tree* tree, FS_Node* node);
tvx::Status WalkWholeTree(FS_Tree* tree, FS_WalkProc proc, void* ctx, std::uint16_t* depth);

// ---- Track lists ----
FS_List* initList();
void termList(FS_List* list);  // deletes the list and its nodes; null is ignored
std::uint32_t SizeOfList(FS_List* list);
tvx::Status InsertItemAt(FS_List* list, std::uint16_t index, FS_Node* node);
tvx::Status AppendItem(FS_List* list, FS_Node* node);
std::int16_t IndexOfNodeInList(FS_List* list, FS_Node* node);
tvx::Status DeleteItemAt(FS_List* list, std::uint16_t index);
FS_Node* NodeAtIndex(FS_List* list, std::uint16_t index);  // null for a null list
void MoveItemTo(FS_List* list, FS_Node* node, std::uint16_t dropIndex);
void ClearList(FS_List* list);

}  // extern "C"

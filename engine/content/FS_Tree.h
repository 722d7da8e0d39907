// The content of a data layout: a root folder whose title is the volume name, the block size in
// which folder totals are rounded, and whether resource forks go to disc. Keeps every folder's
// totals as nodes come and go, and lays out the forks of all files for the image builders.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/FS_Node.h"

// The blocks of one file's forks in the data area of an image.
struct FS_FileLoc {
    FS_Node* node = nullptr;
    std::uint32_t dataStart = 0;  // first block of the data fork, from the start of the data area
    std::uint32_t dataBlocks = 0;
    std::uint32_t rsrcStart = 0;  // 0 when the resource fork has no blocks
    std::uint32_t rsrcBlocks = 0;
};

// Where every file fork of a tree goes, in walk order (pre-order, children by title; within a
// file the resource fork before the data fork). Filled only by FS_Tree::GenerateFileLocTable.
class FS_FileLocTable {
  public:
    std::uint32_t blockSize = 0;
    std::uint32_t nextBlock = 0;  // first block not yet given out: the blocks used
    std::uint32_t useRsrc = 0;    // whether resource forks get blocks
    std::deque<FS_FileLoc> locations;
    std::unordered_map<const FS_Node*, std::uint32_t> index;  // position of each file's entry in locations

    // The entry of a file, or null when the table does not hold it.
    const FS_FileLoc* Find(const FS_Node* node) const;
    void Clear();
};

// A title a folder walk had to change: the item's source, the title it came with, the one it got,
// and the sibling's title that differs from it only in letter case.
struct FS_TitleChange {
    std::string path;
    std::string from;
    std::string to;
    std::string sibling;
};

// Titles of one folder's listing, compared as the tree compares titles.
using FS_TitleSet = std::set<std::string, CharCompare>;

// Puts a folder's listing (in name order, as listFolderEntries gives it) in the order its items'
// titles take among a folder's children, so that adding them in turn places each at the end of
// the folder's sorted children rather than in the middle ("B" before "a" by name, after it by
// title). Names alike but for letter case keep their order, so which of them keeps its own title
// does not change. Answers the listing's titles (for AddFromWalk).
FS_TitleSet FS_PutInTitleOrder(std::vector<tvx::files::FolderEntry>* entries);

class FS_Tree {
  public:
    // With a root, it becomes the root (detached from any parent); without, a new "Untitled" folder.
    explicit FS_Tree(FS_Node* root = nullptr);
    virtual ~FS_Tree();  // deletes every node
    FS_Tree(const FS_Tree&) = delete;
    FS_Tree& operator=(const FS_Tree&) = delete;

    // Adds node under parent (the root when null) and adds its totals to every ancestor.
    // 0, kErrBadArgument, kFS_ErrNoRoot, kFS_ErrTitleExists.
    virtual tvx::Status Add(FS_Node* node, FS_Node* parent);
    // Adds an item met while walking a folder. A title the folder already holds in another letter
    // case ("Makefile" and "makefile", alike under the tree's order) takes the first "~k" counter
    // ("makefile~1") that neither the folder nor `listed` (the titles of the whole listing, when
    // given, so a later item keeps its own title) holds, reported in *change when given, so a walk
    // never fails over a name. The item keeps its own title for the formats that keep letter case
    // (CaseKeptTitle). As Add otherwise.
    tvx::Status AddFromWalk(FS_Node* node, FS_Node* parent, FS_TitleChange* change,
                            const FS_TitleSet* listed = nullptr);
    // Takes node out (its totals leave every ancestor); with deleteIt deletes its subtree. The
    // root is replaced by a new "Untitled" one (deleted with deleteIt, else left to the caller).
    // 0, kErrBadArgument, kFS_ErrNotInTree, kFS_ErrNoRoot.
    virtual tvx::Status Remove(FS_Node* node, bool deleteIt);
    // Remove of many nodes: the totals as Remove of each leaves them, but each parent's sorted array
    // is gone over once, not once a node. One below another given goes with that one; the root
    // and a node not listed in the tree are left alone (kFS_ErrNotInTree, after the others are out).
    tvx::Status RemoveNodes(const std::vector<FS_Node*>& nodes, bool deleteIt);
    // 0, kErrBadArgument, kFS_ErrTitleExists (left where it was), kFS_ErrNoRoot, kFS_ErrNoParent,
    // kFS_ErrBadMove.
    virtual tvx::Status Move(FS_Node* node, FS_Node* newParent);
    virtual FS_Node* TreeNodeAtIndex(FS_Node* node, std::int32_t index);  // node null: the root
    virtual std::uint32_t NumNodeChildren(FS_Node* node);
    // Removes the items of an imported session that the user left as they were. 0.
    virtual tvx::Status RemoveISOImportItems();
    // The root's totals (sizes rounded per file to whole blocks); recollect recomputes them first.
    virtual tvx::Status TreeInfo(std::uint32_t* folders, std::uint32_t* files, std::uint64_t* dataBytes,
                                 std::uint64_t* rsrcBytes, bool recollect);
    // Pre-order walk below the root (the root itself is not visited).
    virtual tvx::Status WalkAllTreeNodes(FS_WalkProc proc, void* ctx, std::uint16_t* depth);
    // Fills an empty table. 0, kErrBadArgument (null table or block size 0), kFS_ErrNoRoot.
    virtual tvx::Status GenerateFileLocTable(std::uint32_t blockSize, FS_FileLocTable* table, bool useRsrc);
    // Merges node (an imported item) into target. Folders meeting folders of the same title merge
    // their contents; anything else meeting an existing title answers kFS_ErrTitleExists and stays with node.
    // Merged items leave node's map. Totals are not updated (TreeInfo with recollect does).
    virtual tvx::Status MergeWithANode(FS_Node* target, FS_Node* node);
    // Merges every child of `from` into target as MergeWithANode does each, in title order; what
    // does not merge stays with `from`. The children are taken out together and those left are put
    // back, so a large folder's children do not each move the rest of its sorted array up as they
    // leave. kErrBadArgument without target or from.
    tvx::Status MergeChildren(FS_Node* target, FS_Node* from);
    // Adds the deltas to the totals of every ancestor of node (not node itself); never below 0.
    virtual void updateSizeOfAllParent(FS_Node* node, std::int64_t dData, std::int64_t dRsrc,
                                       std::int32_t dFolders, std::int32_t dFiles);

    FS_Node* GetRootNode() const { return root_; }
    bool isRoot(const FS_Node* node) const { return node != nullptr && node == root_; }
    const char* GetTreeTitle() const { return root_ ? root_->GetTitle() : nullptr; }
    tvx::Status SetTreeTitle(const char* title);  // 0, -1001, -1274
    bool MAC_UseResourceFork() const { return useRsrc_; }
    void MAC_SetUseResourceFork(bool use) { useRsrc_ = use; }
    std::uint32_t GetBlockSize() const { return blockSize_; }
    tvx::Status SetBlockSize(std::uint32_t blockSize);  // recomputes the totals; 0, -1001, -1274

  private:
    // RemoveISOImportItems below one folder, its subfolders first.
    static void removeImportsBelow(FS_Node* folder);

    FS_Node* root_ = nullptr;
    bool useRsrc_ = true;
    std::uint32_t blockSize_ = 4096;
};

// The tree's walk procedures.
// Context: FS_NodeInfoCount. Folders add to folders; files to files and the byte counts.
struct FS_NodeInfoCount {
    std::uint32_t files = 0;
    std::uint32_t folders = 0;
    std::uint64_t dataBytes = 0;
    std::uint64_t rsrcBytes = 0;
};
void nodeInfoProc(FS_Node* node, bool* stop, void* ctx, std::uint16_t depth);
// Context: FS_FileLocTable. Gives blocks to one file.
void buildFileLocProc(FS_Node* node, bool* stop, void* ctx, std::uint16_t depth);

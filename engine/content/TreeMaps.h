// The "FSTree Map" and "FSList Map" blobs of layout documents: one "TMND" record per node.
//
// Record (big-endian): "TMND", version 1 (u16), record length (u16, 59 + title + path), title
// length (u16), path length (u16), folder flag (u16), expanded flag (u16), parent index (u32;
// tree: the parent's record, the root 0; list: 0; 0xFFFFFFFF: a record that yields no node),
// 39 zero bytes, then the title and the path, no terminating zeros. Records follow each other
// without padding; a tree is stored in pre-order, root first.
//
// Only the structure is stored; sizes, dates, type, creator and flags are read from the source
// files again. Blobs come from users' documents: the readers check every length and index and
// stop at the first record they cannot use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/content/FS_List.h"
#include "engine/content/FS_Tree.h"

inline constexpr std::size_t kTNC_HeaderSize = 59;
inline constexpr std::uint32_t kTNC_NoNode = 0xFFFFFFFFu;

// Fills one record at `record` (room for 59 + title + path bytes). False for null arguments or a
// record that would be longer than 65535 bytes.
bool nodeToRec(FS_Node* node, void* record, std::uint32_t parentIndex);
// Reads the record at *cursor, of which `avail` bytes lie inside the blob; null when the record
// is unusable (then the cursor stays). Otherwise the cursor moves past it, *parentIndex receives
// the stored parent index, and the answer is the new node, or null for a parent index 0xFFFFFFFF
// (*consumed, when given, tells whether the record was read at all).
FS_Node* recToNode(const std::uint8_t** cursor, std::size_t avail, std::uint32_t* parentIndex,
                   bool* consumed = nullptr);

// 0 with a malloc'd blob; kErrBadArgument, kErrNoMemory, kTNC_ErrMapIncomplete (a record too long, or memory
// while growing).
tvx::Status TNC_FSTreeToTreeMap(FS_Tree* tree, void** outBuf, std::uint32_t* outLen);
// 0 with a new tree; kErrBadArgument for a null buffer, a length of 0 or a null output.
tvx::Status TNC_TreeMapToFSTree(const void* buf, std::uint32_t len, FS_Tree** outTree);
// The same tree without looking at the sources: every node with a source path keeps it unchecked
// (standing as one whose source is gone, sizes 0) and is listed in *unchecked, in record order, for
// an FS_SourceCheck to fill in. kErrBadArgument also for a null list.
tvx::Status TNC_TreeMapToUncheckedFSTree(const void* buf, std::uint32_t len, FS_Tree** outTree,
                                         std::vector<FS_Node*>* unchecked);
// A tree map read in pieces as they come (a map decoded from a document piece by piece is never
// held whole): the same reading as TNC_TreeMapToUncheckedFSTree, record by record, a record cut
// between two pieces kept until the rest of it comes.
class TNC_TreeMapReader {
  public:
    TNC_TreeMapReader() = default;
    ~TNC_TreeMapReader();  // deletes a tree not given out
    TNC_TreeMapReader(const TNC_TreeMapReader&) = delete;
    TNC_TreeMapReader& operator=(const TNC_TreeMapReader&) = delete;

    void Feed(const std::uint8_t* bytes, std::size_t length);
    // After the last piece: as TNC_TreeMapToUncheckedFSTree (kErrBadArgument when nothing was fed
    // or an output is null). Once only.
    tvx::Status Finish(FS_Tree** outTree, std::vector<FS_Node*>* unchecked);
    // The items Finish renamed because their stored title was "." or ".." (UnreservedTitle, with a
    // counter beside a sibling of that title): each one's place below the root, its stored title and
    // its new one. Each is also logged.
    const std::vector<FS_TitleChange>& Renamed() const { return renamed_; }

  private:
    // Reads the record at *cursor; false when the reading stops (or needs more: *cursor stays).
    bool readOne(const std::uint8_t** cursor, std::size_t avail);

    std::vector<FS_Node*> nodes_;  // per record: the joined node, or null
    std::vector<std::uint16_t> depth_;
    std::vector<FS_Node*> unchecked_;
    std::vector<FS_Node*> reserved_;  // joined nodes titled "." or "..", renamed once all are in
    std::vector<FS_TitleChange> renamed_;
    std::vector<std::uint8_t> partial_;  // the start of a record cut between pieces
    FS_Node* root_ = nullptr;
    bool fed_ = false;
    bool stopped_ = false;
};

// Outputs first null and 0; an empty list answers 0 with nothing allocated. kErrBadArgument, kErrNoMemory,
// kTNC_ErrMapIncomplete.
tvx::Status TNC_FSListToListMap(FS_List* list, void** outBuf, std::uint32_t* outLen);
// 0 with a new list; kErrBadArgument for a null buffer, a length of 0 or a null output.
tvx::Status TNC_ListMapToFSList(const void* buf, std::uint32_t len, FS_List** outList);

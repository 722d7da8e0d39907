#include "engine/content/TreeMaps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/SourceCheck.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Log.h"
#include "platform/text/Text.h"

using namespace tvx;

namespace {

constexpr std::uint32_t kFirstRecordRoom = 84;  // per node, for the first guess of a tree map
constexpr std::uint32_t kListRecordRoom = 132;  // per node, for a list map
constexpr std::uint32_t kGrowBy = 131072;
// Deeper trees are refused when a map is read: every walk of a tree recurses once per level.
constexpr std::uint32_t kMaxDepth = 1024;
// A map holds at most this many records that are read (a guard against crafted documents).
constexpr std::size_t kMaxTreeRecords = 4'000'000;
constexpr std::size_t kMaxListRecords = 65535;  // list positions are 16-bit

std::uint32_t recordLength(FS_Node* node) {
    return std::uint32_t(kTNC_HeaderSize + std::strlen(node->GetTitle()) +
                         std::strlen(node->GetFullPathName()));
}

// A growable malloc'd blob; the caller receives it with free as its release.
struct Blob {
    std::uint8_t* buf = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;

    bool reserveFor(std::uint32_t more) {
        if (std::uint64_t(used) + more > UINT32_MAX) return false;
        std::uint64_t cap = capacity;
        while (cap < std::uint64_t(used) + more) cap += kGrowBy;
        if (cap > UINT32_MAX) return false;
        if (cap != capacity) {
            auto* grown = static_cast<std::uint8_t*>(std::realloc(buf, std::size_t(cap)));
            if (!grown) return false;
            buf = grown;
            capacity = std::uint32_t(cap);
        }
        return true;
    }
};

// State of the tree writer's walk.
struct myWalkPack {
    std::map<FS_Node*, std::uint32_t> indexOf;
    std::uint32_t nextIndex = 1;
    Blob blob;
    bool failed = false;
};

bool appendRecord(Blob* blob, FS_Node* node, std::uint32_t parentIndex) {
    const std::uint32_t len = recordLength(node);
    if (len > 0xFFFF) return false;  // its length field could not say so: refused, not written unreadable
    if (!blob->reserveFor(len)) return false;
    if (!nodeToRec(node, blob->buf + blob->used, parentIndex)) return false;
    blob->used += len;
    return true;
}

void walkTreeAndBuildMap(FS_Node* node, bool* stop, void* ctx, std::uint16_t) {
    auto* pack = static_cast<myWalkPack*>(ctx);
    if (!node || !pack) return;
    auto it = pack->indexOf.find(node->GetParent());
    const std::uint32_t parentIndex = it == pack->indexOf.end() ? 0 : it->second;
    if (!appendRecord(&pack->blob, node, parentIndex)) {
        pack->failed = true;
        *stop = true;
        return;
    }
    pack->indexOf[node] = pack->nextIndex++;
}

}  // namespace

bool nodeToRec(FS_Node* node, void* record, std::uint32_t parentIndex) {
    if (!node || !record) return false;
    const char* title = node->GetTitle();
    const char* path = node->GetFullPathName();
    const std::size_t tlen = std::strlen(title);
    const std::size_t plen = std::strlen(path);
    if (kTNC_HeaderSize + tlen + plen > 0xFFFF) return false;
    auto* r = static_cast<std::uint8_t*>(record);
    std::memset(r, 0, kTNC_HeaderSize);
    std::memcpy(r, "TMND", 4);
    putBE16(r + 4, 1);
    putBE16(r + 6, std::uint16_t(kTNC_HeaderSize + tlen + plen));
    putBE16(r + 8, std::uint16_t(tlen));
    putBE16(r + 10, std::uint16_t(plen));
    putBE16(r + 12, node->IsFolder() ? 1 : 0);
    putBE16(r + 14, node->IsExpanded() ? 1 : 0);
    putBE32(r + 16, parentIndex);
    std::memcpy(r + kTNC_HeaderSize, title, tlen);
    std::memcpy(r + kTNC_HeaderSize + tlen, path, plen);
    return true;
}

namespace {

// As recToNode; without `check` a source path is kept unchecked (FS_Node::SetUncheckedPath) and
// *unchecked tells whether there is one to check.
FS_Node* readRecord(const std::uint8_t** cursor, std::size_t avail, std::uint32_t* parentIndex,
                    bool* consumed, bool check, bool* unchecked) {
    if (unchecked) *unchecked = false;
    if (consumed) *consumed = false;
    if (!cursor || !*cursor || !parentIndex || avail < kTNC_HeaderSize) return nullptr;
    const std::uint8_t* r = *cursor;
    if (std::memcmp(r, "TMND", 4) != 0) return nullptr;
    const std::size_t recLen = getBE16(r + 6);
    const std::size_t tlen = getBE16(r + 8);
    const std::size_t plen = getBE16(r + 10);
    // The record must hold its header, title and path, and lie inside the blob.
    if (recLen < kTNC_HeaderSize + tlen + plen || recLen > avail) return nullptr;
    *cursor = r + recLen;
    if (consumed) *consumed = true;
    const std::uint16_t folderFlag = getBE16(r + 12);
    const std::uint16_t expandedFlag = getBE16(r + 14);
    *parentIndex = getBE32(r + 16);
    if (*parentIndex == kTNC_NoNode) return nullptr;

    const auto* text = reinterpret_cast<const char*>(r + kTNC_HeaderSize);
    std::string_view title(text, tlen);
    title = title.substr(0, title.find('\0'));  // a title ends at its first NUL, as it always has
    const std::string_view path(text + tlen, plen);
    // "-" means "no source". Any other text that is not an absolute path is kept as it stands
    // (nothing is lost on saving again) but never resolved: the file layer takes no relative
    // path, so nothing is looked up against the working directory.
    FS_StoredItem item;
    item.title = title;
    item.path = path;
    item.hasSource = plen != 0 && path != "-" && path.find('\0') == std::string_view::npos;
    // A record with neither the folder flag nor a path has always read as a folder.
    item.folder = (folderFlag & 1) != 0 || plen == 0;
    item.expanded = (folderFlag & 1) != 0 && (expandedFlag & 1) != 0;
    auto* node = new FS_Node(item);
    if (item.hasSource && check) {
        node->SetFullPathName(std::string(path).c_str());
        // After the path, which resets the node: the item keeps the kind and state it was saved in.
        node->SetFolder(item.folder);
        node->SetExpanded(item.expanded);
    } else if (item.hasSource && unchecked) {
        *unchecked = true;
    }
    return node;
}

}  // namespace

FS_Node* recToNode(const std::uint8_t** cursor, std::size_t avail, std::uint32_t* parentIndex,
                   bool* consumed) {
    return readRecord(cursor, avail, parentIndex, consumed, true, nullptr);
}

namespace {

// The record keeps only the title, so the own name of an item a walk gave a counter title beside
// a case twin (FS_Tree::AddFromWalk) is found again: its title is its source's name with "~k",
// and a sibling still holds that name in another letter case.
void restoreCaseKeptTitle(FS_Node* node) {
    const std::string_view title = node->GetTitle();
    if (title.find('~') == std::string_view::npos) return;  // no counter: the common case, made quick
    const std::string_view path = node->GetFullPathName();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || node->GetParent() == nullptr) return;
    const std::string own = text::titleFromFileName(path.substr(slash + 1));
    if (own.empty() || title == own) return;
    const std::size_t dot = text::shortExtensionStart(own);
    const std::string_view head = std::string_view(own).substr(0, dot);
    const std::string_view tail =
        dot == std::string::npos ? std::string_view() : std::string_view(own).substr(dot);
    if (title.size() < head.size() + tail.size() + 2 || title.substr(0, head.size()) != head ||
        title.substr(title.size() - tail.size()) != tail)
        return;
    const std::string_view counter = title.substr(head.size(), title.size() - head.size() - tail.size());
    if (counter[0] != '~' || counter[1] == '0' ||
        counter.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
        return;
    const FS_Node* twin = node->GetParent()->FindChild(own.c_str());
    if (twin != nullptr && twin != node) node->SetCaseKeptTitle(own);
}

}  // namespace

tvx::Status TNC_FSTreeToTreeMap(FS_Tree* tree, void** outBuf, std::uint32_t* outLen) {
    if (!tree || !outBuf || !outLen) return kErrBadArgument;
    FS_Node* root = tree->GetRootNode();
    if (!root) return kErrBadArgument;
    std::uint32_t folders = 0, files = 0;
    tree->TreeInfo(&folders, &files, nullptr, nullptr, false);
    myWalkPack pack;
    const std::uint64_t first = (std::uint64_t(folders) + files + 1) * kFirstRecordRoom;
    pack.blob.capacity = std::uint32_t(std::min<std::uint64_t>(first, UINT32_MAX));
    pack.blob.buf = static_cast<std::uint8_t*>(std::malloc(pack.blob.capacity));
    if (!pack.blob.buf) return kErrNoMemory;
    pack.indexOf[root] = 0;
    bool ok = appendRecord(&pack.blob, root, 0);
    if (ok) {
        tree->WalkAllTreeNodes(walkTreeAndBuildMap, &pack, nullptr);
        ok = !pack.failed;
    }
    if (!ok) {
        std::free(pack.blob.buf);
        return kTNC_ErrMapIncomplete;
    }
    *outBuf = pack.blob.buf;
    *outLen = pack.blob.used;
    return kNoErr;
}

tvx::Status TNC_TreeMapToFSTree(const void* buf, std::uint32_t len, FS_Tree** outTree) {
    if (!buf || len == 0 || !outTree) return kErrBadArgument;
    std::vector<FS_Node*> unchecked;
    const tvx::Status status = TNC_TreeMapToUncheckedFSTree(buf, len, outTree, &unchecked);
    if (status != kNoErr) return status;
    FS_SourceCheck check(*outTree, std::move(unchecked));
    check.Run();
    check.Apply();
    return kNoErr;
}

tvx::Status TNC_TreeMapToUncheckedFSTree(const void* buf, std::uint32_t len, FS_Tree** outTree,
                                         std::vector<FS_Node*>* unchecked) {
    if (!buf || len == 0 || !outTree || !unchecked) return kErrBadArgument;
    TNC_TreeMapReader reader;
    reader.Feed(static_cast<const std::uint8_t*>(buf), len);
    return reader.Finish(outTree, unchecked);
}

TNC_TreeMapReader::~TNC_TreeMapReader() {
    delete root_;  // with every node joined to it; the others went at once
}

void TNC_TreeMapReader::Feed(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length == 0) return;
    fed_ = true;
    if (stopped_) return;
    if (!partial_.empty()) {
        // Completes the cut record first: its header says how long it is.
        const std::size_t want = partial_.size() < kTNC_HeaderSize
                                     ? kTNC_HeaderSize
                                     : std::max<std::size_t>(getBE16(partial_.data() + 6), kTNC_HeaderSize);
        const std::size_t take = std::min(want - std::min(want, partial_.size()), length);
        partial_.insert(partial_.end(), bytes, bytes + take);
        bytes += take;
        length -= take;
        if (partial_.size() < want) return;
        if (want == kTNC_HeaderSize && getBE16(partial_.data() + 6) > kTNC_HeaderSize) {
            // The header is whole now; the rest of the record may follow.
            Feed(bytes, length);
            return;
        }
        const std::uint8_t* cursor = partial_.data();
        const bool going = readOne(&cursor, partial_.size());
        std::vector<std::uint8_t>().swap(partial_);
        if (!going) {
            stopped_ = true;
            return;
        }
    }
    const std::uint8_t* cursor = bytes;
    const std::uint8_t* end = bytes + length;
    while (cursor < end) {
        const std::size_t avail = std::size_t(end - cursor);
        // A record that may run on into the next piece waits for it; garbage stops the reading.
        const bool whole = avail >= kTNC_HeaderSize && getBE16(cursor + 6) <= avail;
        if (!whole && (avail < 4 || std::memcmp(cursor, "TMND", 4) == 0)) {
            partial_.assign(cursor, end);
            return;
        }
        if (!readOne(&cursor, avail)) {
            stopped_ = true;
            return;
        }
    }
}

bool TNC_TreeMapReader::readOne(const std::uint8_t** cursor, std::size_t avail) {
    if (nodes_.size() >= kMaxTreeRecords) return false;
    std::uint32_t p = 0;
    bool consumed = false, source = false;
    FS_Node* node = readRecord(cursor, avail, &p, &consumed, false, &source);
    if (!node) return false;  // garbage, a record running past the end, or a record that yields no node
    // A record joins only a folder that came before it and is in the tree itself (a writer stores
    // parents first): no cycle, no node under a file, and nothing left over that owns nodes of the
    // tree. A record that cannot join goes at once; its index stays, null.
    const std::size_t i = nodes_.size();
    if (i == 0) {
        root_ = node;
        root_->SetFolder(true);
    } else if (p >= i || !nodes_[p] || !nodes_[p]->IsFolder() || depth_[p] + 1u > kMaxDepth ||
               nodes_[p]->AddChild(node) != kNoErr) {  // the last: a sibling of the same title
        delete node;
        node = nullptr;
    }
    nodes_.push_back(node);
    depth_.push_back(i == 0 || !node ? 0 : std::uint16_t(depth_[p] + 1));
    if (node && IsReservedTitle(node->GetTitle())) reserved_.push_back(node);
    if (node && source) unchecked_.push_back(node);
    return true;
}

tvx::Status TNC_TreeMapReader::Finish(FS_Tree** outTree, std::vector<FS_Node*>* unchecked) {
    if (!fed_ || !outTree || !unchecked) return kErrBadArgument;
    // A record cut off by the end of the map is no record.
    std::vector<std::uint8_t>().swap(partial_);
    std::vector<std::uint16_t>().swap(depth_);
    FS_Node* root = root_ ? root_ : new FS_Node(nullptr, "Untitled", nullptr, false);
    root_ = nullptr;
    auto* tree = new FS_Tree(root);
    root->CollectAndSetFolderSize(tree->GetBlockSize());
    // Once every sibling is in place.
    for (std::size_t i = 1; i < nodes_.size(); ++i)
        if (nodes_[i]) restoreCaseKeptTitle(nodes_[i]);
    // No item keeps the name of a folder itself or of its parent: it takes a name of its own, as a
    // name a format cannot hold takes one on the disc, and the change is told.
    renamed_.clear();
    for (FS_Node* node : reserved_) {
        const std::string from = node->GetTitle();
        const std::string place = node->RelativePathToMe();
        const std::string to = FS_RenameReserved(node);
        if (to.empty()) continue;
        const std::string shown = place.empty() ? "the disc's name \"" + from + "\"" : "\"" + place + "\"";
        logf(LogLevel::Warn,
             "layout: %s becomes \"%s\": \".\" and \"..\" name a folder itself and the folder above it",
             shown.c_str(), to.c_str());
        renamed_.push_back({place, from, to, std::string()});
    }
    std::vector<FS_Node*>().swap(reserved_);
    std::vector<FS_Node*>().swap(nodes_);
    *unchecked = std::move(unchecked_);
    unchecked_.clear();
    fed_ = false;
    *outTree = tree;
    return kNoErr;
}

tvx::Status TNC_FSListToListMap(FS_List* list, void** outBuf, std::uint32_t* outLen) {
    if (outBuf) *outBuf = nullptr;
    if (outLen) *outLen = 0;
    if (!list || !outBuf || !outLen) return kErrBadArgument;
    const std::uint32_t size = list->SizeOfList();
    if (size == 0) return kNoErr;
    Blob blob;
    blob.capacity = size * kListRecordRoom;
    blob.buf = static_cast<std::uint8_t*>(std::malloc(blob.capacity));
    if (!blob.buf) return kErrNoMemory;
    for (std::uint32_t i = 0; i < size; ++i) {
        FS_Node* node = list->NodeAtIdx(std::uint16_t(i));
        if (!node) continue;
        const std::uint32_t len = recordLength(node);
        if (len > 0xFFFF) {
            std::free(blob.buf);
            return kTNC_ErrMapIncomplete;
        }
        if (!blob.reserveFor(len)) {
            std::free(blob.buf);
            return kErrNoMemory;
        }
        nodeToRec(node, blob.buf + blob.used, 0);
        blob.used += len;
    }
    *outBuf = blob.buf;
    *outLen = blob.used;
    return kNoErr;
}

tvx::Status TNC_ListMapToFSList(const void* buf, std::uint32_t len, FS_List** outList) {
    if (!buf || len == 0 || !outList) return kErrBadArgument;
    auto* list = new FS_List();
    const auto* cursor = static_cast<const std::uint8_t*>(buf);
    const std::uint8_t* end = cursor + len;
    while (cursor < end && list->SizeOfList() < kMaxListRecords) {
        std::uint32_t parent = 0;
        bool consumed = false;
        FS_Node* node = recToNode(&cursor, std::size_t(end - cursor), &parent, &consumed);
        if (!consumed) break;          // garbage or a record running past the end
        if (node) list->Append(node);  // a record with parent 0xFFFFFFFF yields nothing; go on
    }
    *outList = list;
    return kNoErr;
}

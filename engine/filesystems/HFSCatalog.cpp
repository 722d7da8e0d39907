// The catalog B-tree of the HFS builder: records of every item, unique HFS names, leaf packing,
// node counts and the assembly of the catalog file.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/filesystems/DPM_FS_HFS.h"
#include "engine/filesystems/HFSNames.h"
#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"

using tvx::getBE16;
using tvx::getBE32;
using tvx::putBE16;
using tvx::putBE32;

namespace {

constexpr std::uint32_t kFolderRecordSize = 70;
constexpr std::uint32_t kFileRecordSize = 102;
constexpr std::uint32_t kThreadRecordSize = 46;
constexpr std::uint32_t kIndexFanOut = 11;
constexpr int kMaxCounter = 32767;

std::uint32_t local1904(std::int64_t unixSeconds) {
    return std::uint32_t(std::clamp<std::int64_t>(tvx::text::unixToLocal1904(unixSeconds), 0, 0xFFFFFFFFll));
}

std::uint16_t recordCount(const std::uint8_t* node) {
    return getBE16(node + 10);
}
std::uint16_t offsetEntry(const std::uint8_t* node, std::uint32_t i) {
    return getBE16(node + kHFSNodeSize - 2 - 2 * i);
}
void setOffsetEntry(std::uint8_t* node, std::uint32_t i, std::uint16_t v) {
    putBE16(node + kHFSNodeSize - 2 - 2 * i, v);
}

// Names of one folder in the HFS order.
struct RelLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return hfsnames::HFSRelString(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                                      reinterpret_cast<const std::uint8_t*>(b.data()), b.size()) < 0;
    }
};

std::size_t makeKey(std::uint8_t* key, std::uint32_t parentID, const std::string& name) {
    key[0] = std::uint8_t(6 + name.size());
    key[1] = 0;
    putBE32(key + 2, parentID);
    key[6] = std::uint8_t(name.size());
    std::memcpy(key + 7, name.data(), name.size());
    return 7 + name.size();
}

}  // namespace

int Key_Compare::compare(const std::uint8_t* a, const std::uint8_t* b) {
    const std::uint32_t pa = getBE32(a + 2), pb = getBE32(b + 2);
    if (pa != pb) return pa < pb ? -1 : 1;
    return hfsnames::HFSRelString(a + 7, a[6], b + 7, b[6]);
}

bool Key_Compare::operator()(const std::uint8_t* a, const std::uint8_t* b) const {
    return compare(a, b) < 0;
}

tvx::Status DPM_FS_HFS::AddLeafKey(const std::uint8_t* key, std::uint16_t keySize, const std::uint8_t* data,
                                   std::uint16_t dataSize, FS_Node* node) {
    if (key == nullptr || data == nullptr) return tvx::kErrBadArgument;
    try {
        const std::size_t at = fArena.size();
        fArena.insert(fArena.end(), key, key + keySize);
        fArena.insert(fArena.end(), data, data + dataSize);
        fRecords.push_back({std::uint32_t(at), std::uint8_t(keySize), std::uint8_t(dataSize), node});
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    return tvx::kNoErr;
}

// Gives every child of a folder its catalog name: titles that fit and are free keep their name
// (first come, in title order); the others take the first free candidate with a counter. "Free"
// is judged by the HFS order itself, so no two siblings ever share a key.
tvx::Status DPM_FS_HFS::AssignNames(FS_Node* folder) {
    fNamedFolders[folder] = true;
    std::set<std::string, RelLess> taken;
    std::vector<FS_Node*> pending;
    for (const auto& entry : folder->GetChildren()) {
        FS_Node* child = entry.second;
        std::string name = hfsnames::TitleToMacRoman(child->GetTitle());
        if (!name.empty() && name.size() <= kHFSMaxNameBytes && taken.insert(name).second)
            fNames[child] = std::move(name);
        else
            pending.push_back(child);
    }
    std::map<std::string, int> nextCounter;  // per cut title, so long runs of alike names stay linear
    for (FS_Node* child : pending) {
        const std::string title = child->GetTitle();
        int& k = nextCounter[hfsnames::NameCandidate(title, 0, kHFSMaxNameBytes)];
        bool placed = false;
        for (; k <= kMaxCounter && !placed; ++k) {
            const std::string candidate = hfsnames::NameCandidate(title, k, kHFSMaxNameBytes);
            if (candidate.empty()) continue;
            std::string name = hfsnames::TitleToMacRoman(candidate);
            if (name.empty() || name.size() > kHFSMaxNameBytes) continue;
            if (taken.insert(name).second) {
                fNames[child] = std::move(name);
                placed = true;
            }
        }
        if (!placed) {
            noteRefusal(folder, "no unique HFS name is left in this folder for \"" + title + "\"");
            return kDPM_ErrTooManyFiles;
        }
    }
    return tvx::kNoErr;
}

void hfsLeafKeyProc(FS_Node* node, bool* stop, void* ctx, std::uint16_t) {
    auto* b = static_cast<DPM_FS_HFS*>(ctx);
    auto fail = [&](tvx::Status st) {
        b->fWalkStatus = st;
        *stop = true;
    };
    DPM_FS_HFSBase::CatalogLeaf leaf;
    bool records = false;
    const tvx::Status begun = b->BeginCatalogLeaf(node, &leaf, &records);
    if (begun != tvx::kNoErr) return fail(begun);
    if (!records) return;
    const std::string& name = b->fNames[node];
    const std::uint32_t id = leaf.id;
    const bool hasSource = leaf.hasSource;
    const tvx::files::CatalogInfo& info = leaf.info;

    std::uint8_t key[kHFSCatalogKeyMax];
    std::uint8_t data[kFileRecordSize];
    std::memset(data, 0, sizeof data);
    const std::size_t keySize = makeKey(key, leaf.parentID, name);
    tvx::Status st;
    if (node->IsFolder()) {
        std::uint32_t valence = 0;
        for (const auto& e : node->GetChildren())
            if (b->CountsInFolder(e.second)) ++valence;
        data[0] = 1;
        // Only the lock bit: the system's directory bit means something else in these flags.
        putBE16(data + 2, hasSource ? (info.nodeFlags & tvx::files::kNodeIsLocked) : 0);
        putBE16(data + 4, std::uint16_t(std::min<std::uint32_t>(valence, 0xFFFF)));
        putBE32(data + 6, id);
        putBE32(data + 10, hasSource ? local1904(info.createDate) : b->fNowLocal);
        putBE32(data + 14, hasSource ? local1904(info.contentModDate) : b->fNowLocal);
        putBE32(data + 18, hasSource ? 0 : b->fNowLocal);  // no backup date is kept here
        if (hasSource) {
            std::memcpy(data + 22, info.finderInfo, 16);
            std::memcpy(data + 38, info.extFinderInfo, 16);
        }
        st = b->AddLeafKey(key, std::uint16_t(keySize), data, kFolderRecordSize, node);
    } else {
        data[0] = 2;
        data[2] =
            std::uint8_t((info.nodeFlags & tvx::files::kNodeIsLocked) | 0x02);  // its thread record exists
        std::memcpy(data + 4, info.finderInfo, 16);
        putBE32(data + 20, id);
        // Fork lengths are the ones the data area is streamed with; the extents and physical
        // lengths follow when the allocation block size is known.
        putBE32(data + 26, std::uint32_t(std::min<std::uint64_t>(node->dataSize(), 0xFFFFFFFFull)));
        const std::uint64_t rsrc = b->fTree->MAC_UseResourceFork() ? node->rsrcSize() : 0;
        putBE32(data + 36, std::uint32_t(std::min<std::uint64_t>(rsrc, 0xFFFFFFFFull)));
        putBE32(data + 44, local1904(info.createDate));
        putBE32(data + 48, local1904(info.contentModDate));
        std::memcpy(data + 56, info.extFinderInfo, 16);
        st = b->AddLeafKey(key, std::uint16_t(keySize), data, kFileRecordSize, node);
    }
    if (st != tvx::kNoErr) return fail(st);

    std::uint8_t thread[kThreadRecordSize];
    std::memset(thread, 0, sizeof thread);
    thread[0] = node->IsFolder() ? 3 : 4;
    putBE32(thread + 10, leaf.parentID);
    thread[14] = std::uint8_t(name.size());
    std::memcpy(thread + 15, name.data(), name.size());
    const std::size_t threadKeySize = makeKey(key, id, std::string());
    st = b->AddLeafKey(key, std::uint16_t(threadKeySize), thread, kThreadRecordSize, node);
    if (st != tvx::kNoErr) return fail(st);
}

tvx::Status DPM_FS_HFS::CollectLeafRecs() {
    fArena.clear();
    fRecords.clear();
    fNames.clear();
    ResetCatalogWalk();

    FS_Node* root = fTree->GetRootNode();
    std::string rootName = hfsnames::TitleToMacRoman(root->GetTitle());
    if (rootName.size() > 27) rootName.resize(27);
    fNames[root] = rootName;
    fIDs[root] = 2;

    std::uint8_t key[kHFSCatalogKeyMax];
    std::uint8_t data[kFolderRecordSize] = {};
    data[0] = 1;
    std::uint32_t valence = 0;
    for (const auto& e : root->GetChildren())
        if (CountsInFolder(e.second)) ++valence;
    putBE16(data + 4, std::uint16_t(std::min<std::uint32_t>(valence, 0xFFFF)));
    putBE32(data + 6, 2);
    putBE32(data + 10, fNowLocal);
    putBE32(data + 14, fNowLocal);
    tvx::Status st =
        AddLeafKey(key, std::uint16_t(makeKey(key, 1, rootName)), data, kFolderRecordSize, nullptr);
    if (st != tvx::kNoErr) return st;
    std::uint8_t thread[kThreadRecordSize] = {};
    thread[0] = 3;
    putBE32(thread + 10, 1);
    thread[14] = std::uint8_t(rootName.size());
    std::memcpy(thread + 15, rootName.data(), rootName.size());
    st = AddLeafKey(key, std::uint16_t(makeKey(key, 2, std::string())), thread, kThreadRecordSize, nullptr);
    if (st != tvx::kNoErr) return st;

    std::uint16_t depth = 0;
    root->WalkAllChildren(hfsLeafKeyProc, this, &depth, true);
    if (fWalkStatus != tvx::kNoErr) return fWalkStatus;

    std::stable_sort(fRecords.begin(), fRecords.end(), [this](const HFS_KeyData& a, const HFS_KeyData& b) {
        return Key_Compare::compare(keyOf(a), keyOf(b)) < 0;
    });
    // Two records under one key would hide one of them from every reader.
    for (std::size_t i = 1; i < fRecords.size(); ++i)
        if (Key_Equals(keyOf(fRecords[i - 1]))(keyOf(fRecords[i]))) return kDPM_ErrTooManyFiles;
    return tvx::kNoErr;
}

// ---- Nodes ----

tvx::Status DPM_FS_HFS::initNode(std::uint8_t* node) {
    if (node == nullptr) return tvx::kErrBadArgument;
    std::memset(node, 0, kHFSNodeSize);
    setOffsetEntry(node, 0, 14);
    return tvx::kNoErr;
}

tvx::Status DPM_FS_HFS::initHeaderNode(std::uint8_t* node) {
    if (node == nullptr) return tvx::kErrBadArgument;
    std::memset(node, 0, kHFSNodeSize);
    node[8] = 1;  // header node
    putBE16(node + 10, 3);
    setOffsetEntry(node, 0, 14);
    setOffsetEntry(node, 1, 120);
    setOffsetEntry(node, 2, 248);
    setOffsetEntry(node, 3, 504);
    return tvx::kNoErr;
}

std::uint16_t DPM_FS_HFS::NodeFreeSpace(const std::uint8_t* node) {
    if (node == nullptr) return 0;
    const std::uint16_t count = recordCount(node);
    const int free = 508 - int(offsetEntry(node, count)) - 2 * int(count);
    return std::uint16_t(free > 0 ? free : 0);
}

tvx::Status DPM_FS_HFS::AddIndexRecToNode(const std::uint8_t* key, std::uint16_t keySize,
                                          const std::uint8_t* data, std::uint16_t dataSize,
                                          std::uint8_t* node) {
    if (key == nullptr || data == nullptr || node == nullptr) return tvx::kErrBadArgument;
    const std::uint16_t count = recordCount(node);
    if (count >= kIndexFanOut || NodeFreeSpace(node) < keySize + dataSize) return kDPM_ErrNodeFull;
    const std::uint16_t at = offsetEntry(node, count);
    std::memcpy(node + at, key, keySize);
    std::memcpy(node + at + keySize, data, dataSize);
    putBE16(node + 10, std::uint16_t(count + 1));
    setOffsetEntry(node, count + 1, std::uint16_t(at + keySize + dataSize));
    return tvx::kNoErr;
}

tvx::Status DPM_FS_HFS::GetNodeFirstRecInfo(const std::uint8_t* node, std::uint32_t* parentID,
                                            std::uint8_t* name) {
    if (node == nullptr || parentID == nullptr || name == nullptr) return tvx::kErrBadArgument;
    const std::uint8_t* key = node + 14;
    *parentID = getBE32(key + 2);
    const std::uint8_t n = std::min<std::uint8_t>(key[6], kHFSMaxNameBytes);
    name[0] = n;
    std::memcpy(name + 1, key + 7, n);
    return tvx::kNoErr;
}

void DPM_FS_HFS::fillFileExtents(std::uint8_t* data, const FS_Node* node) const {
    const FS_FileLoc* loc = fFileLocTable.Find(node);
    const std::uint32_t a = fAllocBlockSize;
    const std::uint32_t dataLen = getBE32(data + 26), rsrcLen = getBE32(data + 36);
    putBE32(data + 30, std::uint32_t((std::uint64_t(dataLen) + a - 1) / a * a));
    putBE32(data + 40, std::uint32_t((std::uint64_t(rsrcLen) + a - 1) / a * a));
    if (loc == nullptr) return;
    const std::uint32_t first = fExtentsBlocks + fCatalogBlocks;
    if (loc->dataBlocks) {
        putBE16(data + 74, std::uint16_t(first + loc->dataStart));
        putBE16(data + 76, std::uint16_t(loc->dataBlocks));
    }
    if (loc->rsrcBlocks) {
        putBE16(data + 86, std::uint16_t(first + loc->rsrcStart));
        putBE16(data + 88, std::uint16_t(loc->rsrcBlocks));
    }
}

tvx::Status DPM_FS_HFS::AddAllLeafRecToNodes() {
    fLeafNodes.clear();
    fLeafRecords = 0;
    try {
        fLeafNodes.resize(kHFSNodeSize);
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    auto startNode = [&](std::uint8_t* node) {
        initNode(node);
        node[8] = 0xFF;  // leaf
        node[9] = 1;
    };
    startNode(fLeafNodes.data());
    for (const HFS_KeyData& r : fRecords) {
        const std::uint32_t size = r.keySize + (r.keySize & 1) + r.dataSize;
        std::uint8_t* node = fLeafNodes.data() + fLeafNodes.size() - kHFSNodeSize;
        if (NodeFreeSpace(node) < size) {
            try {
                fLeafNodes.resize(fLeafNodes.size() + kHFSNodeSize);
            } catch (const std::bad_alloc&) {
                return tvx::kErrNoMemory;
            }
            node = fLeafNodes.data() + fLeafNodes.size() - kHFSNodeSize;
            startNode(node);
        }
        const std::uint16_t count = recordCount(node);
        const std::uint16_t at = offsetEntry(node, count);
        const std::uint8_t* key = keyOf(r);
        std::memcpy(node + at, key, r.keySize);
        std::uint8_t* data = node + at + r.keySize + (r.keySize & 1);  // data starts on an even byte
        std::memcpy(data, key + r.keySize, r.dataSize);
        if (data[0] == 2 && r.node != nullptr) fillFileExtents(data, r.node);
        putBE16(node + 10, std::uint16_t(count + 1));
        setOffsetEntry(node, count + 1, std::uint16_t(at + size));
        ++fLeafRecords;
    }
    return tvx::kNoErr;
}

std::uint32_t DPM_FS_HFS::countLeafNodesByLeafRec() {
    std::uint32_t nodes = 1, offset = 14, count = 0;
    for (const HFS_KeyData& r : fRecords) {
        const std::uint32_t size = r.keySize + (r.keySize & 1) + r.dataSize;
        const int free = 508 - int(offset) - 2 * int(count);
        if (free < int(size)) {
            ++nodes;
            offset = 14;
            count = 0;
        }
        offset += size;
        ++count;
    }
    return nodes;
}

std::uint32_t DPM_FS_HFS::GetTotalCatalogNodes(std::uint32_t leafNodes) {
    std::uint64_t sum = leafNodes;
    std::uint32_t n = leafNodes;
    do {
        n = (n + kIndexFanOut - 1) / kIndexFanOut;
        sum += n;
    } while (n > 1);
    const std::uint32_t base = std::uint32_t(sum + 1);
    fMapNodes = mapNodesFor(base);
    return base + fMapNodes;
}

tvx::Status DPM_FS_HFS::buildCatalog(std::uint8_t* area, std::uint32_t bytes) {
    if (area == nullptr) return tvx::kErrBadArgument;
    const std::uint32_t total = bytes / kHFSNodeSize;
    const std::uint32_t leaves = std::uint32_t(fLeafNodes.size() / kHFSNodeSize);
    const std::uint32_t m = fMapNodes;
    if (fCatalogNodes > total) return kDPM_ErrNoBlockSize;
    std::memset(area, 0, bytes);
    auto node = [&](std::uint32_t i) { return area + std::size_t(i) * kHFSNodeSize; };

    for (std::uint32_t i = 0; i < leaves; ++i)
        std::memcpy(node(m + 1 + i), fLeafNodes.data() + std::size_t(i) * kHFSNodeSize, kHFSNodeSize);

    std::vector<std::uint32_t> children(leaves);
    for (std::uint32_t i = 0; i < leaves; ++i) children[i] = m + 1 + i;
    std::uint32_t next = m + leaves + 1;
    std::uint8_t height = 1;
    auto link = [&](const std::vector<std::uint32_t>& level) {
        for (std::size_t i = 0; i < level.size(); ++i) {
            putBE32(node(level[i]) + 0, i + 1 < level.size() ? level[i + 1] : 0);
            putBE32(node(level[i]) + 4, i > 0 ? level[i - 1] : 0);
        }
    };
    do {
        ++height;
        std::vector<std::uint32_t> level;
        for (std::size_t i = 0; i < children.size(); i += kIndexFanOut) {
            if (next >= total) return kDPM_ErrNodeFull;
            std::uint8_t* index = node(next);
            initNode(index);
            index[8] = 0;
            index[9] = height;
            for (std::size_t j = i; j < std::min(children.size(), i + kIndexFanOut); ++j) {
                std::uint8_t key[kHFSCatalogKeyMax] = {};
                std::uint32_t parentID = 0;
                std::uint8_t name[kHFSMaxNameBytes + 1];
                GetNodeFirstRecInfo(node(children[j]), &parentID, name);
                key[0] = kHFSCatalogKeyMax - 1;
                putBE32(key + 2, parentID);
                std::memcpy(key + 6, name, name[0] + 1u);
                std::uint8_t child[4];
                putBE32(child, children[j]);
                const tvx::Status st = AddIndexRecToNode(key, kHFSCatalogKeyMax, child, 4, index);
                if (st != tvx::kNoErr) return st;
            }
            level.push_back(next++);
        }
        link(children);
        children = std::move(level);
    } while (children.size() > 1);
    link(children);
    const std::uint32_t root = children[0];

    std::uint8_t* header = node(0);
    initHeaderNode(header);
    std::uint8_t* h = header + 14;
    putBE16(h + 0, height);
    putBE32(h + 2, root);
    putBE32(h + 6, fLeafRecords);
    putBE32(h + 10, m + 1);
    putBE32(h + 14, m + leaves);
    putBE16(h + 18, kHFSNodeSize);
    putBE16(h + 20, kHFSCatalogKeyMax - 1);
    putBE32(h + 22, total);
    putBE32(h + 26, total - fCatalogNodes);
    FillBitMap(header + 248, std::min<std::uint32_t>(fCatalogNodes, 2048), 256);
    if (m > 0) putBE32(header + 0, 1);
    for (std::uint32_t i = 1; i <= m; ++i) {
        std::uint8_t* map = node(i);
        initNode(map);
        map[8] = 2;
        map[9] = 0;  // map nodes extend the header's map record: height 0, as readers check
        putBE16(map + 10, 1);
        putBE32(map + 0, i < m ? i + 1 : 0);
        putBE32(map + 4, i - 1);
        setOffsetEntry(map, 1, std::uint16_t(14 + kHFSMapRecordBytes));
        const std::uint64_t first = 2048ull + std::uint64_t(kHFSMapNodeBits) * (i - 1);
        if (fCatalogNodes > first)
            FillBitMap(map + 14,
                       std::uint32_t(std::min<std::uint64_t>(fCatalogNodes - first, kHFSMapNodeBits)),
                       kHFSMapRecordBytes);
    }
    return tvx::kNoErr;
}

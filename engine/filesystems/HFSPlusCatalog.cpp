// The catalog B-tree of the HFS Plus builder: records of every item with decomposed, unique
// Unicode names, the file-location table, leaf packing, node counts and the catalog file.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "engine/filesystems/FastUnicodeCompare.h"
#include "engine/filesystems/HFSNames.h"
#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"

using tvx::getBE16;
using tvx::getBE32;
using tvx::putBE16;
using tvx::putBE32;
using tvx::putBE64;

namespace {

constexpr std::uint32_t kFolderRecordSize = 88;
constexpr std::uint32_t kFileRecordSize = 248;
constexpr std::uint32_t kIndexSpace = kHFSPlusNodeSize - 14 - 2;  // records and their offsets
constexpr std::uint32_t kHeaderMapBits = 3840 * 8;
// A map node's one record: the node less its descriptor and three offset entries, as readers
// expect it.
constexpr std::uint32_t kMapRecordBytes = kHFSPlusNodeSize - 14 - 6;
constexpr std::uint32_t kMapNodeBits = kMapRecordBytes * 8;
constexpr int kMaxCounter = 32767;

// HFS Plus keeps every catalog date in GMT (TN1150, "HFS Plus Dates"); only the volume header's
// creation date is local.
std::uint32_t gmt1904(std::int64_t unixSeconds) {
    return std::uint32_t(std::clamp<std::int64_t>(tvx::text::unixToUtc1904(unixSeconds), 0, 0xFFFFFFFFll));
}

std::uint16_t recordCount(const std::uint8_t* node) {
    return getBE16(node + 10);
}
std::uint16_t offsetEntry(const std::uint8_t* node, std::uint32_t i) {
    return getBE16(node + kHFSPlusNodeSize - 2 - 2 * i);
}
void setOffsetEntry(std::uint8_t* node, std::uint32_t i, std::uint16_t v) {
    putBE16(node + kHFSPlusNodeSize - 2 - 2 * i, v);
}

struct NameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return FastUnicodeCompare(reinterpret_cast<const std::uint16_t*>(a.data()), std::uint32_t(a.size()),
                                  reinterpret_cast<const std::uint16_t*>(b.data()),
                                  std::uint32_t(b.size())) < 0;
    }
};

// A name as the user reads it.
std::string utf8Of(const std::u16string& name) {
    std::string out;
    tvx::text::utf16ToUtf8(name, &out);
    return out;
}

// A title's name of at most 255 units: the title, or candidate k cut until its decomposed form fits.
std::u16string unicodeCandidate(const std::string& title, int k) {
    std::uint16_t chars = kHFSPlusMaxNameUnits;
    for (;;) {
        const std::string candidate = hfsnames::NameCandidate(title, k, chars);
        if (candidate.empty()) return {};
        std::u16string name = hfsnames::TitleToHFSPlus(candidate);
        if (name.size() <= kHFSPlusMaxNameUnits) return name;
        const std::size_t over = name.size() - kHFSPlusMaxNameUnits;
        if (over >= chars) return {};
        chars = std::uint16_t(chars - over);
    }
}

std::size_t makeKey(std::uint8_t* key, std::uint32_t parentID, const std::u16string& name) {
    putBE16(key, std::uint16_t(6 + 2 * name.size()));
    putBE32(key + 2, parentID);
    putBE16(key + 6, std::uint16_t(name.size()));
    tvx::text::putUtf16BE(name, key + 8);
    return 8 + 2 * name.size();
}

}  // namespace

int UnicodeKey_Compare::compare(std::uint32_t parentA, const char16_t* nameA, std::uint32_t lengthA,
                                std::uint32_t parentB, const char16_t* nameB, std::uint32_t lengthB) {
    if (parentA != parentB) return parentA < parentB ? -1 : 1;
    return FastUnicodeCompare(reinterpret_cast<const std::uint16_t*>(nameA), lengthA,
                              reinterpret_cast<const std::uint16_t*>(nameB), lengthB);
}

tvx::Status DPM_FS_HFSPlus::AddLeafKey(const std::uint8_t* key, const std::uint8_t* data,
                                       std::uint16_t dataSize) {
    if (key == nullptr || data == nullptr) return tvx::kErrBadArgument;
    const std::uint16_t keySize = std::uint16_t(2 + getBE16(key));
    const std::uint16_t nameLength = getBE16(key + 6);
    try {
        const std::size_t at = fArena.size();
        fArena.insert(fArena.end(), key, key + keySize);
        fArena.insert(fArena.end(), data, data + dataSize);
        const std::size_t nameAt = fNamePool.size();
        for (std::uint16_t i = 0; i < nameLength; ++i)
            fNamePool.push_back(char16_t(getBE16(key + 8 + 2 * i)));
        fRecords.push_back(
            {std::uint32_t(at), keySize, dataSize, getBE32(key + 2), std::uint32_t(nameAt), nameLength});
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    return tvx::kNoErr;
}

// Every child of a folder gets a name no sibling shares under FastUnicodeCompare: names that fit
// and are free first (in title order), then the others with a counter.
tvx::Status DPM_FS_HFSPlus::AssignNames(FS_Node* folder) {
    fNamedFolders[folder] = true;
    std::map<std::u16string, const FS_Node*, NameLess> taken;  // each name given, and whose
    // The folder's thread record has the empty name under the same parent ID: a name of
    // ignorable characters only would order as its equal.
    taken.emplace(std::u16string(), folder);
    std::vector<FS_Node*> pending;
    for (const auto& entry : folder->GetChildren()) {
        FS_Node* child = entry.second;
        std::u16string name = hfsnames::TitleToHFSPlus(child->GetTitle());
        if (!IsReservedTitle(child->GetTitle()) && !name.empty() && name.size() <= kHFSPlusMaxNameUnits &&
            taken.emplace(name, child).second)
            fNames[child] = std::move(name);
        else
            pending.push_back(child);
    }
    std::map<std::u16string, int> nextCounter;
    for (FS_Node* child : pending) {
        // "." and ".." are the names of a folder itself and of its parent on the systems that read
        // the disc: such an item is named as its title is outside the tree (UnreservedTitle).
        const bool reserved = IsReservedTitle(child->GetTitle());
        const std::string title = UnreservedTitle(child->GetTitle());
        const std::u16string own = hfsnames::TitleToHFSPlus(title);
        std::string why;
        if (reserved) {
            why = "\".\" and \"..\" name a folder itself and the folder above it";
        } else if (own.size() > kHFSPlusMaxNameUnits) {
            why = "HFS Plus names hold at most 255 characters";
        } else if (const auto twin = taken.find(own); twin != taken.end() && twin->second != folder) {
            why = std::string("HFS Plus takes it for its sibling \"") + twin->second->GetTitle() +
                  "\": HFS Plus names do not tell letter case apart, accented letters included";
        } else {
            why = "it has no HFS Plus name of its own";
        }
        int& k = nextCounter[unicodeCandidate(title, 0)];
        bool placed = false;
        for (; k <= kMaxCounter && !placed; ++k) {
            std::u16string name = unicodeCandidate(title, k);
            if (!name.empty() && taken.emplace(name, child).second) {
                noteRename(child, "HFS Plus", utf8Of(name), why);
                fNames[child] = std::move(name);
                placed = true;
            }
        }
        if (!placed) {
            noteRefusal(folder, "no unique HFS Plus name is left in this folder for \"" + title + "\"");
            return kDPM_ErrTooManyFiles;
        }
    }
    return tvx::kNoErr;
}

void hfsPlusLeafKeyProc(FS_Node* node, bool* stop, void* ctx, std::uint16_t) {
    auto* b = static_cast<DPM_FS_HFSPlus*>(ctx);
    auto fail = [&](tvx::Status st) {
        b->fWalkStatus = st;
        *stop = true;
    };
    DPM_FS_HFSPlus::CatalogLeaf leaf;  // named through the class whose friend this is
    bool records = false;
    const tvx::Status begun = b->BeginCatalogLeaf(node, &leaf, &records);
    if (begun != tvx::kNoErr) return fail(begun);
    if (!records) return;
    const std::u16string& name = b->fNames[node];
    const std::uint32_t id = leaf.id;
    const bool hasSource = leaf.hasSource;
    const tvx::files::CatalogInfo& info = leaf.info;

    std::vector<std::uint8_t> key(8 + 2 * kHFSPlusMaxNameUnits);
    std::uint8_t data[kFileRecordSize] = {};
    makeKey(key.data(), leaf.parentID, name);
    tvx::Status st;
    if (node->IsFolder()) {
        std::uint32_t valence = 0;
        for (const auto& e : node->GetChildren()) valence += b->CountsInFolder(e.second);
        putBE16(data + 0, 1);
        // Only the lock bit: other bits of the system's node flags mean other things here.
        putBE16(data + 2, hasSource ? (info.nodeFlags & tvx::files::kNodeIsLocked) : 0);
        putBE32(data + 4, valence);
        putBE32(data + 8, id);
        putBE32(data + 12, hasSource ? gmt1904(info.createDate) : b->fNowGMT);
        putBE32(data + 16, hasSource ? gmt1904(info.contentModDate) : b->fNowGMT);
        if (hasSource) {
            std::memcpy(data + 48, info.finderInfo, 16);
            std::memcpy(data + 64, info.extFinderInfo, 16);
        }
        putBE32(data + 80, b->fTextEncoding);
        st = b->AddLeafKey(key.data(), data, kFolderRecordSize);
        ++b->fFolders;
    } else {
        FS_FileLocTable& table = b->fFileLocTable;
        const std::uint64_t dataLen = node->dataSize();
        const std::uint64_t rsrcLen = table.useRsrc ? node->rsrcSize() : 0;
        const std::uint64_t d = (dataLen + kHFSPlusBlockSize - 1) / kHFSPlusBlockSize;
        const std::uint64_t r = (rsrcLen + kHFSPlusBlockSize - 1) / kHFSPlusBlockSize;
        if (d > 0xFFFFFFFFull || r > 0xFFFFFFFFull || table.nextBlock + d + r > 0xFFFFFF00ull) {
            b->noteRefusal(node, "the files pass the 16 TiB an HFS Plus volume of 4 KB blocks holds");
            return fail(kDPM_ErrNoBlockSize);
        }
        FS_FileLoc loc;
        loc.node = node;
        loc.rsrcStart = r ? table.nextBlock : 0;
        loc.rsrcBlocks = std::uint32_t(r);
        table.nextBlock += std::uint32_t(r);
        loc.dataStart = d ? table.nextBlock : 0;
        loc.dataBlocks = std::uint32_t(d);
        table.nextBlock += std::uint32_t(d);
        table.index[node] = std::uint32_t(table.locations.size());
        table.locations.push_back(loc);

        putBE16(data + 0, 2);
        putBE16(data + 2,
                std::uint16_t((info.nodeFlags & tvx::files::kNodeIsLocked) | 0x0002));  // thread exists
        putBE32(data + 8, id);
        putBE32(data + 12, gmt1904(info.createDate));
        putBE32(data + 16, gmt1904(info.contentModDate));
        std::memcpy(data + 48, info.finderInfo, 16);
        std::memcpy(data + 64, info.extFinderInfo, 16);
        putBE32(data + 80, b->fTextEncoding);
        // Forks: the full 64-bit length; the first extent relative to the data area until the
        // catalog is placed.
        putBE64(data + 88, dataLen);
        putBE32(data + 96, kHFSPlusBlockSize);
        putBE32(data + 100, loc.dataBlocks);
        putBE32(data + 104, loc.dataStart);
        putBE32(data + 108, loc.dataBlocks);
        putBE64(data + 168, rsrcLen);
        putBE32(data + 176, kHFSPlusBlockSize);
        putBE32(data + 180, loc.rsrcBlocks);
        putBE32(data + 184, loc.rsrcStart);
        putBE32(data + 188, loc.rsrcBlocks);
        st = b->AddLeafKey(key.data(), data, kFileRecordSize);
        ++b->fFiles;
    }
    if (st != tvx::kNoErr) return fail(st);

    std::vector<std::uint8_t> thread(10 + 2 * name.size());
    putBE16(thread.data(), node->IsFolder() ? 3 : 4);
    putBE32(thread.data() + 4, leaf.parentID);
    putBE16(thread.data() + 8, std::uint16_t(name.size()));
    tvx::text::putUtf16BE(name, thread.data() + 10);
    makeKey(key.data(), id, std::u16string());
    st = b->AddLeafKey(key.data(), thread.data(), std::uint16_t(thread.size()));
    if (st != tvx::kNoErr) return fail(st);
}

tvx::Status DPM_FS_HFSPlus::CollectLeafRecs() {
    fNames.clear();
    ResetCatalogWalk();
    fFiles = fFolders = 0;

    FS_Node* root = fTree->GetRootNode();
    const std::string title = root->GetTitle();
    std::u16string rootName = hfsnames::TitleToHFSPlus(title.substr(0, tvx::text::utf8CutPoint(title, 255)));
    rootName.resize(tvx::text::utf16CutPoint(rootName, kHFSPlusMaxNameUnits));
    fNames[root] = rootName;
    fIDs[root] = 2;

    std::vector<std::uint8_t> key(8 + 2 * kHFSPlusMaxNameUnits);
    std::uint8_t data[kFolderRecordSize] = {};
    putBE16(data + 0, 1);
    std::uint32_t valence = 0;
    for (const auto& e : root->GetChildren()) valence += CountsInFolder(e.second);
    putBE32(data + 4, valence);
    putBE32(data + 8, 2);
    putBE32(data + 12, fNowGMT);
    putBE32(data + 16, fNowGMT);
    putBE32(data + 80, fTextEncoding);
    makeKey(key.data(), 1, rootName);
    tvx::Status st = AddLeafKey(key.data(), data, kFolderRecordSize);
    if (st != tvx::kNoErr) return st;
    std::vector<std::uint8_t> thread(10 + 2 * rootName.size());
    putBE16(thread.data(), 3);
    putBE32(thread.data() + 4, 1);
    putBE16(thread.data() + 8, std::uint16_t(rootName.size()));
    tvx::text::putUtf16BE(rootName, thread.data() + 10);
    makeKey(key.data(), 2, std::u16string());
    st = AddLeafKey(key.data(), thread.data(), std::uint16_t(thread.size()));
    if (st != tvx::kNoErr) return st;

    // Room for every record at once, so large trees are not copied over and over while they grow.
    std::uint32_t folders = 0, files = 0;
    std::uint64_t dataBytes = 0, rsrcBytes = 0;
    if (fTree->TreeInfo(&folders, &files, &dataBytes, &rsrcBytes, false) == tvx::kNoErr) {
        const std::size_t items = std::size_t(folders) + files + 1;
        try {
            fArena.reserve(items * 360);
            fNamePool.reserve(items * 48);
            fRecords.reserve(items * 2);
        } catch (const std::bad_alloc&) {
        }
    }
    std::uint16_t depth = 0;
    root->WalkAllChildren(hfsPlusLeafKeyProc, this, &depth, true);
    if (fWalkStatus != tvx::kNoErr) return fWalkStatus;

    auto cmp = [this](const HFSPlus_Record& a, const HFSPlus_Record& b) {
        return UnicodeKey_Compare::compare(a.parentID, fNamePool.data() + a.nameOffset, a.nameLength,
                                           b.parentID, fNamePool.data() + b.nameOffset, b.nameLength);
    };
    std::stable_sort(fRecords.begin(), fRecords.end(),
                     [&](const HFSPlus_Record& a, const HFSPlus_Record& b) { return cmp(a, b) < 0; });
    // Two records under one key would hide one of them from every reader.
    for (std::size_t i = 1; i < fRecords.size(); ++i)
        if (cmp(fRecords[i - 1], fRecords[i]) == 0) return kDPM_ErrTooManyFiles;
    return tvx::kNoErr;
}

// ---- Nodes ----

tvx::Status DPM_FS_HFSPlus::initNode(std::uint8_t* node, std::uint32_t size) {
    if (node == nullptr || size == 0) return tvx::kErrBadArgument;
    std::memset(node, 0, size);
    putBE16(node + size - 2, 14);
    return tvx::kNoErr;
}

tvx::Status DPM_FS_HFSPlus::initHeaderNode(std::uint8_t* node) {
    if (node == nullptr) return tvx::kErrBadArgument;
    std::memset(node, 0, kHFSPlusNodeSize);
    node[8] = 1;
    putBE16(node + 10, 3);
    setOffsetEntry(node, 0, 14);
    setOffsetEntry(node, 1, 120);
    setOffsetEntry(node, 2, 248);
    setOffsetEntry(node, 3, 4088);
    return tvx::kNoErr;
}

std::uint16_t DPM_FS_HFSPlus::NodeFreeSpace(const std::uint8_t* node, std::uint32_t size) {
    if (node == nullptr) return 0;
    const std::uint16_t count = recordCount(node);
    const int free = int(size) - int(getBE16(node + size - 2 - 2 * count)) - 2 * int(count) - 4;
    return std::uint16_t(free > 0 ? free : 0);
}

tvx::Status DPM_FS_HFSPlus::AddIndexRecToNode(const std::uint8_t* key, std::uint32_t child,
                                              std::uint8_t* node) {
    if (key == nullptr || node == nullptr) return tvx::kErrBadArgument;
    const std::uint32_t keySize = 2u + getBE16(key);
    if (NodeFreeSpace(node, kHFSPlusNodeSize) < keySize + 4) return kDPM_ErrNodeFull;
    const std::uint16_t count = recordCount(node);
    const std::uint16_t at = offsetEntry(node, count);
    std::memcpy(node + at, key, keySize);
    putBE32(node + at + keySize, child);
    putBE16(node + 10, std::uint16_t(count + 1));
    setOffsetEntry(node, count + 1, std::uint16_t(at + keySize + 4));
    return tvx::kNoErr;
}

tvx::Status DPM_FS_HFSPlus::GetNodeFirstRecKey(const std::uint8_t* node, std::uint8_t* key) {
    if (node == nullptr || key == nullptr) return tvx::kErrBadArgument;
    const std::uint32_t keySize =
        std::min<std::uint32_t>(2u + getBE16(node + 14), 8 + 2 * kHFSPlusMaxNameUnits);
    std::memcpy(key, node + 14, keySize);
    return tvx::kNoErr;
}

tvx::Status DPM_FS_HFSPlus::UpdateFileDataRsrcindex(std::uint8_t* node, std::uint32_t delta) {
    if (node == nullptr || delta == 0 || node[8] != 0xFF) return tvx::kErrBadArgument;
    const std::uint16_t count = recordCount(node);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t* rec = node + offsetEntry(node, i);
        std::uint8_t* data = rec + 2 + getBE16(rec);
        if (getBE16(data) != 2) continue;
        for (std::uint32_t fork : {88u, 168u}) {
            if (getBE32(data + fork + 20) != 0) putBE32(data + fork + 16, getBE32(data + fork + 16) + delta);
        }
    }
    return tvx::kNoErr;
}

tvx::Status DPM_FS_HFSPlus::AddAllLeafRecToNodes() {
    fLeafNodes.clear();
    fLeafRecords = 0;
    auto startNode = [&]() -> std::uint8_t* {
        std::unique_ptr<std::uint8_t[]> fresh(new (std::nothrow) std::uint8_t[kHFSPlusNodeSize]);
        if (!fresh) return nullptr;
        std::uint8_t* node = fresh.get();
        try {
            fLeafNodes.push_back(std::move(fresh));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        initNode(node, kHFSPlusNodeSize);
        node[8] = 0xFF;  // leaf
        node[9] = 1;
        return node;
    };
    std::uint8_t* node = startNode();
    if (node == nullptr) return tvx::kErrNoMemory;
    for (const HFSPlus_Record& r : fRecords) {
        const std::uint32_t size = std::uint32_t(r.keySize) + r.dataSize;
        if (NodeFreeSpace(node, kHFSPlusNodeSize) < size) {
            node = startNode();
            if (node == nullptr) return tvx::kErrNoMemory;
        }
        const std::uint16_t count = recordCount(node);
        const std::uint16_t at = offsetEntry(node, count);
        std::memcpy(node + at, fArena.data() + r.offset, size);
        putBE16(node + 10, std::uint16_t(count + 1));
        setOffsetEntry(node, count + 1, std::uint16_t(at + size));
        ++fLeafRecords;
    }
    // The records now live in the leaves.
    fArena.clear();
    fArena.shrink_to_fit();
    fNamePool.clear();
    fNamePool.shrink_to_fit();
    fRecords.clear();
    fRecords.shrink_to_fit();
    return tvx::kNoErr;
}

std::uint32_t DPM_FS_HFSPlus::GetTotalCatalogNodes() {
    const std::uint32_t leaves = std::uint32_t(fLeafNodes.size());
    std::vector<std::uint32_t> keys(leaves);  // key length of each child's first key
    for (std::uint32_t i = 0; i < leaves; ++i) keys[i] = getBE16(fLeafNodes[i].get() + 14);
    std::uint64_t base = leaves + 1;
    int levels = 0;
    do {
        std::vector<std::uint32_t> next;
        std::uint32_t space = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::uint32_t need = keys[i] + 8;
            if (i == 0 || space < need) {
                next.push_back(keys[i]);
                space = kIndexSpace;
            }
            space -= need;
        }
        base += next.size();
        keys = std::move(next);
        ++levels;
    } while (keys.size() > 1 && levels < 16);
    std::uint32_t m = 0;
    if (base > kHeaderMapBits)
        while (std::uint64_t(kHeaderMapBits) + std::uint64_t(kMapNodeBits) * m < base + m) ++m;
    fMapNodes = m;
    return std::uint32_t(base + m);
}

tvx::Status DPM_FS_HFSPlus::buildCatalog(std::uint8_t* area, std::uint64_t bytes) {
    if (area == nullptr) return tvx::kErrBadArgument;
    const std::uint32_t c = std::uint32_t(bytes / kHFSPlusNodeSize);
    const std::uint32_t leaves = std::uint32_t(fLeafNodes.size());
    const std::uint32_t m = fMapNodes;
    auto node = [&](std::uint32_t i) { return area + std::size_t(i) * kHFSPlusNodeSize; };
    std::memset(area, 0, std::size_t(bytes));
    const std::uint32_t delta = fCatalogStart + fCatalogBlocks;  // volume block of table block 0

    for (std::uint32_t i = 0; i < leaves; ++i) {
        std::memcpy(node(m + 1 + i), fLeafNodes[i].get(), kHFSPlusNodeSize);
        fLeafNodes[i].reset();  // the catalog file holds it now
    }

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
    std::vector<std::uint8_t> key(8 + 2 * kHFSPlusMaxNameUnits);
    do {
        ++height;
        std::vector<std::uint32_t> level;
        std::uint32_t space = 0;
        std::uint8_t* index = nullptr;
        for (std::size_t i = 0; i < children.size(); ++i) {
            std::uint8_t* child = node(children[i]);
            GetNodeFirstRecKey(child, key.data());
            const std::uint32_t need = getBE16(key.data()) + 8u;
            if (index == nullptr || space < need) {
                if (next >= c) return kDPM_ErrNodeFull;
                index = node(next);
                initNode(index, kHFSPlusNodeSize);
                index[8] = 0;
                index[9] = height;
                level.push_back(next++);
                space = kIndexSpace;
            }
            space -= need;
            if (height == 2) UpdateFileDataRsrcindex(child, delta);
            const tvx::Status st = AddIndexRecToNode(key.data(), children[i], index);
            if (st != tvx::kNoErr) return st;
        }
        link(children);
        children = std::move(level);
    } while (children.size() > 1);
    link(children);

    std::uint8_t* header = node(0);
    initHeaderNode(header);
    std::uint8_t* h = header + 14;
    putBE16(h + 0, height);
    putBE32(h + 2, children[0]);
    putBE32(h + 6, fLeafRecords);
    putBE32(h + 10, m + 1);
    putBE32(h + 14, m + leaves);
    putBE16(h + 18, kHFSPlusNodeSize);
    putBE16(h + 20, 516);  // maximum key length
    putBE32(h + 22, c);
    putBE32(h + 26, 0);
    putBE32(h + 38, 6);  // big keys, variable-length index keys
    FillBitMap(header + 248, std::min<std::uint32_t>(c, kHeaderMapBits), 3840);
    if (m > 0) putBE32(header + 0, 1);
    for (std::uint32_t i = 1; i <= m; ++i) {
        std::uint8_t* map = node(i);
        initNode(map, kHFSPlusNodeSize);
        map[8] = 2;
        map[9] = 0;  // map nodes extend the header's map record: height 0, as readers check
        putBE16(map + 10, 1);
        putBE32(map + 0, i < m ? i + 1 : 0);
        putBE32(map + 4, i - 1);
        const std::uint64_t first = kHeaderMapBits + std::uint64_t(kMapNodeBits) * (i - 1);
        setOffsetEntry(map, 1, std::uint16_t(14 + kMapRecordBytes));
        if (c > first)
            FillBitMap(map + 14, std::uint32_t(std::min<std::uint64_t>(c - first, kMapNodeBits)),
                       kMapRecordBytes);
    }
    return tvx::kNoErr;
}

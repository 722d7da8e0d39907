#include "engine/filesystems/HFSCatalog.h"

#include <algorithm>
#include <cstring>

#include "engine/filesystems/FileSystemStatus.h"
#include "engine/filesystems/HFSNames.h"
#include "platform/core/ByteOrder.h"

using tvx::getBE16;
using tvx::getBE32;
using tvx::putBE16;
using tvx::putBE32;

int Key_Compare::compare(const std::uint8_t* a, const std::uint8_t* b) {
    const std::uint32_t pa = getBE32(a + 2), pb = getBE32(b + 2);
    if (pa != pb) return pa < pb ? -1 : 1;
    return hfsnames::HFSRelString(a + 7, a[6], b + 7, b[6]);
}

bool Key_Compare::operator()(const std::uint8_t* a, const std::uint8_t* b) const {
    return compare(a, b) < 0;
}

namespace hfscatalog {

tvx::Status FillBitMap(std::uint8_t* area, std::uint32_t bits, std::uint32_t bytes) {
    if (area == nullptr || (std::uint64_t(bits) + 7) / 8 > bytes) return tvx::kErrBadArgument;
    std::memset(area, 0xFF, bits / 8);
    if (bits % 8) area[bits / 8] = std::uint8_t(0xFF00u >> (bits % 8));
    return tvx::kNoErr;
}

std::uint16_t RecordCount(const std::uint8_t* node) {
    return getBE16(node + 10);
}
std::uint16_t RecordOffset(const std::uint8_t* node, std::uint32_t i) {
    return getBE16(node + kHFSNodeSize - 2 - 2 * i);
}
void SetRecordOffset(std::uint8_t* node, std::uint32_t i, std::uint16_t v) {
    putBE16(node + kHFSNodeSize - 2 - 2 * i, v);
}

tvx::Status initNode(std::uint8_t* node) {
    if (node == nullptr) return tvx::kErrBadArgument;
    std::memset(node, 0, kHFSNodeSize);
    SetRecordOffset(node, 0, 14);
    return tvx::kNoErr;
}

tvx::Status initHeaderNode(std::uint8_t* node) {
    if (node == nullptr) return tvx::kErrBadArgument;
    std::memset(node, 0, kHFSNodeSize);
    node[8] = 1;  // header node
    putBE16(node + 10, 3);
    SetRecordOffset(node, 0, 14);
    SetRecordOffset(node, 1, 120);
    SetRecordOffset(node, 2, 248);
    SetRecordOffset(node, 3, 504);
    return tvx::kNoErr;
}

std::uint16_t NodeFreeSpace(const std::uint8_t* node) {
    if (node == nullptr) return 0;
    const std::uint16_t count = RecordCount(node);
    const int free = 508 - int(RecordOffset(node, count)) - 2 * int(count);
    return std::uint16_t(free > 0 ? free : 0);
}

tvx::Status AddIndexRecToNode(const std::uint8_t* key, std::uint16_t keySize, const std::uint8_t* data,
                              std::uint16_t dataSize, std::uint8_t* node) {
    if (key == nullptr || data == nullptr || node == nullptr) return tvx::kErrBadArgument;
    const std::uint16_t count = RecordCount(node);
    if (count >= kIndexFanOut || NodeFreeSpace(node) < keySize + dataSize) return kDPM_ErrNodeFull;
    const std::uint16_t at = RecordOffset(node, count);
    std::memcpy(node + at, key, keySize);
    std::memcpy(node + at + keySize, data, dataSize);
    putBE16(node + 10, std::uint16_t(count + 1));
    SetRecordOffset(node, count + 1, std::uint16_t(at + keySize + dataSize));
    return tvx::kNoErr;
}

tvx::Status GetNodeFirstRecInfo(const std::uint8_t* node, std::uint32_t* parentID, std::uint8_t* name) {
    if (node == nullptr || parentID == nullptr || name == nullptr) return tvx::kErrBadArgument;
    const std::uint8_t* key = node + 14;
    *parentID = getBE32(key + 2);
    const std::uint8_t n = std::min<std::uint8_t>(key[6], kHFSMaxNameBytes);
    name[0] = n;
    std::memcpy(name + 1, key + 7, n);
    return tvx::kNoErr;
}

tvx::Status BuildCatalog(std::uint8_t* area, std::uint32_t bytes, const std::vector<std::uint8_t>& leafNodes,
                         std::uint32_t leafRecords, std::uint32_t catalogNodes, std::uint32_t m) {
    if (area == nullptr) return tvx::kErrBadArgument;
    const std::uint32_t total = bytes / kHFSNodeSize;
    const std::uint32_t leaves = std::uint32_t(leafNodes.size() / kHFSNodeSize);
    if (catalogNodes > total) return kDPM_ErrNoBlockSize;
    std::memset(area, 0, bytes);
    auto node = [&](std::uint32_t i) { return area + std::size_t(i) * kHFSNodeSize; };

    for (std::uint32_t i = 0; i < leaves; ++i)
        std::memcpy(node(m + 1 + i), leafNodes.data() + std::size_t(i) * kHFSNodeSize, kHFSNodeSize);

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
    putBE32(h + 6, leafRecords);
    putBE32(h + 10, m + 1);
    putBE32(h + 14, m + leaves);
    putBE16(h + 18, kHFSNodeSize);
    putBE16(h + 20, kHFSCatalogKeyMax - 1);
    putBE32(h + 22, total);
    putBE32(h + 26, total - catalogNodes);
    FillBitMap(header + 248, std::min<std::uint32_t>(catalogNodes, 2048), 256);
    if (m > 0) putBE32(header + 0, 1);
    for (std::uint32_t i = 1; i <= m; ++i) {
        std::uint8_t* map = node(i);
        initNode(map);
        map[8] = 2;
        map[9] = 0;  // map nodes extend the header's map record: height 0, as readers check
        putBE16(map + 10, 1);
        putBE32(map + 0, i < m ? i + 1 : 0);
        putBE32(map + 4, i - 1);
        SetRecordOffset(map, 1, std::uint16_t(14 + kHFSMapRecordBytes));
        const std::uint64_t first = 2048ull + std::uint64_t(kHFSMapNodeBits) * (i - 1);
        if (catalogNodes > first)
            FillBitMap(map + 14,
                       std::uint32_t(std::min<std::uint64_t>(catalogNodes - first, kHFSMapNodeBits)),
                       kHFSMapRecordBytes);
    }
    return tvx::kNoErr;
}

}  // namespace hfscatalog

// Shared pieces of the HFS and HFS Plus tests: images pulled from a builder, and a small reader
// of the catalog B-tree that also checks what every reader relies on (keys in strictly
// increasing order along the leaf chain, index records naming their child's first key, links).
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/filesystems/FastUnicodeCompare.h"
#include "engine/filesystems/HFSNames.h"
#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"
#include "tests/engine/filesystems/IsoTestSupport.h"

namespace hfstest {

using tvx::getBE16;
using tvx::getBE32;
using tvx::getBE64;

struct CatalogRecord {
    std::uint32_t parent = 0;
    std::string name;      // HFS: Mac Roman bytes
    std::u16string uname;  // HFS Plus
    const std::uint8_t* data = nullptr;
};

struct Catalog {
    std::vector<CatalogRecord> records;  // in leaf order
    std::string problem;                 // empty when the tree is sound
    std::uint32_t depth = 0, leafRecords = 0, totalNodes = 0;

    const CatalogRecord* find(std::uint32_t parent, const std::string& name) const {
        for (const auto& r : records)
            if (r.parent == parent && r.name == name) return &r;
        return nullptr;
    }
    const CatalogRecord* find(std::uint32_t parent, const std::u16string& name) const {
        for (const auto& r : records)
            if (r.parent == parent && r.uname == name) return &r;
        return nullptr;
    }
};

// Walks a B-tree: the leaf chain from the first leaf, and every index node from the root.
// keyOf(record) gives (parent, comparable) and cmp orders two leaf records.
inline void checkTree(const std::uint8_t* file, std::uint32_t nodeSize, std::uint32_t nodes, bool plus,
                      Catalog* c) {
    auto node = [&](std::uint32_t i) { return file + std::size_t(i) * nodeSize; };
    auto offset = [&](const std::uint8_t* n, std::uint32_t i) { return getBE16(n + nodeSize - 2 - 2 * i); };
    const std::uint8_t* header = node(0);
    if (header[8] != 1) {
        c->problem = "node 0 is not a header node";
        return;
    }
    const std::uint8_t* h = header + 14;
    c->depth = getBE16(h);
    const std::uint32_t root = getBE32(h + 2);
    c->leafRecords = getBE32(h + 6);
    const std::uint32_t firstLeaf = getBE32(h + 10);
    c->totalNodes = getBE32(h + 22);
    auto keyCmp = [&](const std::uint8_t* a, const std::uint8_t* b) {
        const std::uint32_t pa = getBE32(a + 2), pb = getBE32(b + 2);
        if (pa != pb) return pa < pb ? -1 : 1;
        if (plus) {
            std::vector<std::uint16_t> na(getBE16(a + 6)), nb(getBE16(b + 6));
            for (std::size_t i = 0; i < na.size(); ++i) na[i] = getBE16(a + 8 + 2 * i);
            for (std::size_t i = 0; i < nb.size(); ++i) nb[i] = getBE16(b + 8 + 2 * i);
            return FastUnicodeCompare(na.data(), std::uint32_t(na.size()), nb.data(),
                                      std::uint32_t(nb.size()));
        }
        return hfsnames::HFSRelString(a + 7, a[6], b + 7, b[6]);
    };
    auto keySize = [&](const std::uint8_t* k) { return plus ? 2u + getBE16(k) : 1u + k[0]; };

    const std::uint8_t* previous = nullptr;
    std::uint32_t count = 0;
    for (std::uint32_t leaf = firstLeaf, guard = 0; leaf != 0 && guard < nodes; ++guard) {
        const std::uint8_t* n = node(leaf);
        if (n[8] != 0xFF) {
            c->problem = "leaf chain reaches a node that is not a leaf";
            return;
        }
        for (std::uint32_t i = 0; i < getBE16(n + 10); ++i) {
            const std::uint8_t* k = n + offset(n, i);
            if (previous && keyCmp(previous, k) >= 0) {
                c->problem = "keys out of order or equal at node " + std::to_string(leaf);
                return;
            }
            previous = k;
            CatalogRecord r;
            r.parent = getBE32(k + 2);
            if (plus) {
                for (std::uint32_t j = 0; j < getBE16(k + 6); ++j)
                    r.uname.push_back(char16_t(getBE16(k + 8 + 2 * j)));
                r.data = k + keySize(k);
            } else {
                r.name.assign(reinterpret_cast<const char*>(k + 7), k[6]);
                const std::uint32_t ks = keySize(k);
                r.data = k + ks + (ks & 1);
            }
            c->records.push_back(std::move(r));
            ++count;
        }
        leaf = getBE32(n);
    }
    if (count != c->leafRecords) c->problem = "leaf records counted " + std::to_string(count);

    std::function<bool(std::uint32_t, std::uint32_t)> walk = [&](std::uint32_t i,
                                                                 std::uint32_t height) -> bool {
        const std::uint8_t* n = node(i);
        if (n[9] != height) {
            c->problem = "node " + std::to_string(i) + " has height " + std::to_string(n[9]);
            return false;
        }
        if (n[8] == 0xFF) return true;
        if (n[8] != 0) {
            c->problem = "index walk reaches node kind " + std::to_string(int(std::int8_t(n[8])));
            return false;
        }
        for (std::uint32_t r = 0; r < getBE16(n + 10); ++r) {
            const std::uint8_t* k = n + offset(n, r);
            const std::uint32_t child = getBE32(k + keySize(k));
            if (child >= nodes || keyCmp(k, node(child) + 14) != 0) {
                c->problem = "index record does not name its child's first key";
                return false;
            }
            if (!walk(child, height - 1)) return false;
        }
        return true;
    };
    if (c->problem.empty()) walk(root, c->depth);
}

// The catalog of an HFS Plus image (with its partition map).
inline Catalog hfsPlusCatalog(const std::vector<std::uint8_t>& image) {
    Catalog c;
    const std::uint8_t* vh = image.data() + 19456;
    if (image.size() < 20480 || getBE16(vh) != 0x482B) {
        c.problem = "no volume header";
        return c;
    }
    const std::uint32_t bs = getBE32(vh + 40);
    const std::uint32_t start = getBE32(vh + 272 + 16), blocks = getBE32(vh + 272 + 20);
    const std::size_t at = 18432 + std::size_t(start) * bs;
    if (at + std::size_t(blocks) * bs > image.size()) {
        c.problem = "catalog outside the image";
        return c;
    }
    const std::uint32_t nodeSize = getBE16(image.data() + at + 14 + 18);
    checkTree(image.data() + at, nodeSize, std::uint32_t(std::uint64_t(blocks) * bs / nodeSize), true, &c);
    return c;
}

// The catalog of an HFS image.
inline Catalog hfsCatalog(const std::vector<std::uint8_t>& image) {
    Catalog c;
    const std::uint8_t* mdb = image.data() + 19456;
    if (image.size() < 20480 || getBE16(mdb) != 0x4244) {
        c.problem = "no master directory block";
        return c;
    }
    const std::uint32_t a = getBE32(mdb + 20);
    const std::size_t block0 = 18432 + std::size_t(getBE16(mdb + 28)) * 512;
    const std::size_t at = block0 + std::size_t(getBE16(mdb + 150)) * a;
    const std::uint32_t bytes = getBE32(mdb + 146);
    if (at + bytes > image.size()) {
        c.problem = "catalog outside the image";
        return c;
    }
    checkTree(image.data() + at, 512, bytes / 512, false, &c);
    return c;
}

// A tree read from a folder and an HFS or HFS Plus builder prepared over it, with the image
// pulled 7 blocks at a time (an odd request size, so every request boundary is crossed).
template <class Builder>
struct BuiltImage {
    std::unique_ptr<FS_Tree> tree;
    std::unique_ptr<Builder> hfs;
    std::uint32_t total = 0;
    std::vector<std::uint8_t> image;
};

template <class Builder>
BuiltImage<Builder> buildImage(const std::string& folder, bool pull = true, bool rsrc = true) {
    BuiltImage<Builder> b;
    b.tree = isotest::treeFrom(folder, "Volume");
    b.tree->MAC_SetUseResourceFork(rsrc);
    b.hfs = std::make_unique<Builder>(b.tree.get());
    std::uint16_t bs = 0;
    b.total = b.hfs->PrepareAll(&bs, nullptr, nullptr);
    if (pull && b.total) b.image = isotest::pullAll(*b.hfs, 7);
    return b;
}

}  // namespace hfstest

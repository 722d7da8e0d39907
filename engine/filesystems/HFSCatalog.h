// The HFS catalog B-tree as a unit of its own: the key order, the 512-byte nodes and the index
// levels, header and map nodes built over packed leaf nodes. It knows nothing of the builder that
// collects the records (DPM_FS_HFS); the builder calls it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Status.h"

// Catalog key as on disc: key length (bytes after it, pad not counted), reserved, parent ID,
// name length, name (Mac Roman, at most 31 bytes).
inline constexpr std::uint32_t kHFSMaxNameBytes = 31;
inline constexpr std::uint32_t kHFSCatalogKeyMax = 38;  // index keys are always this long
inline constexpr std::uint32_t kHFSNodeSize = 512;
// A map node's one record: the node less its descriptor and three offset entries, as readers
// expect it (its free-space offset is 506).
inline constexpr std::uint32_t kHFSMapRecordBytes = kHFSNodeSize - 14 - 6;
inline constexpr std::uint32_t kHFSMapNodeBits = kHFSMapRecordBytes * 8;

// Record order of the catalog: parent ID, then names in the HFS order (HFSRelString). Two keys
// that neither precedes are the same key to every HFS reader.
struct Key_Compare {
    bool operator()(const std::uint8_t* a, const std::uint8_t* b) const;
    static int compare(const std::uint8_t* a, const std::uint8_t* b);
};

// Holds one key; true for a key with the same parent ID and a name equal under the HFS order.
struct Key_Equals {
    explicit Key_Equals(const std::uint8_t* key) : key_(key) {}
    bool operator()(const std::uint8_t* other) const { return Key_Compare::compare(key_, other) == 0; }

  private:
    const std::uint8_t* key_;
};

namespace hfscatalog {

inline constexpr std::uint32_t kIndexFanOut = 11;  // records in one index node

// Sets the first `bits` bits of area, most significant bit first. kErrBadArgument when the area is null
// or too small (nothing written).
tvx::Status FillBitMap(std::uint8_t* area, std::uint32_t bits, std::uint32_t bytes);

tvx::Status initHeaderNode(std::uint8_t* node);
tvx::Status initNode(std::uint8_t* node);
std::uint16_t RecordCount(const std::uint8_t* node);
// Offset of record i in the node (i == RecordCount: where the free space starts).
std::uint16_t RecordOffset(const std::uint8_t* node, std::uint32_t i);
void SetRecordOffset(std::uint8_t* node, std::uint32_t i, std::uint16_t offset);
// Appends one record; kDPM_ErrNodeFull when the node holds 11 records or the record does not fit.
tvx::Status AddIndexRecToNode(const std::uint8_t* key, std::uint16_t keySize, const std::uint8_t* data,
                              std::uint16_t dataSize, std::uint8_t* node);
std::uint16_t NodeFreeSpace(const std::uint8_t* node);
tvx::Status GetNodeFirstRecInfo(const std::uint8_t* node, std::uint32_t* parentID, std::uint8_t* name);

// The catalog file: header node, `mapNodes` map nodes, the packed leaf nodes (512 bytes each) and the
// index levels over them, `catalogNodes` nodes in use out of bytes / 512. kDPM_ErrNoBlockSize when the
// nodes in use exceed the area, kDPM_ErrNodeFull when the index does not fit.
tvx::Status BuildCatalog(std::uint8_t* area, std::uint32_t bytes, const std::vector<std::uint8_t>& leafNodes,
                         std::uint32_t leafRecords, std::uint32_t catalogNodes, std::uint32_t mapNodes);

}  // namespace hfscatalog

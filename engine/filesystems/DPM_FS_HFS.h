// The HFS image builder: a content tree as an HFS volume (master directory block, volume bitmap,
// an empty extents overflow B-tree and the catalog B-tree) inside an Apple partition map, every
// fork in one contiguous extent. The catalog part lives in HFSCatalog.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/filesystems/DPM_FS_HFSBase.h"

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

// One catalog record until it is placed in a leaf node: key and data in the builder's arena.
struct HFS_KeyData {
    std::uint32_t offset;  // of the key in the arena
    std::uint8_t keySize;  // key length + 1
    std::uint8_t dataSize;
    FS_Node* node;  // the item (null for the root's records)
};

class DPM_FS_HFS : public DPM_FS_HFSBase {
  public:
    explicit DPM_FS_HFS(FS_Tree* tree);
    ~DPM_FS_HFS() override;

    tvx::Status Init() override { return tvx::kNoErr; }
    void Term() override;
    // 0 blocks when blockSize is null, the headers cannot be made or the block size is neither
    // 2048 nor 2336.
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    // Builds the whole header area. 0; kDPM_ErrNoTreeRoot no root; kDPM_ErrNoTree hybrid without ISO header
    // size; kDPM_ErrTooManyFiles too many files or no unique name; kDPM_ErrNoBlockSize no allocation block
    // size fits or a fork larger than HFS can describe; kDPM_ErrForkRead an item whose source cannot be read;
    // kErrNoMemory.
    tvx::Status GenerateStuffsForHeaders() override;
    void Hybrid(bool hybrid) override;

    // Volume geometry (valid after header generation).
    std::uint32_t AllocationBlockSize() const { return fAllocBlockSize; }
    std::uint32_t FileAllocationBlocks() const { return fFileBlocks; }
    std::uint32_t CatalogAllocationBlocks() const { return fCatalogBlocks; }
    std::uint32_t ExtentsAllocationBlocks() const { return fExtentsBlocks; }
    std::uint32_t BitmapSectors() const { return fBitmapSectors; }
    std::uint32_t CatalogNodes() const { return fCatalogNodes; }
    // The catalog name given to an item (Mac Roman), empty when none.
    std::string CatalogNameOf(const FS_Node* node) const;

    // Sets the first `bits` bits of area, most significant bit first. kErrBadArgument when the area is null
    // or too small (nothing written).
    static tvx::Status FillBitMap(std::uint8_t* area, std::uint32_t bits, std::uint32_t bytes);

    // ---- Catalog (HFSCatalog.cpp) ----
    tvx::Status CollectLeafRecs();
    tvx::Status AddLeafKey(const std::uint8_t* key, std::uint16_t keySize, const std::uint8_t* data,
                           std::uint16_t dataSize, FS_Node* node);
    tvx::Status AddAllLeafRecToNodes();
    std::uint32_t countLeafNodesByLeafRec();
    std::uint32_t GetTotalCatalogNodes(std::uint32_t leafNodes);
    tvx::Status buildCatalog(std::uint8_t* area, std::uint32_t bytes);
    static tvx::Status initHeaderNode(std::uint8_t* node);
    static tvx::Status initNode(std::uint8_t* node);
    // Appends one record; kDPM_ErrNodeFull when the node holds 11 records or the record does not fit.
    static tvx::Status AddIndexRecToNode(const std::uint8_t* key, std::uint16_t keySize,
                                         const std::uint8_t* data, std::uint16_t dataSize,
                                         std::uint8_t* node);
    static std::uint16_t NodeFreeSpace(const std::uint8_t* node);
    static tvx::Status GetNodeFirstRecInfo(const std::uint8_t* node, std::uint32_t* parentID,
                                           std::uint8_t* name);

  protected:
    void TrailerBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) override;
    tvx::Status determineAllocationBlockSize();

  private:
    tvx::Status generate();
    tvx::Status AssignNames(FS_Node* folder) override;
    void fillMDB(std::uint8_t* mdb);
    void writeExtentsHeader(std::uint8_t* node);
    void fillFileExtents(std::uint8_t* data, const FS_Node* node) const;
    std::uint32_t mapNodesFor(std::uint32_t nodes) const;
    const std::uint8_t* keyOf(const HFS_KeyData& r) const { return fArena.data() + r.offset; }

    friend void hfsLeafKeyProc(FS_Node* node, bool* stop, void* ctx, std::uint16_t depth);

    std::uint32_t fAllocBlockSize = 0;  // A
    std::uint32_t fFileBlocks = 0;      // F
    std::uint32_t fCatalogBlocks = 1;   // C
    std::uint32_t fExtentsBlocks = 1;   // E
    std::uint32_t fBitmapSectors = 16;
    std::uint32_t fCatalogNodes = 0;  // N: nodes in use
    std::uint32_t fMapNodes = 0;      // M
    std::uint32_t fLeafRecords = 0;

    std::vector<std::uint8_t> fArena;      // keys and data of the records
    std::vector<HFS_KeyData> fRecords;     // in catalog order once sorted
    std::vector<std::uint8_t> fLeafNodes;  // packed leaf nodes, 512 bytes each
    std::unordered_map<const FS_Node*, std::string> fNames;
    std::uint32_t fNowLocal = 0;  // seconds since 1904, local time, fixed at the start
};

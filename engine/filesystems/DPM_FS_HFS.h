// The HFS image builder: a content tree as an HFS volume (master directory block, volume bitmap,
// an empty extents overflow B-tree and the catalog B-tree) inside an Apple partition map, every
// fork in one contiguous extent. The records of the catalog are
// collected here; the catalog B-tree itself is built by the unit in HFSCatalog.h.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/filesystems/DPM_FS_HFSBase.h"
#include "engine/filesystems/HFSCatalog.h"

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

    // ---- Catalog records ----
    tvx::Status CollectLeafRecs();
    tvx::Status AddLeafKey(const std::uint8_t* key, std::uint16_t keySize, const std::uint8_t* data,
                           std::uint16_t dataSize, FS_Node* node);
    tvx::Status AddAllLeafRecToNodes();
    std::uint32_t countLeafNodesByLeafRec();
    std::uint32_t GetTotalCatalogNodes(std::uint32_t leafNodes);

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

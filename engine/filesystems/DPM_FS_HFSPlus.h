// The HFS Plus image builder: a content tree as an HFS Plus volume (volume header, allocation
// file, an empty extents overflow B-tree and the catalog B-tree) of 4096-byte blocks inside an
// Apple partition map, every fork in one contiguous extent. The catalog part lives in
// HFSPlusCatalog.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/filesystems/DPM_FS_HFSBase.h"

inline constexpr std::uint32_t kHFSPlusBlockSize = 4096;
inline constexpr std::uint32_t kHFSPlusNodeSize = 4096;
inline constexpr std::uint32_t kHFSPlusMaxNameUnits = 255;

// One catalog record until it is placed in a leaf node.
struct HFSPlus_Record {
    std::uint32_t offset;   // key and data in the arena
    std::uint16_t keySize;  // 2 + key length
    std::uint16_t dataSize;
    std::uint32_t parentID;
    std::uint32_t nameOffset;  // of the name (host order) in the name pool
    std::uint16_t nameLength;
};

// Record order: parent ID, then FastUnicodeCompare of the names.
struct UnicodeKey_Compare {
    static int compare(std::uint32_t parentA, const char16_t* nameA, std::uint32_t lengthA,
                       std::uint32_t parentB, const char16_t* nameB, std::uint32_t lengthB);
};

class DPM_FS_HFSPlus : public DPM_FS_HFSBase {
  public:
    explicit DPM_FS_HFSPlus(FS_Tree* tree);
    ~DPM_FS_HFSPlus() override;

    tvx::Status Init() override { return tvx::kNoErr; }
    void Term() override;
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    // Collects the catalog and sizes the volume. 0; kDPM_ErrNoTreeRoot no root; kDPM_ErrNoTree hybrid without
    // ISO header size; kDPM_ErrTooManyFiles no unique name; kDPM_ErrForkRead an item whose source cannot be
    // read; kErrNoMemory.
    tvx::Status GenerateStuffsForHeaders() override;

    std::uint32_t AllocationFileBlocks() const { return fAllocBlocks; }
    std::uint32_t ExtentsFileBlocks() const { return fExtentsBlocks; }
    std::uint32_t CatalogFileBlocks() const { return fCatalogBlocks; }
    std::uint32_t FileBlocks() const { return fFileLocTable.nextBlock; }
    std::uint32_t MapNodes() const { return fMapNodes; }
    // The name given to an item, empty when none.
    std::u16string CatalogNameOf(const FS_Node* node) const;

    static tvx::Status FillBitMap(std::uint8_t* area, std::uint32_t bits, std::uint32_t bytes);

    // ---- Catalog (HFSPlusCatalog.cpp) ----
    tvx::Status CollectLeafRecs();
    tvx::Status AddLeafKey(const std::uint8_t* key, const std::uint8_t* data, std::uint16_t dataSize);
    tvx::Status AddAllLeafRecToNodes();
    std::uint32_t GetTotalCatalogNodes();
    tvx::Status buildCatalog(std::uint8_t* area, std::uint64_t bytes);
    static tvx::Status initHeaderNode(std::uint8_t* node);
    static tvx::Status initNode(std::uint8_t* node, std::uint32_t size);
    static std::uint16_t NodeFreeSpace(const std::uint8_t* node, std::uint32_t size);
    static tvx::Status AddIndexRecToNode(const std::uint8_t* key, std::uint32_t child, std::uint8_t* node);
    static tvx::Status GetNodeFirstRecKey(const std::uint8_t* node, std::uint8_t* key);
    static tvx::Status UpdateFileDataRsrcindex(std::uint8_t* node, std::uint32_t delta);

  protected:
    void TrailerBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) override;

  private:
    tvx::Status generate();
    tvx::Status AssignNames(FS_Node* folder) override;
    void fillVolumeHeader(std::uint8_t* vh);
    void writeExtentsHeader(std::uint8_t* node);
    void releaseCatalog();
    friend void hfsPlusLeafKeyProc(FS_Node* node, bool* stop, void* ctx, std::uint16_t depth);

    std::vector<std::uint8_t> fArena;
    std::vector<char16_t> fNamePool;
    std::vector<HFSPlus_Record> fRecords;
    std::vector<std::unique_ptr<std::uint8_t[]>> fLeafNodes;  // 4096 bytes each, never moved
    std::unordered_map<const FS_Node*, std::u16string> fNames;
    std::uint32_t fTextEncoding = 0;  // Mac Roman: the hint classic systems use for our names
    std::uint32_t fNowLocal = 0;      // the volume's creation date only
    std::uint32_t fNowGMT = 0;        // every other date of the volume
    std::uint32_t fFiles = 0, fFolders = 0;
    std::uint32_t fLeafRecords = 0;
    std::uint32_t fMapNodes = 0;

    std::uint32_t fAllocStart = 1, fAllocBlocks = 1;
    std::uint32_t fExtentsStart = 2, fExtentsBlocks = 1;
    std::uint32_t fCatalogStart = 3, fCatalogBlocks = 1;
};

// The ISO 9660 image builder, with a Joliet tree beside the ISO 9660 tree when asked, the Apple
// extension, resource-fork records and the CD-ROM XA mark. It renders a content tree block by block
// as a producer: blocks 0-15 zero, the volume descriptors, path tables and directories from an
// in-memory header buffer, then the forks of the files streamed from their sources.
//
// Names, directories and block production are in ISO9660Directories.cpp, which never calls the
// volume structures; ISO9660VolumeStructures.cpp (layout, descriptors, path tables, dates and the
// header build that drives both) builds on the directory part.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/filesystems/CharacterSets.h"
#include "engine/filesystems/DPM_FileSystem_Base.h"
#include "engine/filesystems/ISO9660Identifiers.h"

// What the hybrid builder asks of its ISO 9660 half besides the producer interface: the size of the
// ISO 9660 headers, where the file data and the whole volume lie, the HFS half's file table to
// share, and the header buffer to lay over its own.
class ISO9660HybridHooks {
  public:
    virtual std::uint32_t GetISO9660HeaderSize() = 0;          // header blocks x 2048
    virtual void SetDataAreaOffset(std::uint32_t bytes) = 0;   // first block of file data = bytes / 2048
    virtual void SetFileLocTable(FS_FileLocTable* table) = 0;  // the HFS half's table (borrowed)
    // Blocks of the whole image the descriptors describe, when this image is part of a larger one
    // (the hybrid's total); 0: this image's own blocks.
    virtual void SetVolumeSpaceSize(std::uint32_t blocks) = 0;
    // The header area (blocks 16 to the end of the directories), null before PrepareAll.
    virtual const std::uint8_t* GetISO9660AllHeaders() = 0;

  protected:
    ~ISO9660HybridHooks() = default;
};

class DPM_FS_ISO9660 final : public DPM_FileSystem_Base, public ISO9660HybridHooks {
  public:
    // The name scheme.
    enum ISOFormat : std::uint32_t {
        kISO9660Only = 0,
        kISO9660Reserved = 1,  // asked for only by the hybrid builder; refused (see GenerateStuffsForHeaders)
        kISO9660Joliet = 2,
    };

    // One directory of a tree to write; the lists are in path-table order.
    struct isoDirData {
        std::uint32_t parentNumber;  // 1-based position of the parent in the same list; 1 for the root
        std::uint32_t extent;        // first block, counted from the session's first block
        std::uint32_t size;          // in 2048-byte blocks
        FS_Node* node;
        std::vector<FS_Node*> records;  // the children in identifier order
    };

    // Record kinds of WriteDirectory.
    enum : std::int8_t {
        kRecordResourceFork = 1,
        kRecordDataFork = 2,
        kRecordFolder = 3,
        kRecordSelf = 4,    // "." and the root record of a descriptor
        kRecordParent = 5,  // ".."
    };

    static constexpr std::uint32_t kSectorSize = 2048;
    static constexpr std::uint32_t kXASectorSize = 2336;
    // The largest extent one directory record describes; bigger forks get several records
    // (multi-extent), each but the last flagged 0x80.
    static constexpr std::uint64_t kMaxExtentBytes = 0xFFFFF800ull;

    // The dates are fixed now, from the process clock. The burn planner passes appendVersion 1.
    DPM_FS_ISO9660(FS_Tree* tree, ISOFormat format, std::uint32_t sessionStart, bool appleExtension,
                   bool appendVersion, bool cdXA);
    ~DPM_FS_ISO9660() override;

    // The user's identifiers for both descriptors; before PrepareAll.
    void SetIdentifiers(const ISO9660Identifiers& ids);

    tvx::Status Init() override { return tvx::kNoErr; }
    void Term() override;
    // 0 blocks when blockSize is null, there is no tree, or names, file table or header buffer
    // cannot be made. *blockSize 0 receives 2048; 2048 and 2336 (CD-ROM XA Mode 2 sectors) are taken.
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    // The next blocks of the image. A file that cannot be read whole ends the image with kDPM_ErrForkRead.
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    // 0, kDPM_ErrNoTree (no tree), kDPM_ErrTooManyFiles (an item for which no unique name can be made),
    // kDPM_ErrNoBuilder (format 1).
    tvx::Status GenerateStuffsForHeaders() override;
    // The system area and the header area, alone in a volume of its own; 0 in a hybrid, whose
    // other half lies among them.
    std::uint32_t DirectoryBlocks() override {
        return fHybridTable || !fHeadersGenerated ? 0 : 16 + fHeaderBlocks;
    }

    // Hybrid hooks.
    std::uint32_t GetISO9660HeaderSize() override;
    void SetDataAreaOffset(std::uint32_t bytes) override;
    void SetFileLocTable(FS_FileLocTable* table) override;
    void SetVolumeSpaceSize(std::uint32_t blocks) override { fVolumeSpaceSize = blocks; }
    // The whole header area (blocks 16 to the end of the directories), null before PrepareAll.
    // Streaming needs only the descriptors and path tables in memory; the directories are made
    // into this area on the first call.
    const std::uint8_t* GetISO9660AllHeaders() override;

    // The image's first block on the disc (the session's start).
    void SetSessionOffset(std::uint32_t block);

    // An ISO 9660 date and time of `t` as 16 digits and the offset from GMT (17 bytes); a `t` whose
    // day is 0 gives the "not specified" form.
    static tvx::Status Date2MyString(const std::tm* t, char* out);
    // offset + recordLength, moved to the next block when the record would cross a block end.
    static std::uint32_t Round_Up(std::uint32_t offset, std::uint32_t blockSize, std::uint32_t recordLength);

    // Shift the block numbers of already written structures by delta (moving a prepared image to
    // another start block). kErrBadArgument for a missing argument; offsetDTRecords kDPM_ErrNotDirectory when
    // the first record is not a "." record. The engine builds each image for its session offset instead.
    tvx::Status offsetDTRecords(std::uint8_t* directory, std::uint32_t length, std::uint32_t delta);
    static tvx::Status offsetPTAllRecords(std::uint8_t* table, std::uint32_t length, std::uint32_t delta,
                                          bool mostSignificantFirst);

    // The offset from GMT of a local date, in the signed 15-minute units of ISO 9660 dates.
    static std::int8_t GMTOffsetUnits(const std::tm& local);

    // Names given to the nodes (for tests and the hybrid builder); empty when none.
    std::string ISO9660NameOf(const FS_Node* node) const;
    std::u16string JolietNameOf(const FS_Node* node) const;

  private:
    // A name given, kept in its tree's pool (a small entry per item rather than a string).
    struct NameRef {
        std::uint32_t offset;
        std::uint16_t length;
    };
    // One tree of the image: the ISO 9660 tree, or the Joliet tree beside it. Both are named,
    // laid out, written and streamed by the same steps; only the naming rules and the descriptor
    // that points at a tree differ.
    struct Tree {
        explicit Tree(ISOFormat f) : format(f) {}
        ISOFormat format;
        std::vector<isoDirData> dirs;                                // in path-table order
        std::unordered_map<const FS_Node*, std::uint32_t> dirIndex;  // a folder's place in dirs
        // Each item's identifier as its records hold it: d-characters, or UCS-2 big-endian.
        std::unordered_map<const FS_Node*, NameRef> names;
        std::string pool;
        std::uint32_t pathTableBytes = 0, pathTableBlocks = 0;
        std::uint32_t lPathTableBlock = 0, mPathTableBlock = 0;  // the two copies, one after the other
        std::uint32_t firstDirBlock = 0, dirBlocks = 0;          // the directories, after both tables
        // The two path tables while the image streams (the whole header area holds them otherwise).
        std::unique_ptr<std::uint8_t[]> pathTables;
    };
    // One directory being written: its bytes, and the first failure of a child's records.
    struct DirectoryOut {
        std::uint8_t* bytes;
        std::uint32_t limit;  // the size the layout gave the directory
        tvx::Status status = tvx::kNoErr;
    };
    // The descriptors' dates (ECMA-119, 8.4.26-8.4.29); expiration and effective stay unset.
    struct Dates {
        std::tm creation{};
        std::tm modification{};
        std::tm expiration{};
        std::tm effective{};
    };

    // The trees this image records: the ISO 9660 tree, then the Joliet tree when asked.
    std::span<Tree> trees() { return {fTrees.data(), fFormat == kISO9660Joliet ? 2u : 1u}; }
    Tree& isoTree() { return fTrees[0]; }
    const Tree& isoTree() const { return fTrees[0]; }
    Tree& jolietTree() { return fTrees[1]; }
    const Tree& jolietTree() const { return fTrees[1]; }

    // The steps of building the headers, in order.
    tvx::Status BuildDirQueue(Tree& tree);
    // Names the children of a folder and lists them in the order of their records.
    tvx::Status nameISOChildren(Tree& tree, FS_Node* dir, std::vector<FS_Node*>* records);
    tvx::Status nameJolietChildren(Tree& tree, CS_UCConverters pair, FS_Node* dir,
                                   std::vector<FS_Node*>* records);
    void noteJolietRename(const FS_Node* child, const std::u16string& name, const FS_Node* twin);
    static void keepName(Tree& tree, const FS_Node* node, std::string_view identifier);
    void CalculateTablesSize();
    std::uint32_t DirRecSize(const std::vector<FS_Node*>& records, const Tree& tree);
    std::uint32_t CountADirRecSize(std::uint32_t n, bool withAppleExtension);
    std::uint32_t GetNodeLBN(FS_Node* folder, std::uint32_t* sizeInBlocks, const Tree& tree);
    void CreatePVD();
    void CreateSVD();
    void CreateVDT();
    void fillDescriptor(std::uint8_t* d, const Tree& tree);
    tvx::Status CreatePT(Tree& tree);
    // The directories of a tree, into the whole header area when it is made, else each once into
    // scratch space, so that a failure stops the image before its first block.
    tvx::Status CreateDT(const Tree& tree);
    tvx::Status writeDirectoryBlocks(const isoDirData& dir, const Tree& tree, std::uint8_t* bytes);
    std::uint32_t NodeToDirRecBlk(DirectoryOut& out, std::uint32_t offset, FS_Node* child, const Tree& tree);
    // One record of `node` (part: which extent of a fork larger than one record describes).
    tvx::Status WriteDirectory(std::uint8_t* record, FS_Node* node, std::int8_t kind, const Tree& tree,
                               std::uint32_t part = 0);
    void AddAppleExtensions(std::uint8_t* record, std::uint32_t fileType, std::uint32_t creator,
                            std::uint16_t finderFlags);

    static constexpr std::size_t kJolietMaxNameUnits = 64;
    static std::string_view identifierOf(const Tree& tree, const FS_Node* node);
    bool hasAssociatedRecords(const Tree& tree) const;
    std::uint64_t resourceSizeOf(const FS_Node* node) const;
    FS_FileLocTable* fileTable() { return fHybridTable ? fHybridTable : &fFileLocTable; }
    std::tm nowLocal() const;
    static std::uint32_t extentRecords(std::uint64_t bytes);
    // The header block in memory (descriptors, path tables; every block once the whole area is
    // made), or null for a directory block that is made as it is streamed.
    std::uint8_t* headerBlock(std::uint32_t block);
    tvx::Status streamDirectoryBlock(std::uint32_t block, std::uint8_t* out);
    tvx::Status shiftDirectory(std::uint8_t* directory, std::uint32_t length, std::uint32_t delta, int depth);

    // What the user and the caller chose.
    ISOFormat fFormat;
    std::string fVolumeIdentifier;
    ISO9660Identifiers fIdentifiers;  // the system identifier is never empty
    Dates fDates;
    bool fAppleExtension;
    bool fAppendVersion;
    bool fXA;
    std::uint32_t fSessionOffset;
    std::uint32_t fVolumeSpaceSize = 0;
    FS_FileLocTable* fHybridTable = nullptr;

    // The trees and the layout of the image.
    std::array<Tree, 2> fTrees{Tree(kISO9660Only), Tree(kISO9660Joliet)};
    std::uint32_t fDescriptorBlocks = 0;  // from block 16: primary, [supplementary,] terminator
    std::uint32_t fHeaderBlocks = 0;      // blocks 16 up to the end of the last directory
    std::uint32_t fDataAreaOffset = 0;
    std::uint32_t fDataBlocks = 0;
    tvx::Status fHeaderStatus = tvx::kNoErr;

    // What the stream holds in memory: the descriptors and each tree's path tables, or the whole
    // header area once a hybrid or a caller asked for it; and the directory being streamed.
    std::unique_ptr<std::uint8_t[]> fDescriptors;
    std::unique_ptr<std::uint8_t[]> fAllHeaders;
    std::vector<std::uint8_t> fDirCache;
    const isoDirData* fCachedDir = nullptr;
    std::uint64_t fPosition = 0;
};

// The ISO 9660 image builder, with a Joliet tree beside the ISO 9660 tree when asked, the Apple
// extension, resource-fork records and the CD-ROM XA mark. It renders a content tree block by block
// as a producer: blocks 0-15 zero, the volume descriptors, path tables and directories from an
// in-memory header buffer, then the forks of the files streamed from their sources.
//
// Names, directories and block production are in ISO9660Directories.cpp, which never calls the
// volume structures; ISO9660VolumeStructures.cpp (layout, descriptors, path tables, dates and the
// header build that drives both) builds on the directory part.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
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
    using DirList = std::vector<isoDirData>;
    // The steps of building the headers, in order.
    tvx::Status BuildDirQueue();
    tvx::Status BuildDirQueue_Joliet();
    void CalculateTablesSize();
    std::uint32_t DirRecSize(const std::vector<FS_Node*>& records, ISOFormat format);
    std::uint32_t NodeToDirRecBlk(std::uint8_t* directory, std::uint32_t offset, FS_Node* child,
                                  ISOFormat format);
    std::uint32_t CountADirRecSize(std::uint32_t n, bool withAppleExtension);
    std::uint32_t GetNodeLBN(FS_Node* folder, std::uint32_t* sizeInBlocks, ISOFormat format);
    void CreatePVD();
    void CreateSVD();
    void CreateVDT();
    tvx::Status CreateDT();
    tvx::Status CreatePT();
    tvx::Status CreateDT_Joliet();
    tvx::Status CreatePT_Joliet();
    tvx::Status WriteDirectory(std::uint8_t* record, FS_Node* node, std::int8_t kind, ISOFormat format);
    void AddAppleExtensions(std::uint8_t* record, std::uint32_t fileType, std::uint32_t creator,
                            std::uint16_t finderFlags);

    tvx::Status buildQueue(bool joliet);
    // Names the children of a folder and lists them in the order of their records.
    tvx::Status nameISOChildren(FS_Node* dir, std::vector<FS_Node*>* records);
    tvx::Status nameJolietChildren(CS_UCConverters pair, FS_Node* dir, std::vector<FS_Node*>* records);
    void noteJolietRename(const FS_Node* child, const std::u16string& name, const FS_Node* twin);
    static constexpr std::size_t kJolietMaxNameUnits = 64;
    bool hasAssociatedRecords(ISOFormat format) const;
    std::string_view isoName(const FS_Node* node) const;
    std::u16string_view jolietName(const FS_Node* node) const;
    tvx::Status writeDirectoryBlocks(const isoDirData& dir, ISOFormat format, std::uint8_t* records);
    // The header block in memory (descriptors, path tables; every block once the whole area is
    // made), or null for a directory block that is made as it is streamed.
    std::uint8_t* headerBlock(std::uint32_t block);
    tvx::Status streamDirectoryBlock(std::uint32_t block, std::uint8_t* out);
    tvx::Status createDirectories(bool joliet);
    tvx::Status createPathTables(bool joliet);
    void fillDescriptor(std::uint8_t* d, bool joliet);
    std::uint32_t identifierBytes(const FS_Node* node, ISOFormat format) const;
    std::uint64_t resourceSizeOf(const FS_Node* node) const;
    FS_FileLocTable* fileTable() { return fHybridTable ? fHybridTable : &fFileLocTable; }
    std::tm nowLocal() const;
    static std::uint32_t extentRecords(std::uint64_t bytes);
    tvx::Status writeRecord(std::uint8_t* record, FS_Node* node, std::int8_t kind, ISOFormat format,
                            std::uint32_t part);
    tvx::Status shiftDirectory(std::uint8_t* directory, std::uint32_t length, std::uint32_t delta, int depth);

    std::string fVolumeIdentifier;
    std::string fSystemIdentifier;
    std::string fVolumeSetIdentifier;
    std::string fPublisherIdentifier;
    std::string fDataPreparerIdentifier;
    std::tm fCreationTime{};
    std::tm fModificationTime{};
    std::tm fExpirationTime{};
    std::tm fEffectiveTime{};
    bool fAppleExtension;
    bool fAppendVersion;
    bool fXA;
    DirList fDirs;
    std::unordered_map<const FS_Node*, std::uint32_t> fDirIndex;
    DirList fJolietDirs;
    std::unordered_map<const FS_Node*, std::uint32_t> fJolietDirIndex;
    FS_FileLocTable* fHybridTable = nullptr;
    std::unique_ptr<std::uint8_t[]> fHeader;        // blocks 16 up to the first directory, or all
    std::unique_ptr<std::uint8_t[]> fJolietTables;  // the Joliet path tables while streaming
    bool fAllHeaders = false;
    std::vector<std::uint8_t> fDirCache;  // the directory being streamed
    const isoDirData* fCachedDir = nullptr;
    std::uint64_t fPosition = 0;
    std::uint32_t fDataAreaOffset = 0;
    std::uint32_t fPathTableBytes = 0, fPathTableBlocks = 0;
    std::uint32_t fFirstDirBlock = 0;
    std::uint32_t fLPathTableBlock = 0, fMPathTableBlock = 0;
    std::uint32_t fDirBlocks = 0;
    std::uint32_t fHeaderBlocks = 0;
    std::uint32_t fDataBlocks = 0;
    std::uint32_t fJolietPathTableBytes = 0, fJolietPathTableBlocks = 0;
    std::uint32_t fFirstJolietDirBlock = 0;
    std::uint32_t fJolietLPathTableBlock = 0, fJolietMPathTableBlock = 0;
    std::uint32_t fJolietDirBlocks = 0;
    std::uint32_t fSessionOffset;
    std::uint32_t fVolumeSpaceSize = 0;
    // Names given, kept in one pool per scheme (a small entry per item rather than a string).
    struct NameRef {
        std::uint32_t offset;
        std::uint16_t length;
    };
    std::unordered_map<const FS_Node*, NameRef> fJolietNames;
    std::unordered_map<const FS_Node*, NameRef> fISONames;
    std::u16string fJolietPool;
    std::string fISOPool;
    ISOFormat fFormat;
    tvx::Status fHeaderStatus = tvx::kNoErr;
    std::uint32_t placeLimit_ = 0;           // bytes of the directory being written
    tvx::Status placeStatus_ = tvx::kNoErr;  // first failure while writing one child's records
};

// Import of an earlier ISO 9660 session of a disc: the list of the disc's data sessions, and the
// tree of one session whose every node is an import item pointing at its blocks on the disc.
//
// A disc is outside input. The descriptor and directory parsing runs over a small sector-reading
// interface (the drive through READ CD, or an image in tests and the fuzzer) and trusts nothing it
// reads: every record is bounds-checked, directories are size-capped, recursion is bounded and
// guarded against loops, and the whole walk works within a budget of bytes read and items made.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/content/FS_Tree.h"
#include "engine/device/DeviceConnection.h"

// Status codes of the import: kTNC_ErrNoVolume and kTNC_ErrUnreadable (platform/core/StatusList.inc).

inline constexpr std::uint32_t kTNC_BlockSize = 2048;
// Limits of what one import takes from a disc.
inline constexpr std::uint32_t kTNC_MaxDirectoryBytes = 16u << 20;  // one directory extent
inline constexpr std::uint32_t kTNC_MaxHeldBytes = 64u << 20;       // directory data held along one path
inline constexpr std::uint64_t kTNC_MaxTotalDirectoryBytes = 512ull << 20;  // read over the whole walk
inline constexpr std::uint32_t kTNC_MaxDepth = 128;                         // directory levels below the root
inline constexpr std::uint32_t kTNC_MaxItems = 2u << 20;  // records taken over the whole walk
inline constexpr std::uint32_t kTNC_MaxReadBlocks = 32;   // blocks per READ CD command
inline constexpr std::uint32_t kTNC_MaxTitleBytes = 255;
inline constexpr std::uint32_t kTNC_ReadCDTimeoutMs = 10000;

// One data session of a disc.
struct TNC_ISO9660Session {
    std::uint8_t sessionNumber;  // 1 for the first session; 0 marks an unused record (never returned)
    std::uint8_t dataMode;       // 1: Mode 1 sectors; 2: Mode 2 Form 1 (XA)
    std::uint8_t firstTrack;
    std::uint32_t startBlock;  // logical start address of the first track
    std::uint32_t trackSize;   // its size in blocks
    std::tm creationDate;      // volume creation date of the primary descriptor (weekday 7)
    char volumeName[33];       // UTF-8, zero-terminated, trailing spaces removed
    DC_DeviceRef deviceRef;
};

// Reads 2048-byte user-data blocks. False when any of them cannot be read.
class TNC_SectorReader {
  public:
    virtual ~TNC_SectorReader() = default;
    virtual bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) = 0;
};

// The drive through READ CD of the given sector type (1: Mode 1, otherwise Mode 2 Form 1), in
// commands of at most kTNC_MaxReadBlocks blocks.
class TNC_DeviceSectorReader final : public TNC_SectorReader {
  public:
    TNC_DeviceSectorReader(DC_DeviceRef device, std::uint8_t mode) : device_(device), mode_(mode) {}
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override;

  private:
    DC_DeviceRef device_;
    std::uint8_t mode_;
};

// Items of a session that were not imported, and why. The walk goes on past them.
enum class TNC_SkipReason : std::uint8_t {
    MultiExtentGap,  // a file in several extents that do not follow each other on the disc
    DuplicateName,   // a name already taken in its folder (names differing only in case are one)
    Unnamed,         // a record with an empty name
};
struct TNC_SkippedItem {
    std::string path;  // titles from below the root, joined by "\"
    TNC_SkipReason reason;
};
struct TNC_ImportReport {
    std::vector<TNC_SkippedItem> skipped;
};

// ---- Over any sector reader ----

// The primary and Joliet descriptors of a session starting at `start`: blocks start + 16 onward,
// at most 20, up to the first that is not a primary or supplementary descriptor. A supplementary
// descriptor counts as Joliet only with a Joliet escape sequence. The last of each kind is kept.
struct TNC_VolumeDescriptors {
    bool hasPrimary = false;
    bool hasJoliet = false;
    std::uint8_t primary[kTNC_BlockSize];
    std::uint8_t joliet[kTNC_BlockSize];
};
void TNC_ReadVolumeDescriptors(TNC_SectorReader& reader, std::uint32_t start, TNC_VolumeDescriptors* out);

// The tree of the session starting at `start`. 0 with a new tree; kErrBadArgument, kErrNoMemory,
// kTNC_ErrNoVolume, kTNC_ErrUnreadable. On failure the output is null. `report` (may be null) receives the
// items left out.
tvx::Status TNC_ImportTrack(TNC_SectorReader& reader, std::uint32_t start, FS_Tree** tree,
                            TNC_ImportReport* report);

// Reads one directory extent and builds its entries under parent, recursing into subdirectories.
// unicodeNames: the identifiers are Joliet UCS-2. 0, kErrBadArgument, kErrNoMemory, kTNC_ErrNoVolume,
// kTNC_ErrUnreadable.
tvx::Status TNC_WalkDirectory(TNC_SectorReader& reader, std::uint32_t block, std::uint32_t size,
                              FS_Node* parent, bool unicodeNames, TNC_ImportReport* report);

// Fills the volume part of a session record (creation date, volume name) from the session's
// descriptors. False when block start + 16 cannot be read or holds no "CD001" descriptor.
bool TNC_ReadSessionVolume(TNC_SectorReader& reader, std::uint32_t start, TNC_ISO9660Session* record);

// ---- Over a drive ----

// 0 with a malloc'd array of the disc's data sessions (count 0 and a null array when there is
// none); kErrBadArgument; kErrNoMemory; the failure code of the disc information or TOC query. The drive is
// held exclusively meanwhile.
tvx::Status TNC_GetValidISOSessionInfo(DC_DeviceRef device, TNC_ISO9660Session** sessions,
                                       std::uint16_t* count);
tvx::Status TNC_ISO9660SessionToFSTree(const TNC_ISO9660Session* session, FS_Tree** tree);
tvx::Status iso9660TrackToFSTree(DC_DeviceRef device, std::uint32_t startBlock, std::uint8_t mode,
                                 FS_Tree** tree);
tvx::Status walkAllDirectoryTable(DC_DeviceRef device, std::uint32_t block, std::uint32_t size,
                                  FS_Node* parent, bool unicodeNames, std::uint8_t mode);
// A malloc'd buffer of count x 2048 bytes, or null.
void* readDataFromDevice(DC_DeviceRef device, std::uint32_t block, std::uint32_t count, std::uint8_t mode);
// The five bytes at p are "CD001" (callers pass the descriptor's address plus 1).
bool isValidVolumeDesc(const char* p);

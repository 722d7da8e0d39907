// Import of an earlier ISO 9660 session of a disc: the list of the disc's data sessions, and the
// tree of one session whose every node is an import item pointing at its blocks on the disc.
//
// Names come from the session's Rock Ridge entries where its ISO 9660 tree carries them (they are
// the fullest: any length to 255 bytes, letter case, every character but "/"; Linux and xorriso read
// them first as well), else from its Joliet tree, else from its ISO 9660 identifiers. A symbolic
// link, a device, pipe or socket has no form in the volumes a new session is written in: each is
// left out and reported. A CD's sessions are found in its full table of
// contents; a DVD's or BD's, whose drives have none, track by track in READ TRACK INFORMATION, as
// cdrskin, growisofs and xorriso find them. A DVD+RW (or BD-RE) has no session to keep: a burn
// writes it over from block 0.
//
// A disc is outside input. The descriptors and directories are read by the ISO 9660 reader of
// engine/filesystems over a small sector-reading interface (the drive through READ CD, or an image
// in tests and the fuzzer), which trusts nothing it reads and walks within a budget of bytes read
// and items made.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/content/FS_Tree.h"
#include "engine/content/ImportSource.h"
#include "engine/device/DeviceConnection.h"
#include "engine/readers/ISO9660Reader.h"

// Status codes of the import: kTNC_ErrNoVolume and kTNC_ErrUnreadable (platform/core/StatusList.inc).

inline constexpr std::uint32_t kTNC_BlockSize = kISO9660ReadBlockSize;
// Limits of what one import takes from a disc (the walk's own are the reader's).
inline constexpr std::uint32_t kTNC_MaxDirectoryBytes = kISO9660MaxDirectoryBytes;
inline constexpr std::uint32_t kTNC_MaxDepth = kISO9660MaxDepth;
inline constexpr std::uint32_t kTNC_MaxTitleBytes = kISO9660MaxTitleBytes;
inline constexpr std::uint32_t kTNC_MaxReadBlocks = 32;  // blocks per READ CD command
inline constexpr std::uint32_t kTNC_ReadCDTimeoutMs = 10000;
// Tracks of a DVD asked for in READ TRACK INFORMATION, the last ones first.
inline constexpr std::uint32_t kTNC_MaxDVDTracks = 1024;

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
using TNC_SectorReader = ISO9660SectorReader;

// The drive through READ CD of the given sector type (1: Mode 1, otherwise Mode 2 Form 1), or on
// a DVD or BD (dvd) through READ(10), in commands of at most kTNC_MaxReadBlocks blocks.
class TNC_DeviceSectorReader final : public TNC_SectorReader {
  public:
    TNC_DeviceSectorReader(DC_DeviceRef device, std::uint8_t mode, bool dvd = false)
        : device_(device), mode_(mode), dvd_(dvd) {}
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override;

  private:
    DC_DeviceRef device_;
    std::uint8_t mode_;
    bool dvd_;
};

// Items of a session that were not imported, and why. The walk goes on past them.
enum class TNC_SkipReason : std::uint8_t {
    MultiExtentGap,   // a file in several extents that do not follow each other on the disc
    DuplicateName,    // a name already taken in its folder
    Unnamed,          // a record with an empty name
    ReservedName,     // a folder's record of itself or of its parent, named "." or ".."
    BeyondDisc,       // blocks past the end of the volume or of the disc
    ForkWithoutFile,  // a resource fork of the ISO 9660 tree whose file the Joliet tree does not show
    InSystemArea,     // a file whose bytes would lie ahead of the volume descriptors (extent 0 and on)
    SymbolicLink,     // a Rock Ridge symbolic link: no volume a session is written in holds links
    SpecialFile,      // a Rock Ridge device, pipe or socket
};
struct TNC_SkippedItem {
    std::string path;  // titles from below the root, joined by "\"
    TNC_SkipReason reason;
    std::string linkTarget;  // where a symbolic link points
};
// The line of a log or a note that tells of an item left out and why. A symbolic link's reason is
// `linkReason`, which names the format the new session is written in (`BP_LinkLeftOutText`), or
// speaks of every format when none is given (an import's own log, before a format is chosen).
std::string TNC_SkippedItemText(const TNC_SkippedItem& item, const std::string& linkReason = std::string());
// An item of a session imported under another name: its record was named "." or "..", which every
// reader takes for a folder itself and its parent, so it takes UnreservedTitle's (FS_Node.h).
struct TNC_RenamedItem {
    std::string path;  // its place, titles from below the root joined by "\", with its name on the disc
    std::string to;    // the title it has in the tree
};
// The line of a log or a note that tells of an item renamed and why.
std::string TNC_RenamedItemText(const TNC_RenamedItem& item);
struct TNC_ImportReport {
    std::vector<TNC_SkippedItem> skipped;
    std::vector<TNC_RenamedItem> renamed;
    // Why a session that cannot be imported is refused, in words; empty when it was imported.
    std::string refusal;
};

// ---- Over any sector reader ----

// The tree of the session starting at `start`. 0 with a new tree; kErrBadArgument, kErrNoMemory,
// kTNC_ErrNoVolume, kTNC_ErrUnreadable. On failure the output is null. `report` (may be null) receives the
// items left out. Every node of the tree shares one record of the disc it came from: the drive and
// data mode of `origin` (when given), the session's start and its volume's identity as read here.
tvx::Status TNC_ImportTrack(TNC_SectorReader& reader, std::uint32_t start, FS_Tree** tree,
                            TNC_ImportReport* report, const TNC_ImportSource* origin = nullptr);

// The identity of the session at `start`: its volume space size, creation date, volume name and
// boot record, read from its primary volume descriptor. False when it has none.
bool TNC_ReadImportSource(TNC_SectorReader& reader, std::uint32_t start, TNC_ImportSource* source);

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
// `refusal` (may be null) receives why a disc that holds sessions lists none of them (a disc written
// over in place), or why its last sessions are missing from the list (the drive refused READ TRACK
// INFORMATION for their first track); it is cleared otherwise.
tvx::Status TNC_GetValidISOSessionInfo(DC_DeviceRef device, TNC_ISO9660Session** sessions,
                                       std::uint16_t* count, std::string* refusal = nullptr);
// `report` (may be null) receives the items left out and why a session is refused.
tvx::Status TNC_ISO9660SessionToFSTree(const TNC_ISO9660Session* session, FS_Tree** tree,
                                       TNC_ImportReport* report = nullptr);
tvx::Status iso9660TrackToFSTree(DC_DeviceRef device, std::uint32_t startBlock, std::uint8_t mode,
                                 FS_Tree** tree, TNC_ImportReport* report = nullptr);
tvx::Status walkAllDirectoryTable(DC_DeviceRef device, std::uint32_t block, std::uint32_t size,
                                  FS_Node* parent, bool unicodeNames, std::uint8_t mode);
// ---- Where imported items may go ----

// Whether the disc in `destination` is the one the source was read from: the same drive (by its
// reference for an import of this run, by its vendor, model and revision for one read back from a
// document) holding a session at the same start whose volume has the same identity. The image
// pseudo-drive never is. `why` (may be null) receives what differs, for a log.
bool TNC_ImportSourceIsOnDrive(const TNC_ImportSource& source, DC_DeviceRef destination, std::string* why);
// Why a burn of `tree` to `destination` would write imported items that name blocks of another
// disc, in the words a person is told ("The imported folder "holiday (Imported)" refers to files
// on the disc it was read from; ..."); empty when every imported item's disc is the destination's.
// Reads the destination's disc once for each import in the tree.
std::string TNC_ImportDestinationRefusal(const FS_Tree* tree, DC_DeviceRef destination);
// The outermost imported items of a tree (each import's folder, or the items merged into a folder
// of the layout), in tree order, with their sources; items without a source are not listed.
std::vector<const FS_Node*> TNC_ImportedTops(const FS_Tree* tree);
// The drive's vendor, model and revision, as the drive list gives them; false when it names none.
bool TNC_DriveIdentity(DC_DeviceRef drive, TNC_ImportSource* source);

// A malloc'd buffer of count x 2048 bytes, or null.
void* readDataFromDevice(DC_DeviceRef device, std::uint32_t block, std::uint32_t count, std::uint8_t mode);

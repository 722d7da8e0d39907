// Reading an ISO 9660 volume back (ECMA-119): its volume descriptors and its directory hierarchy,
// over any source of 2048-byte blocks (a drive, an image), with the Rock Ridge names, links and
// relocated directories (RRIP 1.12 over SUSP 1.12) where the volume carries them. The session
// import builds its content tree on top of it.
//
// A disc is outside input. Everything here trusts nothing it reads: every record is bounds-checked,
// directories are size-capped, recursion is bounded and guarded against loops, and one walk works
// within a budget of bytes read and entries taken. Failures are kTNC_ErrNoVolume (no volume, or a
// malformed directory), kTNC_ErrUnreadable (a block could not be read, or a limit was passed) and
// kErrNoMemory.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Status.h"

inline constexpr std::uint32_t kISO9660ReadBlockSize = 2048;
// Blocks of the system area ahead of the volume descriptors (ECMA-119, 6.2.1).
inline constexpr std::uint32_t kISO9660SystemAreaBlocks = 16;
// Limits of one walk.
inline constexpr std::uint32_t kISO9660MaxDirectoryBytes = 16u << 20;  // one directory extent
inline constexpr std::uint32_t kISO9660MaxHeldBytes = 64u << 20;       // directory data held along one path
inline constexpr std::uint64_t kISO9660MaxTotalDirectoryBytes = 512ull << 20;  // read over the whole walk
inline constexpr std::uint32_t kISO9660MaxDepth = 128;                         // levels below the root
inline constexpr std::uint32_t kISO9660MaxItems = 2u << 20;  // records taken over the whole walk
inline constexpr std::uint32_t kISO9660MaxTitleBytes = 255;
// System-use continuation areas (SUSP 5.1, "CE") one record may chain, as Linux's reader allows.
inline constexpr std::uint32_t kISO9660MaxContinuations = 32;
// Bytes of a Rock Ridge name or link target gathered before the rest is ignored.
inline constexpr std::size_t kISO9660MaxRockRidgeText = 4096;

// Reads 2048-byte user-data blocks. False when any of them cannot be read.
class ISO9660SectorReader {
  public:
    virtual ~ISO9660SectorReader() = default;
    virtual bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) = 0;
};

// The five bytes at p are "CD001", the standard identifier (ECMA-119, 8.1.2); callers pass the
// descriptor's address plus 1.
bool isValidVolumeDesc(const char* p);

// The primary and Joliet descriptors of a session starting at `start`: blocks start + 16 onward,
// at most 20, up to the first that is not a primary or supplementary descriptor. A supplementary
// descriptor counts as Joliet only with a Joliet escape sequence. The last of each kind is kept.
struct ISO9660VolumeDescriptors {
    bool hasPrimary = false;
    bool hasJoliet = false;
    std::uint32_t primaryBlock = 0;  // where each was read
    std::uint32_t jolietBlock = 0;
    std::uint8_t primary[kISO9660ReadBlockSize];
    std::uint8_t joliet[kISO9660ReadBlockSize];
    // Where neither was found, why, in words ("block 16 holds no volume descriptor").
    std::string fault;
};
void ISO9660_ReadVolumeDescriptors(ISO9660SectorReader& reader, std::uint32_t start,
                                   ISO9660VolumeDescriptors* out);

// The volume identifier of a descriptor (ECMA-119, 8.4.6) as UTF-8, from UCS-2 for a Joliet one,
// trailing blanks removed.
std::string ISO9660_VolumeIdentifier(const std::uint8_t* descriptor, bool unicode);

// The root directory's extent and size from the descriptor's root record (ECMA-119, 8.4.18).
// False when the record cannot be one; `why` then says what is wrong with it.
bool ISO9660_RootDirectory(const std::uint8_t* descriptor, std::uint32_t* extent, std::uint32_t* size,
                           std::string* why = nullptr);

// The sizes a volume gives its root directory, each both-endian number by its two halves: the
// descriptor's root record (ECMA-119, 8.4.18) and the root's own "." record, the first of its extent
// (9.1). Readers differ in which they take: isoinfo the descriptor's, the Linux kernel and libisofs
// the "." record's, all of them the little-endian half.
struct ISO9660RootSizes {
    std::uint32_t extent = 0;
    std::uint32_t descriptorLE = 0, descriptorBE = 0;
    bool dotRead = false;  // the root's first block was read and opens with a "." record
    std::uint32_t dotLE = 0, dotBE = 0;
    // Whether any of them differs from the size an import takes (the descriptor's little-endian half).
    bool disagree() const {
        return descriptorBE != descriptorLE || (dotRead && (dotLE != descriptorLE || dotBE != descriptorLE));
    }
};
// False when the descriptor's root record cannot be one (ISO9660_RootDirectory).
bool ISO9660_ReadRootSizes(ISO9660SectorReader& reader, const std::uint8_t* descriptor,
                           ISO9660RootSizes* out);

// Whether the volume's records carry system-use entries (Rock Ridge among them): the SUSP
// indicator ("SP", SUSP 5.3) opens the system-use area of the root directory's own record, the
// first of its extent. `skip` receives the bytes every later area begins with, to be passed over.
bool ISO9660_HasSystemUseEntries(ISO9660SectorReader& reader, std::uint32_t rootExtent, std::uint8_t* skip);

// The volume space size of a descriptor (ECMA-119, 8.4.8): the block after the volume's last.
std::uint32_t ISO9660_VolumeSpaceSize(const std::uint8_t* descriptor);

// Whether the session's volume descriptors, from block start + 16 to their terminator, hold an El
// Torito boot record (a descriptor of type 0 whose system identifier is "EL TORITO SPECIFICATION"):
// the session starts a computer. Blocks that cannot be read end the search.
bool ISO9660_HasBootRecord(ISO9660SectorReader& reader, std::uint32_t start);

// What names a session in a list: the primary descriptor's creation date (ECMA-119, 8.4.26; weekday
// 7; in this machine's zone when the descriptor names another) and the volume name, from the Joliet
// descriptor when one lies within blocks start + 16 to start + 29. False when block start + 16 cannot be read
// or holds no descriptor.
bool ISO9660_ReadSessionVolume(ISO9660SectorReader& reader, std::uint32_t start, std::tm* created,
                               std::string* name);

// The instant (Unix time) of a recorded date: its fields are the wall clock of a zone `zone`
// quarter hours east of GMT.
std::int64_t ISO9660_RecordedInstant(const std::tm& fields, int zone);

// One entry of a directory: a file's records (a multi-extent file's gathered into one) or a
// subdirectory's.
struct ISO9660Entry {
    std::string title;  // UTF-8, ";1" removed, at most kISO9660MaxTitleBytes; empty when unnamed
    // The identifier the record itself holds, in the form of `title`: the key that joins the
    // records of one file. It is the title but where a Rock Ridge name ("NM") replaces that.
    std::string isoName;
    bool directory = false;
    bool associated = false;  // the associated-file bit: a resource fork
    bool hidden = false;      // the existence bit: readers that honour it do not list the item
    std::uint32_t extent = 0;
    std::uint64_t size = 0;  // all extents of a file
    bool contiguous = true;  // the extents follow each other on the disc
    std::tm date{};          // recording date (ECMA-119, 9.1.5) as recorded, weekday 7
    std::int8_t zone = 0;    // its offset from GMT in quarter hours (0 where the byte is out of range)
    bool hasAppleExtension = false;
    std::uint32_t fileType = 0;
    std::uint32_t creator = 0;
    std::uint16_t finderFlags = 0;
    // Rock Ridge: a symbolic link ("SL", or a link's mode in "PX") and where it points, "/" between
    // components; a device, pipe or socket (its mode in "PX"); a directory moved out of a deep
    // tree ("RE"), which is met again where its child link ("CL") stands in for it. The record
    // of a child link comes as the directory it links to.
    bool symbolicLink = false;
    std::string linkTarget;
    bool special = false;
    bool relocated = false;
};

// One walk of a directory hierarchy, with its budget.
class ISO9660DirectoryWalk {
  public:
    using Visitor = std::function<tvx::Status(const ISO9660Entry&)>;

    // unicodeNames: the identifiers are Joliet UCS-2.
    ISO9660DirectoryWalk(ISO9660SectorReader& reader, bool unicodeNames)
        : reader_(reader), unicode_(unicodeNames) {}

    // Reads the Rock Ridge entries of every record, each system-use area after `skip` bytes
    // (ISO9660_HasSystemUseEntries). Continuation areas count towards the walk's budget.
    void UseRockRidge(std::uint8_t skip) {
        rockRidge_ = true;
        suspSkip_ = skip;
    }

    // Reads the directory extent at `block` and hands its entries, but its own and its parent's,
    // to `visit` in their order; the visitor walks a subdirectory by calling Walk again. The first
    // failure, or the first non-zero answer of the visitor, ends the walk and is answered. `path`
    // names the directory in failures ("/" the root, "/A/B" below it; empty: by its block only).
    tvx::Status Walk(std::uint32_t block, std::uint32_t size, const Visitor& visit,
                     const std::string& path = std::string());
    // Why the walk failed, in words ("the directory \"/A\" at block 21 holds a record of 20
    // bytes, ..."); empty while it has not, or when the visitor ended it.
    const std::string& Failure() const { return failure_; }
    // Ends a walk for a reason of the caller's, worded as the walk's own.
    tvx::Status Fail(tvx::Status code, std::uint32_t block, const std::string& path, const std::string& why);

  private:
    tvx::Status walkRecords(const std::uint8_t* buf, std::size_t size, const Visitor& visit);
    tvx::Status readRockRidge(const std::uint8_t* record, std::size_t suStart, std::size_t length,
                              ISO9660Entry* entry);
    tvx::Status continuationBlock(std::uint32_t block, const std::uint8_t** out, std::string* why);

    ISO9660SectorReader& reader_;
    bool unicode_;
    std::unordered_map<std::uint32_t, std::string> visited_;  // directory extents already walked, and whose
    std::vector<std::uint32_t> path_;                         // the extents of the directories being walked
    std::string recordFault_;                                 // what is wrong with a malformed record
    std::uint32_t depth_ = 0;
    std::uint64_t held_ = 0;  // bytes of the directories on the current path
    std::uint64_t totalRead_ = 0;
    std::uint32_t items_ = 0;
    std::string failure_;
    bool rockRidge_ = false;
    std::uint8_t suspSkip_ = 0;
    // The block of continuation areas read last: the areas of a directory's records share blocks.
    std::unique_ptr<std::uint8_t[]> continuation_;
    std::uint32_t continuationAt_ = 0;
    bool continuationHeld_ = false;
};

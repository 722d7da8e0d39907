// File references, catalog information, Finder information and the two forks of a file.
//
// A file reference is {absolute path, device, inode, no-follow flag}. Catalog information comes
// from statx. The resource fork and the Finder information of a file live in its AppleDouble
// companion "._name" in the same folder (as Apple systems leave them on foreign volumes); when
// there is no companion the Finder information may come from the extended attribute
// "user.com.apple.FinderInfo". A file merely named "._x" without the AppleDouble magic is an
// ordinary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Status.h"

namespace tvx::files {

// Failures of this layer (low 16 bits never 0 or 0xFFFF, as every platform status).
inline constexpr PlatformStatus kFilesNotFound = 0xE0000301;     // no such item (or a dangling link)
inline constexpr PlatformStatus kFilesNotRegular = 0xE0000302;   // a fork of something that is not a file
inline constexpr PlatformStatus kFilesIOError = 0xE0000303;      // the system refused a read or a stat
inline constexpr PlatformStatus kFilesNotAbsolute = 0xE0000304;  // paths are never taken relative
inline constexpr PlatformStatus kFilesNameTooLong = 0xE0000305;
inline constexpr PlatformStatus kFilesNotOpen = 0xE0000306;
inline constexpr PlatformStatus kFilesBadPosition = 0xE0000307;
inline constexpr PlatformStatus kFilesAccessDenied = 0xE0000308;

// A reference to one item. Copied by value; a default one is null.
struct FileRef {
    std::string path;          // absolute; for a followed reference free of links
    std::uint64_t device = 0;  // st_dev of the item when the reference was made
    std::uint64_t inode = 0;
    bool noFollow = false;  // names a symbolic link itself, not its target

    bool isNull() const { return path.empty(); }
};

// A reference from a path; symbolic links are followed, also the last component. The path must
// be absolute. kFilesNotFound when the item (or a link's target) does not exist.
PlatformStatus makeRefFromPath(std::string_view path, FileRef* out);

// A reference to the item `name` in the folder `parent` taken as itself: a symbolic link there is
// the link, not its target (its target need not exist).
PlatformStatus makeRefForLink(const FileRef& parent, std::string_view name, FileRef* out);

// The path of a reference (kPlatformBadArgument for a null one).
PlatformStatus refToPath(const FileRef& ref, std::string* out);

// Finder flags of interest.
inline constexpr std::uint16_t kFinderIsInvisible = 0x4000;
inline constexpr std::uint16_t kFinderIsAlias = 0x8000;

// Node flags of the catalog information.
inline constexpr std::uint16_t kNodeIsLocked = 0x0001;
inline constexpr std::uint16_t kNodeIsDirectory = 0x0010;

// The type and creator of a symbolic link taken as itself.
inline constexpr std::uint32_t kTypeSymLink = 0x736C6E6B;     // 'slnk'
inline constexpr std::uint32_t kCreatorSymLink = 0x72686170;  // 'rhap'

// Catalog information of one item.
struct CatalogInfo {
    std::uint32_t volume = 0;     // non-zero volume number (one per device, numbered from 1)
    std::uint16_t nodeFlags = 0;  // kNodeIsDirectory, kNodeIsLocked
    std::uint32_t mode = 0;       // st_mode (type and permission bits)
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t linkCount = 0;
    // Dates as Unix time (UTC seconds). The creation date comes from the AppleDouble file-dates
    // entry, then the birth time, then the modification time.
    std::int64_t createDate = 0;
    std::int64_t contentModDate = 0;
    std::int64_t attributeModDate = 0;  // st_ctime
    std::int64_t accessDate = 0;
    std::uint64_t dataLogicalSize = 0;  // a link taken as itself: the length of its text
    std::uint64_t rsrcLogicalSize = 0;
    // Finder information and extended Finder information, 16 bytes each, big-endian as Apple
    // volumes store them (file: type, creator, flags, location, folder; folder: rectangle, flags,
    // location, view).
    std::uint8_t finderInfo[16] = {};
    std::uint8_t extFinderInfo[16] = {};
    bool isMountPoint = false;  // a mounted volume other than "/"

    bool isDirectory() const { return (nodeFlags & kNodeIsDirectory) != 0; }
    std::uint32_t fileType() const;
    std::uint32_t creator() const;
    std::uint16_t finderFlags() const;  // bytes 8-9 of the Finder information for both kinds
    void setFileType(std::uint32_t t);
    void setCreator(std::uint32_t c);
    void setFinderFlags(std::uint16_t f);
};

// Reads the catalog information of an item. kFilesNotFound when it is gone.
PlatformStatus getCatalogInfo(const FileRef& ref, CatalogInfo* out);

// Plain questions about a path as given (relative or absolute, links followed), for callers that
// need no reference: it names a regular file; two paths name one item (device and inode).
bool isRegularFile(std::string_view path);
bool sameItem(std::string_view a, std::string_view b);

// ---- AppleDouble ----

inline constexpr std::uint32_t kAppleDoubleMagic = 0x00051607;
inline constexpr std::uint32_t kAppleSingleMagic = 0x00051600;
// Companions and their headers are outside input: only this much of a header is examined.
inline constexpr std::size_t kAppleDoubleHeaderCap = 64 * 1024;

// What a parsed AppleDouble (or AppleSingle) header says.
struct AppleDoubleInfo {
    bool hasFinderInfo = false;
    std::uint8_t finderInfo[32] = {};  // Finder information then extended Finder information
    bool hasDates = false;
    std::int64_t createDate = 0;  // Unix time
    std::int64_t modifyDate = 0;
    bool hasResourceFork = false;
    std::uint64_t rsrcOffset = 0;  // window of the resource fork inside the companion
    std::uint64_t rsrcLength = 0;
    // What of the companion was left out and why (the first such entry); empty when nothing was.
    std::string defect;
};

// Parses a header from the first `len` bytes of a companion whose whole size is `fileSize`.
// False when the bytes are not AppleDouble/AppleSingle. Entries that run past `fileSize` (the
// resource fork) or past `len` (Finder information, dates) are ignored, never read, and said in
// `defect`. Reading an item's catalog information or forks names such a companion once per run
// on standard error (a warning).
bool parseAppleDouble(const std::uint8_t* data, std::size_t len, std::uint64_t fileSize,
                      AppleDoubleInfo* out);

// The companion path of an item ("/a/b" -> "/a/._b"); empty for "/" or a path ending in "/".
std::string companionPath(std::string_view path);

// True when `path` names a file that is a valid companion of another item (its name starts with
// "._" and it carries the magic). Folder walks skip these.
bool isAppleDoubleCompanion(std::string_view path);

// The entries of a folder, sorted by name, without "." and "..", without valid companions.
PlatformStatus listFolder(const FileRef& folder, std::vector<std::string>* names);

// One entry of a folder listing, with what the listing itself tells about it.
struct FolderEntry {
    enum class Kind : std::uint8_t { Unknown, Link, Other };
    std::string name;
    Kind kind = Kind::Unknown;     // from the folder's own record; Unknown when it does not say
    bool companionListed = false;  // the folder holds an entry "._name" (valid or not)
};

// The same entries as listFolder, in the same order, with what the listing tells about each.
PlatformStatus listFolderEntries(const FileRef& folder, std::vector<FolderEntry>* entries);

// The reference and catalog information of an entry of a folder listed by listFolderEntries,
// exactly as makeRefFromPath(folder path + "/" + name) and getCatalogInfo would give them, but
// with fewer system calls: the folder's path is already free of links, so an entry that is not
// a link has the real path folder + "/" + name, and a companion that the listing did not show
// need not be looked for. `folder` must be a followed reference (from makeRefFromPath or from
// this function). False, with *ref and *info untouched, whenever the short way does not apply
// (the entry is a link, is gone, or the folder is not a followed reference): take the plain way.
bool refAndInfoInFolder(const FileRef& folder, const FolderEntry& entry, FileRef* ref, CatalogInfo* info);

// Checks source paths as makeRefFromPath followed by getCatalogInfo would, with fewer system calls
// where items share a folder: each folder is resolved and listed once (the listing tells which
// items have a companion) and each item then costs one statx relative to its folder, and (without a
// companion) one read of its Finder information attribute, also relative to the folder where the
// kernel offers that (getxattrat). An item that is a symbolic link, or whose folder cannot be
// opened, takes the plain way. Fastest when the items of a folder come together. One object serves
// one thread at a time.
class ItemChecker {
  public:
    ItemChecker();
    ~ItemChecker();
    ItemChecker(const ItemChecker&) = delete;
    ItemChecker& operator=(const ItemChecker&) = delete;

    // The statuses of makeRefFromPath and getCatalogInfo; *ref and *info are set on success.
    PlatformStatus check(std::string_view path, FileRef* ref, CatalogInfo* info);

  private:
    struct Folder;
    Folder* enter(std::string_view folderPath);
    std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
    Folder* current_ = nullptr;
};

// ---- Forks ----

enum class Fork { Data, Resource };
enum class SeekOrigin { Start, Current, End };

// A read stream over one fork of a file. The data fork is opened with O_NONBLOCK and accepted
// only when it is a regular file (a link taken as itself reads its link text). The resource fork
// is a window into the companion; a file without one has an empty resource fork.
class ForkStream {
  public:
    ForkStream() = default;
    ~ForkStream();
    ForkStream(const ForkStream&) = delete;
    ForkStream& operator=(const ForkStream&) = delete;
    ForkStream(ForkStream&& other) noexcept;
    ForkStream& operator=(ForkStream&& other) noexcept;

    PlatformStatus open(const FileRef& ref, Fork fork);
    void close();
    bool isOpen() const { return open_; }

    // Reads up to `count` bytes from the current position. kPlatformOK with *got < count means
    // the end of the fork was reached (*got is 0 at the end); a failed read answers kFilesIOError
    // with *got holding what was read before the failure.
    PlatformStatus read(void* buffer, std::size_t count, std::size_t* got);
    // Moves the position (never before 0; past the end reads nothing). *newPosition may be null.
    PlatformStatus seek(std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition);
    std::int64_t position() const { return pos_; }
    std::uint64_t length() const { return length_; }
    bool atEnd() const { return open_ && std::uint64_t(pos_) >= length_; }

  private:
    bool open_ = false;
    int fd_ = -1;             // -1 for an empty resource fork or a link's text
    std::uint64_t base_ = 0;  // start of the window inside the file
    std::uint64_t length_ = 0;
    std::int64_t pos_ = 0;
    std::string memory_;  // the link text when the fork is a link's
    bool fromMemory_ = false;
};

// ---- Volumes ----

// True when `path` is a mount point other than "/".
bool isMountPoint(std::string_view path);
// The volume number of a device (the number catalog information gives its items).
std::uint32_t volumeNumberOfDevice(std::uint64_t device);

// Free bytes for an unprivileged user on the volume holding `path`.
PlatformStatus volumeFreeBytes(std::string_view path, std::uint64_t* out);

}  // namespace tvx::files

/*
 * Turns paths into references (real path, device, inode) and reads from them the catalog
 * information, folder entries and fork bytes of an item. Catalog information starts from one
 * statx, then takes Finder information, creation date and fork size from the "._" companion, with
 * an extended attribute standing in for missing Finder information. The single-item, folder and
 * many-item ways all end in the same function, so they fill the fields alike; the faster two fall
 * back, or tell their caller to, when a case is not simple. Volume numbers, the companions already
 * warned about and the knowledge that a system call is missing are shared by the whole process.
 */
#include "platform/files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/core/ByteOrder.h"
#include "platform/core/Log.h"
#include "platform/files/Paths.h"

namespace tvx::files {

namespace {

constexpr std::int64_t kAppleDoubleEpoch =
    946684800;  // 2000-01-01 00:00 UTC, the zero of the file-dates entry
constexpr std::uint32_t kEntryResourceFork = 2;
constexpr std::uint32_t kEntryFileDates = 8;
constexpr std::uint32_t kEntryFinderInfo = 9;
constexpr std::size_t kAppleDoubleFixedHeader = 26;

// Callers pass errno on at once or from a saved copy, since closing a descriptor in between may
// change it. ELOOP counts as not found: it comes from a circle of links or from a link met under
// O_NOFOLLOW.
PlatformStatus fromErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return kFilesNotFound;
        case EACCES:
        case EPERM:
            return kFilesAccessDenied;
        case ENAMETOOLONG:
            return kFilesNameTooLong;
        case ENOMEM:
            return kPlatformNoMemory;
        default:
            return kFilesIOError;
    }
}

// A NUL inside a string_view would end the path early in the C calls, so another item than the one
// named would be opened.
bool hasNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

// One volume number per device, numbered from 1 in the order they are met; never 0.
std::uint32_t volumeNumber(std::uint64_t device) {
    static std::mutex mutex;
    static std::map<std::uint64_t, std::uint32_t> numbers;
    // Finding and adding happen under one lock, so two threads meeting a new device get the same
    // number. Entries are never removed, which keeps size + 1 unused and a number valid for the
    // whole run.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = numbers.find(device);
    if (it != numbers.end()) return it->second;
    const std::uint32_t n = static_cast<std::uint32_t>(numbers.size() + 1);
    numbers.emplace(device, n);
    return n;
}

// The creation time is asked for, but a file system may not have it; stx_mask tells whether it was
// filled in.
int statItem(const std::string& path, bool noFollow, struct statx* st) {
    return statx(AT_FDCWD, path.c_str(), noFollow ? AT_SYMLINK_NOFOLLOW : 0, STATX_BASIC_STATS | STATX_BTIME,
                 st);
}

std::string folderPart(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Reads until count bytes are in or the file ends, and returns 0 or the errno. An early end is no
// error: asking 100 bytes of a 60-byte rest returns 0 with *got = 60, so callers have to look at
// *got. pread leaves the descriptor's own position alone.
int readAll(int fd, std::uint8_t* buf, std::size_t count, std::uint64_t offset, std::size_t* got) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, buf + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            *got = done;
            return errno;
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    *got = done;
    return 0;
}

// A companion that leaves part of its file out (a resource fork running past its end, a header of
// another version) is named once per run: what it should have given is missing without it.
void noteMalformedCompanion(const std::string& path, const std::string& why) {
    static std::mutex mutex;
    static std::set<std::string> named;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // insert reports whether the path was new, so test and entry are one step under the lock.
        // The lock is released before logging.
        if (!named.insert(path).second) return;
    }
    logf(LogLevel::Warn, "AppleDouble companion %s: %s", path.c_str(), why.c_str());
}

// Opens a companion and parses its header. False when there is none or it is not AppleDouble.
// On success *fdOut (when given) keeps the open descriptor.
bool readCompanion(const std::string& itemPath, AppleDoubleInfo* info, int* fdOut, std::uint64_t* sizeOut) {
    const std::string cpath = companionPath(itemPath);
    if (cpath.empty()) return false;
    // O_NONBLOCK keeps the open from waiting when a FIFO has the companion's name; fstat on the
    // descriptor then turns away whatever is not a regular file.
    const int fd = open(cpath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    // Only the head is held in memory, up to kAppleDoubleHeaderCap. The full size goes to the
    // parser separately, so it can check a resource fork that lies beyond the bytes read.
    std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(size, kAppleDoubleHeaderCap)));
    std::size_t got = 0;
    if (readAll(fd, head.data(), head.size(), 0, &got) != 0) {
        close(fd);
        return false;
    }
    if (!parseAppleDouble(head.data(), got, size, info)) {
        close(fd);
        // A file without the AppleDouble magic merely has a name starting with "._" and is passed
        // over silently; a warning is due only when the magic is right and the rest is not.
        if (got >= 4 && getBE32(head.data()) == kAppleDoubleMagic)
            noteMalformedCompanion(cpath,
                                   "its header is not one this program reads (cut short or of another "
                                   "version); it is kept as a file of its own and its item gets no "
                                   "resource fork or Finder information from it");
        return false;
    }
    if (!info->defect.empty()) noteMalformedCompanion(cpath, info->defect);
    // With fdOut the descriptor now belongs to the caller, who must close it even when no resource
    // fork was found. On each false return it is already closed, or was never opened, and *fdOut
    // is untouched.
    if (fdOut) {
        *fdOut = fd;
    } else {
        close(fd);
    }
    if (sizeOut) *sizeOut = size;
    return true;
}

}  // namespace

// ---- References ----

PlatformStatus makeRefFromPath(std::string_view path, FileRef* out) {
    if (!out || hasNul(path)) return kPlatformBadArgument;
    if (path.empty() || path[0] != '/') return kFilesNotAbsolute;
    if (path.size() >= PATH_MAX) return kFilesNameTooLong;
    const std::string p(path);
    FileRef ref;
    struct statx st;
    // The kernel resolves the path once (every link on the way, the last one too); the
    // descriptor's name is then the item's real path. realpath() serves where /proc does not.
    const int fd = open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno);
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) != 0) {
        const int e = errno;
        close(fd);
        return fromErrno(e);
    }
    std::string real;
    const bool named = readLinkText("/proc/self/fd/" + std::to_string(fd), &real);
    close(fd);
    if (named && !real.empty() && real[0] == '/') {
        ref.path = std::move(real);
    } else {
        ref.path = resolvedPath(p);
        if (ref.path.empty()) return fromErrno(errno);
    }
    ref.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    ref.inode = st.stx_ino;
    // The stored path has its links resolved, so later calls may follow links without ending
    // somewhere else.
    ref.noFollow = false;
    *out = std::move(ref);
    return kPlatformOK;
}

// Names an entry of parent without resolving it, so a link stays a link. The name must be a single
// component: with a slash or ".." the reference could leave the parent folder.
PlatformStatus makeRefForLink(const FileRef& parent, std::string_view name, FileRef* out) {
    if (!out || parent.isNull() || name.empty() || hasNul(name) || name.find('/') != std::string_view::npos ||
        name == "." || name == "..")
        return kPlatformBadArgument;
    if (name.size() > NAME_MAX) return kFilesNameTooLong;
    FileRef ref;
    ref.path = parent.path;
    if (ref.path.back() != '/') ref.path += '/';
    ref.path.append(name);
    struct statx st;
    if (statItem(ref.path, true, &st) != 0) return fromErrno(errno);
    ref.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    ref.inode = st.stx_ino;
    ref.noFollow = true;
    *out = std::move(ref);
    return kPlatformOK;
}

PlatformStatus refToPath(const FileRef& ref, std::string* out) {
    if (!out || ref.isNull()) return kPlatformBadArgument;
    *out = ref.path;
    return kPlatformOK;
}

// ---- Catalog information ----

std::uint32_t CatalogInfo::fileType() const {
    // The type is in bytes 0 to 3, the creator in 4 to 7 and the flags in 8 and 9, all big-endian
    // as in the companion: type 'TEXT' (0x54455854) is stored as 54 45 58 54 on each kind of
    // processor.
    return getBE32(finderInfo);
}
std::uint32_t CatalogInfo::creator() const {
    return getBE32(finderInfo + 4);
}
std::uint16_t CatalogInfo::finderFlags() const {
    return getBE16(finderInfo + 8);
}
void CatalogInfo::setFileType(std::uint32_t t) {
    putBE32(finderInfo, t);
}
void CatalogInfo::setCreator(std::uint32_t c) {
    putBE32(finderInfo + 4, c);
}
void CatalogInfo::setFinderFlags(std::uint16_t f) {
    putBE16(finderInfo + 8, f);
}

namespace {

constexpr const char* kFinderInfoAttribute = "user.com.apple.FinderInfo";

#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464  // Linux 6.13; C libraries of before do not name it
#endif

// The Finder information attribute of `leaf` in the folder open as `folderFd`, read without
// walking the folder's whole path again (getxattrat). -1 with errno ENOSYS when the system has no
// such call, after which the caller takes the path.
ssize_t finderInfoInFolder(int folderFd, const char* leaf, std::uint8_t* buf, std::size_t size) {
#ifdef SYS_getxattrat
    // Once set, the flag sends all later reads in this process straight to the path. Relaxed order
    // is enough because it guards no other data; a thread that sees it late makes one more refused
    // call.
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        struct {
            std::uint64_t value;
            std::uint32_t size;
            std::uint32_t flags;
        } args{reinterpret_cast<std::uintptr_t>(buf), std::uint32_t(size), 0};
        // The 0 after leaf means that links are followed, which is why the caller comes here only
        // for references that follow them.
        const long n = syscall(SYS_getxattrat, folderFd, leaf, 0, kFinderInfoAttribute, &args, sizeof args);
        if (n >= 0) return ssize_t(n);
        // An older kernel, or a sandbox that refuses calls it does not know: the path serves.
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG) return -1;
        missing.store(true, std::memory_order_relaxed);
    }
#else
    (void)folderFd, (void)leaf, (void)buf, (void)size;
#endif
    errno = ENOSYS;
    return -1;
}

// Where an item's Finder information attribute is read: by its path, or (the folder already open)
// relative to its folder.
struct AttributeWay {
    // A negative folderFd means the path is to be used. The descriptor and leaf are borrowed and
    // must outlive the call to catalogFromStat.
    int folderFd = -1;
    const char* leaf = nullptr;
};

// Catalog information from a statx of the item already made; the companion is looked for only
// when it may exist.
void catalogFromStat(const FileRef& ref, const struct statx& st, bool companionMayExist, CatalogInfo* out,
                     const AttributeWay& way = {}) {
    CatalogInfo info;
    info.volume = volumeNumber(makedev(st.stx_dev_major, st.stx_dev_minor));
    info.mode = st.stx_mode;
    info.uid = st.stx_uid;
    info.gid = st.stx_gid;
    info.linkCount = st.stx_nlink;
    info.contentModDate = st.stx_mtime.tv_sec;
    info.attributeModDate = st.stx_ctime.tv_sec;
    info.accessDate = st.stx_atime.tv_sec;
    // Without a recorded creation time the modification time stands in; a companion that has dates
    // overrides either further down.
    info.createDate = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
    const bool isDir = S_ISDIR(st.stx_mode);
    const bool isLink = S_ISLNK(st.stx_mode);
    if (isDir) info.nodeFlags |= kNodeIsDirectory;
    // An immutable item is what Apple volumes call locked.
    if ((st.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (st.stx_attributes & STATX_ATTR_IMMUTABLE))
        info.nodeFlags |= kNodeIsLocked;
    if (S_ISREG(st.stx_mode) || isLink) info.dataLogicalSize = st.stx_size;
    if (isDir && ref.path != "/") {
#ifdef STATX_ATTR_MOUNT_ROOT
        if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
            info.isMountPoint = (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        } else
#endif
        {
            info.isMountPoint = isMountPoint(ref.path);
        }
    }

    AppleDoubleInfo ad;
    // companionMayExist spares an open for each item known to have no companion. Passing true
    // where it is unknown costs only that open; passing false for an item that has one loses its
    // fork size, dates and Finder information.
    const bool haveCompanion = companionMayExist && readCompanion(ref.path, &ad, nullptr, nullptr);
    if (haveCompanion) {
        if (ad.hasFinderInfo) {
            // The 32 bytes are split in two halves, the first 16 holding type, creator and flags.
            // The attribute further down is split the same way.
            std::memcpy(info.finderInfo, ad.finderInfo, 16);
            std::memcpy(info.extFinderInfo, ad.finderInfo + 16, 16);
        }
        if (ad.hasDates) info.createDate = ad.createDate;
        // A folder's companion may carry an entry for a resource fork, but its size is not shown
        // for a folder.
        if (ad.hasResourceFork && !isDir) info.rsrcLogicalSize = ad.rsrcLength;
    }
    // The companion wins over the attribute, which is read only when the companion is absent or
    // has no Finder information.
    if (!haveCompanion || !ad.hasFinderInfo) {
        std::uint8_t fi[32];
        ssize_t n = -1;
        // Set beforehand so that the path is used when the folder way is not even tried. Any other
        // errno after a try, such as ENODATA for a missing attribute, is a final answer and the
        // path is not asked again.
        errno = ENOSYS;
        if (way.folderFd >= 0 && !ref.noFollow) n = finderInfoInFolder(way.folderFd, way.leaf, fi, sizeof fi);
        if (n < 0 && errno == ENOSYS)
            n = ref.noFollow ? lgetxattr(ref.path.c_str(), kFinderInfoAttribute, fi, sizeof fi)
                             : getxattr(ref.path.c_str(), kFinderInfoAttribute, fi, sizeof fi);
        // Any size other than 32 is ignored and the fields keep what they had.
        if (n == 32) {
            std::memcpy(info.finderInfo, fi, 16);
            std::memcpy(info.extFinderInfo, fi + 16, 16);
        }
    }
    if (isLink && ref.noFollow) {
        // A link taken as itself shows as Apple systems show one.
        info.setFileType(kTypeSymLink);
        info.setCreator(kCreatorSymLink);
    }
    *out = info;
}

}  // namespace

// Looks for a companion every time, since a lone reference does not tell whether there is one.
// Whether a link is followed is decided by ref.noFollow.
PlatformStatus getCatalogInfo(const FileRef& ref, CatalogInfo* out) {
    if (!out || ref.isNull()) return kPlatformBadArgument;
    struct statx st;
    if (statItem(ref.path, ref.noFollow, &st) != 0) return fromErrno(errno);
    catalogFromStat(ref, st, true, out);
    return kPlatformOK;
}

// ---- AppleDouble ----

bool isRegularFile(std::string_view path) {
    struct stat st {};
    return !hasNul(path) && ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Two paths are the same item when device and inode both match; an inode number alone can recur on
// another device. Links are followed, and a path that cannot be read makes the answer false.
bool sameItem(std::string_view a, std::string_view b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && !b.empty() && !hasNul(a) && !hasNul(b) && ::stat(std::string(a).c_str(), &sa) == 0 &&
           ::stat(std::string(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// data holds the first len bytes and fileSize is the size of the whole file. Finder information
// and dates must lie within len because they are copied here, while the fork has only to fit in
// fileSize because it is read later. A bad entry is left out and noted in defect, yet the answer
// stays true; false is for a wrong magic or version or fewer than 26 bytes. *out is written only
// on true.
bool parseAppleDouble(const std::uint8_t* data, std::size_t len, std::uint64_t fileSize,
                      AppleDoubleInfo* out) {
    if (!data || !out || len < kAppleDoubleFixedHeader) return false;
    const std::uint32_t magic = getBE32(data);
    if (magic != kAppleDoubleMagic && magic != kAppleSingleMagic) return false;
    const std::uint32_t version = getBE32(data + 4);
    if (version != 0x00020000 && version != 0x00010000) return false;
    AppleDoubleInfo info;
    const auto defect = [&info](const std::string& what) {
        // The first defect is kept and later ones are dropped, so the warning names one cause.
        if (info.defect.empty()) info.defect = what;
    };
    const std::size_t entries = getBE16(data + 24);
    // Entries lie behind the header and its entry table: one that points into them (an offset of 0)
    // would hand the header's own bytes over as a fork, Finder information or dates.
    const std::uint64_t headerEnd = kAppleDoubleFixedHeader + 12 * std::uint64_t(entries);
    const auto insideHeader = [&](const char* what, std::uint64_t offset, std::uint64_t length) {
        // With three entries the header ends at 26 + 36 = 62, so an entry at offset 61 is refused
        // and one at 62 is accepted. An entry of length 0 points at nothing, and its offset does
        // not matter.
        if (length == 0 || offset >= headerEnd) return false;
        defect(std::string("its ") + what + " lies at offset " + std::to_string(offset) +
               ", inside its own header; it is left out");
        return true;
    };
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = kAppleDoubleFixedHeader + 12 * i;
        // isAppleDoubleCompanion passes just 26 bytes, so with any entries this stops at the first
        // one (26 + 12 > 26) and the result is still true: magic and version have decided by then.
        if (at + 12 > len) {  // descriptors beyond what we hold are not looked at
            defect("its entry table runs past the end of its header; the entries from " +
                   std::to_string(i + 1) + " on are left out");
            break;
        }
        const std::uint32_t id = getBE32(data + at);
        // Both values are 32-bit numbers widened to 64 bits, so offset + length cannot wrap around
        // in the checks below.
        const std::uint64_t offset = getBE32(data + at + 4);
        const std::uint64_t length = getBE32(data + at + 8);
        switch (id) {
            case kEntryResourceFork:
                if (insideHeader("resource fork", offset, length)) break;
                if (offset + length <= fileSize) {
                    info.hasResourceFork = true;
                    info.rsrcOffset = offset;
                    info.rsrcLength = length;
                } else {
                    defect("its resource fork (" + std::to_string(length) + " bytes at " +
                           std::to_string(offset) + ") runs past the end of the file (" +
                           std::to_string(fileSize) + " bytes); the fork is left out");
                }
                break;
            case kEntryFinderInfo: {
                if (insideHeader("Finder information", offset, length)) break;
                // Sixteen bytes are the least that is accepted. For lengths from 16 to 31 the rest
                // of the 32 bytes stays zero, and bytes beyond 32 are not copied.
                const std::uint64_t take = std::min<std::uint64_t>(length, 32);
                if (take >= 16 && offset + take <= len) {
                    std::memset(info.finderInfo, 0, sizeof info.finderInfo);
                    std::memcpy(info.finderInfo, data + offset, std::size_t(take));
                    info.hasFinderInfo = true;
                } else {
                    defect("its Finder information is cut short or lies outside its header; it is left out");
                }
                break;
            }
            case kEntryFileDates:
                if (insideHeader("dates entry", offset, length)) break;
                if (!(length >= 16 && offset + 16 <= len))
                    defect("its dates are cut short; they are left out");
                if (length >= 16 && offset + 16 <= len) {
                    const auto create = static_cast<std::int32_t>(getBE32(data + offset));
                    const auto modify = static_cast<std::int32_t>(getBE32(data + offset + 4));
                    // 0x80000000 means the date is unknown.
                    if (create != INT32_MIN) {
                        info.hasDates = true;
                        info.createDate = kAppleDoubleEpoch + create;
                        info.modifyDate = modify != INT32_MIN ? kAppleDoubleEpoch + modify : 0;
                    }
                }
                break;
            default:
                break;
        }
    }
    *out = info;
    return true;
}

// "/a/b" gives "/a/._b". A path without a slash, or with nothing after the last one ("/a/", "/"),
// gives an empty string, which callers must take as no companion.
std::string companionPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 >= path.size()) return std::string();
    std::string c(path.substr(0, slash + 1));
    c += "._";
    c.append(path.substr(slash + 1));
    return c;
}

bool isAppleDoubleCompanion(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Three characters are the least, since "._" alone names no item. The name is tested first, so
    // ordinary names cost no open.
    if (name.size() < 3 || name.substr(0, 2) != "._" || hasNul(path)) return false;
    const std::string p(path);
    const int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::uint8_t head[kAppleDoubleFixedHeader];
    std::size_t got = 0;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, head, sizeof head, 0, &got) == 0 &&
              got == sizeof head;
    close(fd);
    if (!ok) return false;
    AppleDoubleInfo info;
    return parseAppleDouble(head, got, std::uint64_t(st.st_size), &info);
}

PlatformStatus listFolder(const FileRef& folder, std::vector<std::string>* names) {
    if (!names || folder.isNull()) return kPlatformBadArgument;
    names->clear();
    std::vector<FolderEntry> entries;
    const PlatformStatus st = listFolderEntries(folder, &entries);
    if (st != kPlatformOK) return st;
    names->reserve(entries.size());
    for (FolderEntry& e : entries) names->push_back(std::move(e.name));
    return kPlatformOK;
}

// Gives the entries sorted by name, without "." and ".." and without AppleDouble companions. All
// names are read before any is judged, because whether an item has a companion depends on the rest
// of the folder. On failure the list is left empty.
PlatformStatus listFolderEntries(const FileRef& folder, std::vector<FolderEntry>* entries) {
    if (!entries || folder.isNull()) return kPlatformBadArgument;
    entries->clear();
    const int fd =
        open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) return fromErrno(errno);
    // From here the stream owns fd, and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int e = errno;
        close(fd);
        return fromErrno(e);
    }
    std::string base = folder.path;
    if (base.back() != '/') base += '/';
    // Every name the folder holds, companions too: they tell which items have one.
    std::vector<FolderEntry> all;
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is therefore zeroed before each call, and any error discards the whole listing.
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        FolderEntry entry;
        entry.name = n;
        // Some file systems report DT_UNKNOWN; the kind then keeps its default instead of being
        // guessed.
        if (e->d_type == DT_LNK) {
            entry.kind = FolderEntry::Kind::Link;
        } else if (e->d_type != DT_UNKNOWN) {
            entry.kind = FolderEntry::Kind::Other;
        }
        all.push_back(std::move(entry));
        errno = 0;
    }
    const int err = errno;
    closedir(dir);
    if (err != 0) return fromErrno(err);
    // The binary search in listed needs this order, and callers get their entries in it. Names
    // compare byte by byte, so "B" comes before "a".
    std::sort(all.begin(), all.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    const auto listed = [&all](const std::string& name) {
        auto it = std::lower_bound(all.begin(), all.end(), name,
                                   [](const FolderEntry& a, const std::string& n) { return a.name < n; });
        return it != all.end() && it->name == name;
    };
    // For "a.txt" the name looked up is "._a.txt". refAndInfoInFolder passes the flag on, so items
    // without a companion cost no failed open.
    for (FolderEntry& e : all) e.companionListed = listed("._" + e.name);
    entries->reserve(all.size());
    for (FolderEntry& e : all) {
        const std::string& n = e.name;
        // The prefix alone does not hide an entry: a "._x" that is not AppleDouble is listed like
        // any other file.
        if (n.size() > 2 && n[0] == '.' && n[1] == '_' && isAppleDoubleCompanion(base + n)) {
            // A companion without its item holds a fork and Finder information of nothing.
            if (!listed(n.substr(2)))
                noteMalformedCompanion(
                    base + n,
                    "no item \"" + n.substr(2) + "\" is beside it, so it belongs to nothing; it is left out");
            continue;
        }
        entries->push_back(std::move(e));
    }
    return kPlatformOK;
}

// A quicker form of makeRefFromPath and getCatalogInfo for an entry just listed. False is no
// verdict on the item: it means the caller has to take the plain way, and ref and info are
// untouched. The folder's path must already be free of links, because the name is only appended to
// it.
bool refAndInfoInFolder(const FileRef& folder, const FolderEntry& entry, FileRef* ref, CatalogInfo* info) {
    if (!ref || !info || folder.isNull() || folder.noFollow || folder.path[0] != '/') return false;
    const std::string& name = entry.name;
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX || hasNul(name) ||
        name.find('/') != std::string::npos)
        return false;
    FileRef r;
    r.path.reserve(folder.path.size() + 1 + name.size());
    r.path = folder.path;
    if (r.path.back() != '/') r.path += '/';
    r.path += name;
    // Leave the limits (and their failures) to the plain way.
    if (r.path.size() >= PATH_MAX - 1) return false;
    struct statx st;
    // Not following: a link is told apart, and for anything else this is the same statx.
    if (statItem(r.path, true, &st) != 0 || S_ISLNK(st.stx_mode)) return false;
    r.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    r.inode = st.stx_ino;
    r.noFollow = false;
    catalogFromStat(r, st, entry.companionListed, info);
    *ref = std::move(r);
    return true;
}

// ---- Many items at once ----

struct ItemChecker::Folder {
    PlatformStatus status = kPlatformOK;  // not OK: its items take the plain way
    std::string real;                     // its path free of links, ending in '/'
    std::string path;                     // as the checked paths give it
    int fd = -1;                          // open while it is the current folder
    bool listed = false;                  // `companions` holds every "._" name it has
    std::vector<std::string> companions;  // n for every entry "._n", sorted
};

ItemChecker::ItemChecker() = default;

ItemChecker::~ItemChecker() {
    // enter keeps at most the current folder's descriptor open, so there is just this one to
    // close.
    if (current_ && current_->fd >= 0) ::close(current_->fd);
}

// Makes the folder current, opening and listing it on the first visit and only reopening it on
// later ones. Paths that come grouped by folder therefore cost one open for each group. The
// pointer stays valid when folders_ grows, because the Folder is held by a unique_ptr.
ItemChecker::Folder* ItemChecker::enter(std::string_view folderPath) {
    if (current_ && current_->path == folderPath) return current_;
    if (current_ && current_->fd >= 0) {
        ::close(current_->fd);
        current_->fd = -1;
    }
    current_ = nullptr;
    std::string key(folderPath);
    auto& slot = folders_[key];
    if (slot) {
        current_ = slot.get();
        if (current_->status == kPlatformOK) {
            current_->fd = ::open(current_->real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            // A folder that fails keeps its status, so its items take the plain way from then on.
            if (current_->fd < 0) current_->status = fromErrno(errno);
        }
        return current_;
    }
    slot = std::make_unique<Folder>();
    Folder* f = slot.get();
    f->path = std::move(key);
    current_ = f;
    int fd = ::open(f->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool readable = fd >= 0;
    // A folder may be searchable without being readable. O_PATH still gives a descriptor for
    // statx; the names cannot be listed, so listed stays false and each item is checked for a
    // companion.
    if (!readable) fd = ::open(f->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        f->status = fromErrno(errno);
        return f;
    }
    // The descriptor's name is the folder's path with its links resolved; check builds each item's
    // real path from it.
    if (!readLinkText("/proc/self/fd/" + std::to_string(fd), &f->real) || f->real.empty() ||
        f->real[0] != '/') {
        ::close(fd);
        f->status = kFilesIOError;
        return f;
    }
    if (f->real.back() != '/') f->real += '/';
    if (readable) {
        // The companions the folder holds, so items without one need no look for it.
        const int listing = ::dup(fd);
        DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
        if (dir) {
            errno = 0;
            while (struct dirent* e = readdir(dir))
                if (e->d_name[0] == '.' && e->d_name[1] == '_' && e->d_name[2])
                    f->companions.emplace_back(e->d_name + 2);
            // A listing that broke off may lack names. It then counts as not made, and a companion
            // is looked for with each item.
            f->listed = errno == 0;
            closedir(dir);
            std::sort(f->companions.begin(), f->companions.end());
        } else if (listing >= 0) {
            ::close(listing);
        }
    }
    f->fd = fd;
    return f;
}

// Gives what makeRefFromPath and getCatalogInfo would, but looks the item up by its name in an
// open folder. For "/link/x", where /link leads to /data, the folder's real path is "/data/" and
// the reference gets "/data/x". Links and odd paths go the plain way, and *ref is set only on
// success.
PlatformStatus ItemChecker::check(std::string_view path, FileRef* ref, CatalogInfo* info) {
    if (!ref || !info) return kPlatformBadArgument;
    const auto plain = [&] {
        FileRef r;
        PlatformStatus st = makeRefFromPath(path, &r);
        if (st == kPlatformOK) st = getCatalogInfo(r, info);
        if (st == kPlatformOK) *ref = std::move(r);
        return st;
    };
    const auto slash = path.rfind('/');
    if (hasNul(path) || path.empty() || path[0] != '/' || path.size() >= PATH_MAX ||
        slash == std::string_view::npos)
        return plain();
    const std::string_view name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return plain();
    Folder* f = enter(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    if (f->status != kPlatformOK || f->fd < 0) return plain();
    const std::string leaf(name);
    struct statx st;
    if (statx(f->fd, leaf.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        const int e = errno;
        // The lookup does not follow links, so a dangling link is found as a link and goes the
        // plain way; ENOENT means the name itself is missing, and a second try would tell no more.
        if (e == ENOENT) return kFilesNotFound;
        return plain();  // the plain way gives the status it would
    }
    if (S_ISLNK(st.stx_mode)) return plain();
    FileRef r;
    r.path.reserve(f->real.size() + leaf.size());
    r.path = f->real;
    r.path += leaf;
    // The real path can be longer than the one given, so the limit is tested again after joining.
    if (r.path.size() >= PATH_MAX) return plain();
    r.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    r.inode = st.stx_ino;
    r.noFollow = false;
    const bool companion = !f->listed || std::binary_search(f->companions.begin(), f->companions.end(), leaf);
    catalogFromStat(r, st, companion, info, AttributeWay{f->fd, leaf.c_str()});
    *ref = std::move(r);
    return kPlatformOK;
}

// ---- Forks ----

ForkStream::~ForkStream() {
    close();
}

ForkStream::ForkStream(ForkStream&& o) noexcept {
    *this = std::move(o);
}

// The source gives up the descriptor and is marked closed; otherwise both destructors would close
// the same number, which might by then belong to another file.
ForkStream& ForkStream::operator=(ForkStream&& o) noexcept {
    if (this != &o) {
        close();
        open_ = o.open_;
        fd_ = o.fd_;
        base_ = o.base_;
        length_ = o.length_;
        pos_ = o.pos_;
        memory_ = std::move(o.memory_);
        fromMemory_ = o.fromMemory_;
        o.open_ = false;
        o.fd_ = -1;
    }
    return *this;
}

// May be called at any time and more than once: fd_ is reset to -1, so a descriptor is closed only
// once.
void ForkStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = false;
    base_ = 0;
    length_ = 0;
    pos_ = 0;
    memory_.clear();
    fromMemory_ = false;
}

// Closes what was open first, so after a failure the stream is closed and does not still show the
// former item. The length is fixed here; bytes added to the file later are not seen.
PlatformStatus ForkStream::open(const FileRef& ref, Fork fork) {
    close();
    if (ref.isNull()) return kPlatformBadArgument;
    if (fork == Fork::Resource) {
        AppleDoubleInfo ad;
        int fd = -1;
        if (readCompanion(ref.path, &ad, &fd, nullptr)) {
            if (ad.hasResourceFork && ad.rsrcLength > 0) {
                fd_ = fd;
                // The fork is a window in the companion: with a fork at offset 110, reading at
                // position 10 starts at byte 120 of the file. A data fork keeps the base 0 that
                // close set.
                base_ = ad.rsrcOffset;
                length_ = ad.rsrcLength;
            } else {
                ::close(fd);
            }
        }
        // No companion, or one without a resource fork: an empty fork, as Apple volumes allow.
        open_ = true;
        return kPlatformOK;
    }
    if (ref.noFollow) {
        struct stat st;
        if (lstat(ref.path.c_str(), &st) != 0) return fromErrno(errno);
        if (S_ISLNK(st.st_mode)) {
            // The data fork of a link taken as itself is its text.
            std::string text;
            if (!readLinkText(ref.path, &text)) return fromErrno(errno);
            memory_ = std::move(text);
            length_ = memory_.size();
            fromMemory_ = true;
            open_ = true;
            return kPlatformOK;
        }
    }
    // O_NONBLOCK lets a FIFO open at once, so that it can be refused below. O_NOFOLLOW covers an
    // item that became a link after the lstat above.
    const int fd =
        ::open(ref.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (ref.noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) return fromErrno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fromErrno(e);
    }
    if (!S_ISREG(st.st_mode)) {
        // A FIFO, device or folder is never read as a source.
        ::close(fd);
        return kFilesNotRegular;
    }
    fd_ = fd;
    length_ = std::uint64_t(st.st_size);
    open_ = true;
    return kPlatformOK;
}

// The end of the fork is kPlatformOK with *got = 0, not an error. *got may also be less than count
// before that, and after kFilesIOError it still tells how many bytes arrived; the position moves
// by just that number.
PlatformStatus ForkStream::read(void* buffer, std::size_t count, std::size_t* got) {
    std::size_t dummy;
    if (!got) got = &dummy;
    *got = 0;
    if (!open_) return kFilesNotOpen;
    if (!buffer && count > 0) return kPlatformBadArgument;
    const std::uint64_t pos = std::uint64_t(pos_);
    if (pos >= length_ || count == 0) return kPlatformOK;
    // Cut to what the fork has left, so a read never runs on into what follows the fork in the
    // companion. With length 100 and position 90, a request for 50 reads 10.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(count, length_ - pos));
    if (fromMemory_) {
        std::memcpy(buffer, memory_.data() + pos, want);
        *got = want;
        pos_ += std::int64_t(want);
        return kPlatformOK;
    }
    if (fd_ < 0) return kPlatformOK;  // an empty resource fork
    std::size_t n = 0;
    const int e = readAll(fd_, static_cast<std::uint8_t*>(buffer), want, base_ + pos, &n);
    *got = n;
    pos_ += std::int64_t(n);
    return e == 0 ? kPlatformOK : kFilesIOError;
}

// With length 100, an offset of -30 from the end gives 70, while -1 from the start is refused. A
// position past the end is accepted, and read then gives no bytes. A refused seek leaves the
// position as it was.
PlatformStatus ForkStream::seek(std::int64_t offset, SeekOrigin origin, std::int64_t* newPosition) {
    if (!open_) return kFilesNotOpen;
    std::int64_t base = 0;
    switch (origin) {
        case SeekOrigin::Start:
            base = 0;
            break;
        case SeekOrigin::Current:
            base = pos_;
            break;
        case SeekOrigin::End:
            base = std::int64_t(length_);
            break;
    }
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) return kFilesBadPosition;
    pos_ = base + offset;
    if (newPosition) *newPosition = pos_;
    return kPlatformOK;
}

// ---- Volumes ----

bool isMountPoint(std::string_view path) {
    if (path.empty() || path == "/" || hasNul(path)) return false;
    const std::string p(path);
    struct statx st;
    if (statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0 || !S_ISDIR(st.stx_mode))
        return false;
#ifdef STATX_ATTR_MOUNT_ROOT
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    std::string parent = folderPart(p);
    if (parent.empty()) return false;
    struct statx pst;
    if (statx(AT_FDCWD, parent.c_str(), 0, STATX_BASIC_STATS, &pst) != 0) return false;
    // Where the kernel does not report mount roots, a folder on another device than its parent
    // counts as one. A bind mount within the same file system has equal numbers and is not noticed
    // this way.
    return st.stx_dev_major != pst.stx_dev_major || st.stx_dev_minor != pst.stx_dev_minor;
}

std::uint32_t volumeNumberOfDevice(std::uint64_t device) {
    return volumeNumber(device);
}

// Counts the blocks open to ordinary users (f_bavail), without those reserved for root, in units
// of f_frsize: 1000 blocks of 4096 bytes give 4096000. Both factors are widened first, so the
// product is formed in 64 bits.
PlatformStatus volumeFreeBytes(std::string_view path, std::uint64_t* out) {
    if (!out || hasNul(path)) return kPlatformBadArgument;
    const std::string p(path);
    struct statvfs sv;
    if (statvfs(p.c_str(), &sv) != 0) return fromErrno(errno);
    *out = std::uint64_t(sv.f_bavail) * std::uint64_t(sv.f_frsize);
    return kPlatformOK;
}

}  // namespace tvx::files

/*
 * Stores what plain files cannot hold by themselves (Finder information, creation date, forks,
 * lock) and moves items without replacing others, turning each failed system call into a
 * PlatformStatus. A companion is built in memory as a 110-byte header, sent with the fork's bytes
 * to a private file, and put in place by a rename. Trashing picks a trash folder on the item's own
 * device, claims a free name by creating the information file, then moves the item and after it
 * the companion. No state is kept between calls; errno carries the reason of a failure, so it has
 * to be read before a later call can change it.
 */
#include "platform/files/FileWrite.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/core/ByteOrder.h"
#include "platform/files/FileCopy.h"
#include "platform/files/Folders.h"

namespace tvx::files {

namespace {

constexpr std::int64_t kAppleDoubleEpoch = 946684800;  // 2000-01-01 00:00 UTC
constexpr std::uint32_t kEntryResourceFork = 2;
constexpr std::uint32_t kEntryFileDates = 8;
constexpr std::uint32_t kEntryFinderInfo = 9;
// Magic at 0, version at 4, sixteen bytes left zero and the entry count at 24 make 26 bytes; the
// table of 12-byte entries starts right behind them.
constexpr std::size_t kFixedHeader = 26;
// Named forks are attributes; their number and sizes are capped like any outside input.
constexpr std::size_t kNamedForkListCap = 64 * 1024;
// A longer value makes lgetxattr fail with ERANGE, so the listing ends with kFilesIOError and
// never hands out a value cut short.
constexpr std::size_t kNamedForkValueCap = 64 * 1024;

// Seconds from 2000 rather than 1970: 946684860 becomes 60. Dates out of range are clamped, and
// the lower bound is INT32_MIN + 1 because INT32_MIN (0x80000000) is the mark for an unknown date.
std::int32_t adDate(std::int64_t unix) {
    const std::int64_t d = unix - kAppleDoubleEpoch;
    if (d < INT32_MIN + 1) return INT32_MIN + 1;
    if (d > INT32_MAX) return INT32_MAX;
    return std::int32_t(d);
}

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string, which the
// walk in trashFolderFor takes as its end.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Percent-encoding of a path for the trash information file (RFC 3986 unreserved and '/' stay).
std::string encodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        // The unsigned type of c matters here: isalnum is undefined for negative values, which a
        // plain char can hold for bytes above 127. A space takes the other branch, so "/a b"
        // becomes "/a%20b".
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(char(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// A trash folder that is ours: made 0700 when missing; a link or a stranger's folder is refused.
PlatformStatus ownFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return writeStatusFromErrno(errno);
    struct stat st {};
    // EEXIST from mkdir says only that something has the name, so the checks run on what is there
    // now. lstat shows a link as a link, which then fails S_ISDIR.
    if (::lstat(path.c_str(), &st) != 0) return writeStatusFromErrno(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return kFilesAccessDenied;
    return kPlatformOK;
}

}  // namespace

PlatformStatus writeStatusFromErrno(int err) {
    switch (err) {
        case EEXIST:
        case ENOTEMPTY:
            return kFilesExists;
        case EXDEV:
            return kFilesCrossDevice;
        case ENOSPC:
        case EDQUOT:
            return kFilesNoSpace;
        // renameat2 answers EINVAL when the file system does not know RENAME_NOREPLACE, which is
        // why EINVAL counts as an operation not supported here.
        case EINVAL:
        case ENOTSUP:
        case ENOSYS:
            return kFilesNotSupported;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return kFilesNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kFilesAccessDenied;
        case ENAMETOOLONG:
            return kFilesNameTooLong;
        default:
            return kFilesIOError;
    }
}

// With three entries the table ends at 26 + 36 = 62, where the dates start; Finder information
// follows at 78 and the resource fork at 110, which is also the size of the answer. Offsets and
// lengths are stored in 32 bits, so the caller must keep rsrcLength within that range, as
// writeCompanion does.
std::vector<std::uint8_t> makeAppleDoubleHeader(const std::uint8_t finderInfo[32], std::int64_t createDate,
                                                std::int64_t modifyDate, std::uint64_t rsrcLength) {
    const std::size_t entries = 3;
    const std::size_t datesAt = kFixedHeader + 12 * entries;
    const std::size_t finderAt = datesAt + 16;
    const std::size_t rsrcAt = finderAt + 32;
    std::vector<std::uint8_t> h(rsrcAt, 0);
    putBE32(h.data(), kAppleDoubleMagic);
    putBE32(h.data() + 4, 0x00020000);
    putBE16(h.data() + 24, std::uint16_t(entries));
    auto entry = [&](std::size_t i, std::uint32_t id, std::size_t offset, std::uint64_t length) {
        std::uint8_t* e = h.data() + kFixedHeader + 12 * i;
        putBE32(e, id);
        putBE32(e + 4, std::uint32_t(offset));
        putBE32(e + 8, std::uint32_t(length));
    };
    entry(0, kEntryFileDates, datesAt, 16);
    entry(1, kEntryFinderInfo, finderAt, 32);
    entry(2, kEntryResourceFork, rsrcAt, rsrcLength);
    // The cast keeps the bits of negative dates: one second before 2000 is -1, stored as FFFFFFFF,
    // and parseAppleDouble casts it back to a signed value.
    putBE32(h.data() + datesAt, std::uint32_t(adDate(createDate)));
    putBE32(h.data() + datesAt + 4, std::uint32_t(adDate(modifyDate)));
    putBE32(h.data() + datesAt + 8, 0x80000000u);  // backup: never
    putBE32(h.data() + datesAt + 12, std::uint32_t(adDate(modifyDate)));
    std::memcpy(h.data() + finderAt, finderInfo, 32);
    return h;
}

PlatformStatus writeCompanion(const std::string& path, const std::uint8_t finderInfo[32],
                              std::int64_t createDate, std::int64_t modifyDate,
                              const std::vector<std::uint8_t>& rsrc) {
    // The entry's length field has 32 bits; the 256 bytes held back leave room for the 110-byte
    // header, so the end of the fork stays within 32 bits too.
    if (rsrc.size() > 0xFFFFFFFFull - 256) return kFilesNotSupported;
    const std::string companion = companionPath(path);
    if (companion.empty()) return kPlatformBadArgument;
    // A private name first, then a rename: a reader never sees half a companion.
    const std::string temp =
        parentOf(companion) + "/._.tvx-" + std::to_string(::getpid()) + "-" + nameOf(path);
    // O_EXCL means that a file already using the temporary name is left alone and the call ends
    // with kFilesExists. The name lies in the companion's own folder because rename works only
    // within one file system.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return writeStatusFromErrno(errno);
    const auto header = makeAppleDoubleHeader(finderInfo, createDate, modifyDate, rsrc.size());
    bool ok = writeAll(out, header.data(), header.size()) && writeAll(out, rsrc.data(), rsrc.size());
    // errno is saved at once, since the close and unlink below may overwrite it.
    int err = ok ? 0 : errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), companion.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok ? kPlatformOK : writeStatusFromErrno(err);
}

PlatformStatus listNamedForks(const std::string& path,
                              std::vector<std::pair<std::string, std::vector<std::uint8_t>>>* forks) {
    forks->clear();
    std::vector<char> names(kNamedForkListCap);
    const ssize_t n = ::llistxattr(path.c_str(), names.data(), names.size());
    if (n < 0) return errno == ENOTSUP ? kPlatformOK : writeStatusFromErrno(errno);
    std::size_t at = 0;
    while (at < std::size_t(n)) {
        // The list is a run of names each ended by a NUL: "user.a" and "user.bc" fill 15 bytes,
        // and at goes 0, 7, 15. strnlen is bounded by what is left, so no read goes past the n
        // bytes received.
        const std::string name(names.data() + at, ::strnlen(names.data() + at, std::size_t(n) - at));
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0) continue;
        if (name == "user.com.apple.FinderInfo" || name == "user.com.apple.ResourceFork") continue;
        std::vector<std::uint8_t> value(kNamedForkValueCap);
        const ssize_t len = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (len < 0) return writeStatusFromErrno(errno);
        value.resize(std::size_t(len));
        forks->emplace_back(name, std::move(value));
    }
    return kPlatformOK;
}

PlatformStatus writeNamedFork(const std::string& path, const std::string& name,
                              const std::vector<std::uint8_t>& value) {
    if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
        return writeStatusFromErrno(errno);
    return kPlatformOK;
}

PlatformStatus setItemDates(const std::string& path, std::int64_t modify, std::int64_t access) {
    // utimensat takes the access time first and the modification time second, the reverse of this
    // function's parameters.
    struct timespec t[2] = {{access, 0}, {modify, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW) != 0) return writeStatusFromErrno(errno);
    return kPlatformOK;
}

PlatformStatus setItemLocked(const std::string& path, bool locked) {
    // The flags are reached through a descriptor of the item itself. O_NONBLOCK keeps a FIFO from
    // holding up the open, and O_NOFOLLOW makes a link fail with ELOOP, reported as
    // kFilesNotFound.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return writeStatusFromErrno(errno);
    int flags = 0;
    PlatformStatus st = kPlatformOK;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        st = kFilesNotSupported;
    } else {
        // Only the immutable bit changes and the item's other flags are written back as read. An
        // item already in the wanted state needs no second ioctl, and so no privilege to set the
        // flag.
        const int want = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (want != flags && ::ioctl(fd, FS_IOC_SETFLAGS, &want) != 0)
            st = errno == EPERM || errno == EACCES ? kFilesAccessDenied : kFilesNotSupported;
    }
    ::close(fd);
    return st;
}

PlatformStatus moveNoReplace(const std::string& from, const std::string& to) {
    // The kernel tests the target and renames in one step, so no item can appear at the new path
    // between a check and the move.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return writeStatusFromErrno(errno);
    return kPlatformOK;
}

PlatformStatus trashFolderFor(const std::string& path, std::string* trash) {
    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0) return writeStatusFromErrno(errno);
    const std::string data = userDataFolder();
    if (!data.empty()) {
        struct stat home {};
        if (::mkdir(data.c_str(), 0700) == 0 || errno == EEXIST) {
            // A rename cannot cross devices, so the home trash serves only when the data folder is
            // on the item's device.
            if (::stat(data.c_str(), &home) == 0 && home.st_dev == item.st_dev) {
                const std::string t = data + "/Trash";
                if (auto st = ownFolder(t); st != kPlatformOK) return st;
                if (auto st = ownFolder(t + "/files"); st != kPlatformOK) return st;
                if (auto st = ownFolder(t + "/info"); st != kPlatformOK) return st;
                *trash = t;
                return kPlatformOK;
            }
        }
    }
    // The top of the item's volume: walk up while the parent is on the same device.
    std::string top = parentOf(path);
    // For /mnt/usb/docs/a.txt on a volume mounted at /mnt/usb, top goes from /mnt/usb/docs to
    // /mnt/usb and stops there, because /mnt has another device number. For user 1000 the trash is
    // then /mnt/usb/.Trash-1000.
    for (;;) {
        if (top == "/") break;
        const std::string up = parentOf(top);
        struct stat st {};
        if (up.empty() || ::stat(up.c_str(), &st) != 0 || st.st_dev != item.st_dev) break;
        top = up;
    }
    const std::string t = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(::geteuid());
    if (auto st = ownFolder(t); st != kPlatformOK) return st;
    if (auto st = ownFolder(t + "/files"); st != kPlatformOK) return st;
    if (auto st = ownFolder(t + "/info"); st != kPlatformOK) return st;
    *trash = t;
    return kPlatformOK;
}

PlatformStatus moveToTrash(const std::string& path, std::string* trashed) {
    std::string trash;
    if (auto st = trashFolderFor(path, &trash); st != kPlatformOK) return st;
    const std::string name = nameOf(path);
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    const std::string info = "[Trash Info]\nPath=" + encodePath(path) + "\nDeletionDate=" + date + "\n";
    // A second "a.txt" is stored as "a.txt.2", the next as "a.txt.3"; after 9999 taken names the
    // answer is kFilesExists.
    for (int n = 1; n < 10000; ++n) {
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
        // Creating the information file with O_EXCL claims the entry name before the item moves,
        // so two programs trashing at once cannot both get it.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return writeStatusFromErrno(errno);
        }
        const bool ok = writeAll(fd, reinterpret_cast<const std::uint8_t*>(info.data()), info.size());
        ::close(fd);
        if (!ok) {
            ::unlink(infoPath.c_str());
            return kFilesIOError;
        }
        const std::string dest = trash + "/files/" + entry;
        const PlatformStatus st = moveNoReplace(path, dest);
        // The files folder can hold the name even though the info folder did not. The claim is
        // withdrawn and the next number tried, so that no information file is left describing
        // another item.
        if (st == kFilesExists) {
            ::unlink(infoPath.c_str());
            continue;
        }
        if (st != kPlatformOK) {
            ::unlink(infoPath.c_str());
            return st;
        }
        // The companion goes along, so the trashed item keeps its Finder information.
        const std::string companion = companionPath(path);
        if (!companion.empty() && isAppleDoubleCompanion(companion))
            moveNoReplace(companion, companionPath(dest));
        if (trashed) *trashed = dest;
        return kPlatformOK;
    }
    return kFilesExists;
}

}  // namespace tvx::files

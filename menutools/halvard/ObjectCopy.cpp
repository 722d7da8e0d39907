/*
 * Copies one file system object, with its contents, into a folder, together with resource fork,
 * named forks, Finder information, permissions, dates and lock. CopyObject checks the arguments
 * and starts copyItemInto, which picks a function by the kind of object; folders call back into it
 * for each entry. One CopyContext with the buffer goes through the whole recursion. Each copy
 * function sets its made path only once the object exists, and CopyObject hands that path to
 * removeTree when something fails later. Names already taken are refused, never overwritten.
 */
#include "menutools/halvard/ObjectCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "menutools/halvard/HalvardState.h"
#include "platform/core/ByteOrder.h"
#include "platform/files/FileCopy.h"
#include "platform/files/FileWrite.h"
#include "platform/files/Paths.h"
#include "platform/text/Text.h"

namespace halvard {

namespace {

using tvx::files::CatalogInfo;
using tvx::files::FileRef;

// Empty unless SetCopyTestHook set one; copyFileInto tests for that before calling it.
CopyTestHook& testHook() {
    static CopyTestHook hook;
    return hook;
}

// Shared by a whole CopyObject call, so a deep tree needs one buffer and its files carry the same
// busy date.
struct CopyContext {
    std::vector<std::uint8_t> buffer;
    bool dropBox = false;
    std::int64_t busyDate = 0;
};

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string, which ends
// the walk in insideItself.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

tb::OSStatus fromErrno(int err) {
    return OSStatusFromFiles(tvx::files::writeStatusFromErrno(err));
}

// Deletes what a failed copy made, unlocking locked items first.
void removeTree(const std::string& path) {
    // lstat keeps the deletion on the copy itself: a copied link is unlinked and its target is
    // left alone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISLNK(st.st_mode)) tvx::files::setItemLocked(path, false);
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* d = ::opendir(path.c_str())) {
            // The names are gathered and the directory closed before anything is deleted, so
            // removals do not disturb the listing and no descriptor stays open during the
            // recursion.
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
            for (const auto& n : names) removeTree(join(path, n));
        }
        ::rmdir(path.c_str());
        return;
    }
    // Worked out before the unlink. The companion is removed only when it really is an AppleDouble
    // file, so an ordinary file that happens to have such a name stays.
    const std::string companion = tvx::files::companionPath(path);
    ::unlink(path.c_str());
    if (!companion.empty() && tvx::files::isAppleDoubleCompanion(companion)) ::unlink(companion.c_str());
}

// A companion name already taken at the destination: the copy would pair with another item's
// Finder information, or replace it.
bool companionTaken(const std::string& dest) {
    const std::string c = tvx::files::companionPath(dest);
    struct stat st {};
    // lstat makes a dangling link count as taken as well.
    return !c.empty() && ::lstat(c.c_str(), &st) == 0;
}

bool hasCompanion(const std::string& path) {
    const std::string c = tvx::files::companionPath(path);
    return !c.empty() && tvx::files::isAppleDoubleCompanion(c);
}

// Reads the forks into memory, then writes them one by one. The first failure ends it and may
// leave some already written; the caller then discards the copy.
tb::OSStatus copyNamedForks(const std::string& from, const std::string& to) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> forks;
    if (auto st = tvx::files::listNamedForks(from, &forks); st != tvx::kPlatformOK)
        return OSStatusFromFiles(st);
    for (const auto& [name, value] : forks)
        if (auto st = tvx::files::writeNamedFork(to, name, value); st != tvx::kPlatformOK)
            return OSStatusFromFiles(st);
    return tb::noErr;
}

tb::OSStatus readResourceFork(const FileRef& ref, std::uint64_t size, std::vector<std::uint8_t>* out) {
    out->clear();
    if (size == 0) return tb::noErr;
    // The whole fork is held in memory, so its size is limited.
    if (size > kCopyResourceForkCap) return tb::paramErr;
    tvx::files::ForkStream fork;
    if (auto st = fork.open(ref, tvx::files::Fork::Resource); st != tvx::kPlatformOK)
        return OSStatusFromFiles(st);
    out->resize(std::size_t(size));
    std::size_t got = 0;
    // A fork shorter than the catalog said counts as a read error, so a cut fork is not written to
    // the copy.
    if (fork.read(out->data(), out->size(), &got) != tvx::kPlatformOK || got != out->size()) return ioErr;
    return tb::noErr;
}

void finderInfoOf(const CatalogInfo& info, std::uint8_t out[32]) {
    std::memcpy(out, info.finderInfo, 16);
    std::memcpy(out + 16, info.extFinderInfo, 16);
    // A copy has not been placed by the Finder yet.
    tvx::putBE16(out + 8, std::uint16_t(tvx::getBE16(out + 8) & ~0x0100u));
}

// The source's own information on the copy: companion, permissions, dates, lock.
tb::OSStatus writeBack(const std::string& srcPath, const CatalogInfo& info, const std::string& dest,
                       const std::vector<std::uint8_t>& rsrc, bool keepCompanion) {
    std::uint8_t fi[32];
    finderInfoOf(info, fi);
    // False means the source had neither a companion nor a resource fork; the busy companion
    // written during the copy is then removed instead of being updated.
    if (keepCompanion) {
        if (auto st = tvx::files::writeCompanion(dest, fi, info.createDate, info.contentModDate, rsrc);
            st != tvx::kPlatformOK)
            return OSStatusFromFiles(st);
    } else {
        const std::string c = tvx::files::companionPath(dest);
        if (!c.empty() && tvx::files::isAppleDoubleCompanion(c)) ::unlink(c.c_str());
    }
    (void)srcPath;
    // Runs after the contents are in place, since the final mode may deny the owner writing. It
    // also takes back the extra owner bits given at creation.
    if (::chmod(dest.c_str(), info.mode & 07777) != 0) return fromErrno(errno);
    if (auto st = tvx::files::setItemDates(dest, info.contentModDate, info.accessDate);
        st != tvx::kPlatformOK)
        return OSStatusFromFiles(st);
    // The lock goes on last, when nothing else has to be changed on the copy.
    if (info.nodeFlags & tvx::files::kNodeIsLocked)
        if (auto st = tvx::files::setItemLocked(dest, true); st != tvx::kPlatformOK)
            return OSStatusFromFiles(st);
    return tb::noErr;
}

tb::OSStatus copyData(CopyContext& ctx, const std::string& from, int out, std::uint64_t size) {
    // O_NOFOLLOW refuses a link put in the file's place since it was examined, and O_NONBLOCK
    // keeps the open from waiting on a FIFO. The fstat below then accepts regular files only.
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return fromErrno(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return tb::paramErr;
    }
    if (size > 0) {
        // posix_fallocate returns its error instead of setting errno. Only a full disk or quota
        // stops the copy here, before the data is moved; on another error the copy goes on without
        // reserved space.
        const int r = ::posix_fallocate(out, 0, off_t(size));
        if (r == ENOSPC || r == EDQUOT) {
            ::close(in);
            return dskFulErr;
        }
    }
    tb::OSStatus result = tb::noErr;
    for (;;) {
        const ssize_t n = ::read(in, ctx.buffer.data(), ctx.buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = ioErr;
            break;
        }
        if (n == 0) break;
        if (!tvx::files::writeAll(out, ctx.buffer.data(), std::size_t(n))) {
            result = fromErrno(errno);
            break;
        }
    }
    ::close(in);
    // Preallocation never rounds up; a source that shrank meanwhile leaves no tail.
    if (result == tb::noErr) {
        // The position is the number of bytes written, as the file was new. With 100 bytes
        // reserved and 60 read, the file is cut to 60; a source that grew is copied to its new
        // end.
        const off_t end = ::lseek(out, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(out, end) != 0) result = ioErr;
    }
    return result;
}

// The steps run as a chain in which the first error makes the later ones fall through, but the
// output is closed in each case. The final information comes last, after the data and forks.
tb::OSStatus copyFileInto(CopyContext& ctx, const FileRef& src, const CatalogInfo& info,
                          const std::string& destFolder, const std::string& name, std::string* made) {
    const std::string dest = join(destFolder, name);
    if (companionTaken(dest)) return dupFNErr;
    // O_EXCL makes creation fail if the name exists, so a file of someone else's is neither
    // overwritten nor later deleted. The owner gets full access for now; writeBack sets the real
    // mode.
    const int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           (info.mode | 0700) & 07777);
    if (out < 0) return fromErrno(errno);  // -48 when the name is taken: nothing was made
    *made = dest;
    std::vector<std::uint8_t> rsrc;
    tb::OSStatus st = readResourceFork(src, info.rsrcLogicalSize, &rsrc);
    // While the data is copied, the companion carries a busy file type and date. Without a drop
    // box each file goes through this state, and writeBack replaces it at the end.
    if (st == tb::noErr && !ctx.dropBox) {
        CatalogInfo busy = info;
        busy.setFileType(kBusyFileType);
        std::uint8_t fi[32];
        finderInfoOf(busy, fi);
        if (auto w = tvx::files::writeCompanion(dest, fi, ctx.busyDate, ctx.busyDate, rsrc);
            w != tvx::kPlatformOK)
            st = OSStatusFromFiles(w);
    }
    if (st == tb::noErr) st = copyData(ctx, src.path, out, info.dataLogicalSize);
    // A file system may report a delayed write error only on close, so it counts as a failed copy
    // unless an earlier error is already held.
    if (::close(out) != 0 && st == tb::noErr) st = ioErr;
    if (st == tb::noErr) st = copyNamedForks(src.path, dest);
    if (st == tb::noErr && testHook()) st = testHook()(dest);
    if (st == tb::noErr) st = writeBack(src.path, info, dest, rsrc, hasCompanion(src.path) || !rsrc.empty());
    return st;
}

// Copies the link's text and not its target, so a relative link keeps its text and may point
// elsewhere from the new place. Dangling links can be copied too.
tb::OSStatus copyLinkInto(const std::string& srcPath, const std::string& destFolder, const std::string& name,
                          std::string* made) {
    std::string target;
    if (!tvx::files::readLinkText(srcPath, &target)) return fromErrno(errno);
    const std::string dest = join(destFolder, name);
    if (::symlink(target.c_str(), dest.c_str()) != 0) return fromErrno(errno);
    *made = dest;
    return copyNamedForks(srcPath, dest);
}

// Declared ahead because copyFolderInto and copyItemInto call each other.
tb::OSStatus copyItemInto(CopyContext& ctx, const FileRef& src, const std::string& destFolder,
                          std::string* made);

tb::OSStatus copyFolderInto(CopyContext& ctx, const FileRef& src, const CatalogInfo& info,
                            const std::string& destFolder, const std::string& name, std::string* made) {
    const std::string dest = join(destFolder, name);
    if (companionTaken(dest)) return dupFNErr;
    // The folder is open to its owner alone while it is filled; a source mode such as 0555 set now
    // would keep the children from being created.
    if (::mkdir(dest.c_str(), 0700) != 0) return fromErrno(errno);  // -48 when the name is taken
    *made = dest;
    tb::OSStatus st = copyNamedForks(src.path, dest);
    std::vector<tvx::files::FolderEntry> entries;
    FileRef folder;
    if (st == tb::noErr) {
        if (tvx::files::makeRefFromPath(src.path, &folder) != tvx::kPlatformOK ||
            tvx::files::listFolderEntries(folder, &entries) != tvx::kPlatformOK)
            st = ioErr;
    }
    for (const auto& e : entries) {
        if (st != tb::noErr) break;
        FileRef child;
        if (tvx::files::makeRefForLink(folder, e.name, &child) != tvx::kPlatformOK) {
            st = fnfErr;
            break;
        }
        // Kept apart from made, which must go on naming this folder: removing it takes the
        // finished children with it.
        std::string childMade;
        st = copyItemInto(ctx, child, dest, &childMade);
    }
    // Done after the children, because creating entries in a folder changes its modification date.
    if (st == tb::noErr) st = writeBack(src.path, info, dest, {}, hasCompanion(src.path));
    return st;
}

// Decides by lstat, so a link is copied as a link even when it points to a folder. The copy takes
// the last part of the source path as its name.
tb::OSStatus copyItemInto(CopyContext& ctx, const FileRef& src, const std::string& destFolder,
                          std::string* made) {
    struct stat st {};
    if (::lstat(src.path.c_str(), &st) != 0) return fromErrno(errno);
    const std::string name = nameOf(src.path);
    if (S_ISLNK(st.st_mode)) return copyLinkInto(src.path, destFolder, name, made);
    FileRef ref = src;
    // Later calls on this reference must describe the item itself, in line with the lstat above.
    ref.noFollow = true;
    CatalogInfo info;
    if (tvx::files::getCatalogInfo(ref, &info) != tvx::kPlatformOK) return fnfErr;
    if (S_ISDIR(st.st_mode)) return copyFolderInto(ctx, ref, info, destFolder, name, made);
    if (S_ISREG(st.st_mode)) return copyFileInto(ctx, ref, info, destFolder, name, made);
    if (S_ISFIFO(st.st_mode)) {
        const std::string dest = join(destFolder, name);
        if (::mkfifo(dest.c_str(), st.st_mode & 07777) != 0) return fromErrno(errno);
        *made = dest;
        return tb::noErr;
    }
    return tb::paramErr;  // devices and sockets cannot be copied
}

// Whether `destination` is `source` or lies inside it (by device and inode, walking up).
bool insideItself(const std::string& source, const std::string& destination) {
    struct stat s {};
    if (::lstat(source.c_str(), &s) != 0) return false;
    std::string at = destination;
    for (;;) {
        struct stat d {};
        if (::stat(at.c_str(), &d) != 0) return false;
        if (d.st_dev != s.st_dev) return false;
        if (d.st_ino == s.st_ino) return true;
        if (at == "/" || at.empty()) return false;
        at = parentOf(at);
    }
}

}  // namespace

std::int64_t BusyCreationDate() {
    return tvx::text::local1904ToUnix(kBusyLocalDate1904);
}

void SetCopyTestHook(CopyTestHook hook) {
    testHook() = std::move(hook);
}

// Several file statuses share one result, and unknown ones become ioErr, so callers cannot tell
// those apart. Errors from errno also come through here, by way of fromErrno.
tb::OSStatus OSStatusFromFiles(tvx::PlatformStatus status) {
    switch (status) {
        case tvx::kPlatformOK:
            return tb::noErr;
        case tvx::files::kFilesExists:
            return dupFNErr;
        case tvx::files::kFilesNotFound:
            return fnfErr;
        case tvx::files::kFilesAccessDenied:
            return afpAccessDenied;
        case tvx::files::kFilesNoSpace:
            return dskFulErr;
        case tvx::files::kFilesNotSupported:
            return tb::paramErr;
        case tvx::files::kFilesNameTooLong:
            return -37;  // bad name
        default:
            return ioErr;
    }
}

// The destination is followed if it is a link, but the source is not. On failure newObject is left
// untouched.
tb::OSStatus CopyObject(const FileRef& source, const FileRef& destination, FileRef* newObject) {
    if (source.isNull() || destination.isNull()) return tb::paramErr;
    CopyContext ctx;
    try {
        // Allocated before anything is created, so running out of memory here leaves nothing to
        // remove.
        ctx.buffer.resize(kCopyBufferSize);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    ctx.busyDate = BusyCreationDate();
    struct stat dest {};
    if (::stat(destination.path.c_str(), &dest) != 0) return fromErrno(errno);
    if (!S_ISDIR(dest.st_mode)) return errFSNotAFolder;
    // A drop box: the user may put things in but not look inside.
    ctx.dropBox = ::faccessat(AT_FDCWD, destination.path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
                  ::faccessat(AT_FDCWD, destination.path.c_str(), R_OK, AT_EACCESS) != 0;
    struct stat src {};
    if (::lstat(source.path.c_str(), &src) != 0) return fromErrno(errno);
    if (S_ISDIR(src.st_mode) && insideItself(source.path, destination.path)) return errFSIntoItself;
    std::string made;
    const tb::OSStatus st = copyItemInto(ctx, source, destination.path, &made);
    if (st != tb::noErr) {
        // Once the copy exists, any failure takes all of it away again.
        if (!made.empty()) removeTree(made);
        return st;
    }
    if (newObject) {
        newObject->path = made;
        newObject->noFollow = S_ISLNK(src.st_mode);
        struct stat m {};
        // If this fails, the copy still counts as made; only device and inode keep their earlier
        // values.
        if (::lstat(made.c_str(), &m) == 0) {
            newObject->device = m.st_dev;
            newObject->inode = m.st_ino;
        }
    }
    return tb::noErr;
}

}  // namespace halvard

/*
 * Opens, fills and removes temporary folders that belong to the user alone. openPrivateFolder is
 * the gate: it checks the folder through the descriptor it has opened, so what was checked is what
 * gets used. removePrivateFolder passes the same gate before emptyFolder deletes below that
 * descriptor, entry by entry. The name and location tests at the end change nothing on disk.
 * Nothing is remembered between calls; failures come back through errno or as its value.
 */
#include "platform/files/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvx::files {

namespace {

// Folders nest at most this deep in a temporary folder we remove.
constexpr int kMaxRemoveDepth = 32;

bool ours(const struct stat& st) {
    return st.st_uid == ::geteuid();
}

// Empties the folder `fd` (on device `dev`); closes `fd`.
void emptyFolder(int fd, dev_t dev, int depth) {
    // On success the stream owns `fd` and closedir closes it; only a failure leaves it to be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
        struct stat st {};
        // Without following links, a link to a folder shows up as a link and is unlinked below
        // instead of being entered.
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The top folder has depth 0, so a folder found at depth 32 is not entered. Whatever
            // is skipped stays, and the folders above it then fail to be removed because they are
            // not empty.
            if (st.st_dev != dev || depth >= kMaxRemoveDepth) continue;  // a mount inside: not ours to clear
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            emptyFolder(child, dev, depth + 1);
            ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(dir), name, 0);  // a link goes as a link
        }
    }
    ::closedir(dir);
}

}  // namespace

int openPrivateFolder(const std::string& path, bool create) {
    // c_str() would end at an embedded NUL, and a shorter path than the one given would be opened.
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;  // missing, a link (ELOOP) or no folder (ENOTDIR)
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !ours(st)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // Bits are only taken away: 0755 becomes 0700, while 0500 is left as it is.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int createPrivateFile(int dirfd, const std::string& name, std::uint64_t length) {
    if (name.empty() || name.find('/') != std::string::npos) return EINVAL;
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // errno is saved before close, which could overwrite it.
    const int rc = ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

void removePrivateFolder(const std::string& path) {
    const int fd = openPrivateFolder(path, false);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    emptyFolder(fd, st.st_dev, 0);
    // The folder itself: only when the name still leads to the folder we emptied.
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && S_ISDIR(now.st_mode) && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
        ::rmdir(path.c_str());
}

// For "tvxt12.tmp" the digits end at index 6, on the dot, with text behind it: accepted. "tvxt",
// "tvxt12." and "tvxt12x" are not.
bool isTempFileName(std::string_view name) {
    if (name.size() <= 4 || name.substr(0, 4) != "tvxt") return false;
    std::size_t i = 4;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i == 4) return false;
    if (i == name.size()) return true;
    if (name[i] != '.' || i + 1 == name.size()) return false;
    return name.find('/', i) == std::string_view::npos;
}

bool isTempFileIn(const std::string& path, std::uint64_t device, std::uint64_t inode) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.find('\0') != std::string::npos) return false;
    if (!isTempFileName(std::string_view(path).substr(slash + 1))) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ours(st)) return false;
    struct stat folder {};
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(parent.c_str(), &folder) != 0) return false;
    // Comparing device and inode accepts any spelling of the folder's path; the last test rejects
    // a file mounted there from another device.
    return folder.st_dev == device && folder.st_ino == inode && st.st_dev == device;
}

}  // namespace tvx::files

/*
 * Opens a file by walking down from a root folder one name at a time, checking owner and mode on
 * each open descriptor, and can load the result as a shared library. OpenTrustedExecutable does
 * the walk; the bundle variant only works out where it starts and which names it passes. Both
 * loaders hand the descriptor they get to loadThroughDescriptor. Failures come back as -1 or null.
 */
#include "platform/toolbox/TrustedOpen.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/files/Fd.h"
#include "platform/toolbox/Folders.h"

namespace tb {

namespace {

// Owned by root or by the user running the host, and writable by nobody else.
bool trustedOwnerAndMode(const struct stat& st, std::string* reason, const std::string& what) {
    if (st.st_uid != 0 && st.st_uid != ::getuid()) {
        *reason = what + " belongs to another user";
        return false;
    }
    // Either write bit is enough to refuse: mode 0775 leaves 0020 and fails, 0755 leaves 0 and
    // passes. The sticky bit makes no difference, so a folder with mode 1777 fails too.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *reason = what + " is writable by group or others";
        return false;
    }
    return true;
}

using tvx::files::Fd;

// O_NOFOLLOW guards only the last component of a path, so a name holding a slash would pass
// through folders nobody checked, and ".." would climb out of the walk.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Loads the checked file through its descriptor, so the image is the file that was checked. The
// descriptor stays open while the image is loaded (the loader knows it by that name); a negative
// `fd` is a refusal already explained in `reason`.
void* loadThroughDescriptor(int fd, std::string* reason) {
    if (fd < 0) return nullptr;
    const std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
    // RTLD_NOW makes unresolved symbols fail here and not at a later call.
    void* handle = ::dlopen(viaFd.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = ::dlerror();
        *reason = std::string("does not load: ") + (err ? err : "unknown error");
        ::close(fd);
        return nullptr;
    }
    return handle;
}

}  // namespace

std::vector<std::string> SplitRelativePath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The <= lets a trailing slash produce one last empty piece, which is dropped: "a//b/" gives
    // {"a", "b"}. A piece such as ".." is kept here and refused by the walk.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string piece =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) out.push_back(piece);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

int OpenTrustedExecutable(const std::string& domainRoot, const std::vector<std::string>& relFolders,
                          const std::string& exeName, std::string* reason) {
    std::string why;
    // The code below writes through reason without testing it, so a null one is pointed at a local
    // string.
    if (!reason) reason = &why;
    if (domainRoot.empty() || domainRoot[0] != '/' || !plainName(exeName)) {
        *reason = "bad path";
        return -1;
    }
    // Links in the root's own path are followed; what counts is the owner and mode of the folder
    // reached, checked next.
    Fd dir(::open(domainRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        *reason = "the domain folder cannot be opened: " + std::string(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || !trustedOwnerAndMode(st, reason, "the domain folder")) return -1;
    for (const std::string& part : relFolders) {
        if (!plainName(part)) {
            *reason = "bad path";
            return -1;
        }
        // The name is resolved against the descriptor of the folder just checked, so replacing a
        // folder higher up cannot redirect the rest of the walk.
        Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            *reason = "\"" + part + "\" is no folder of its own (" + std::strerror(errno) + ")";
            return -1;
        }
        if (::fstat(next.get(), &st) != 0 || !trustedOwnerAndMode(st, reason, "\"" + part + "\"")) return -1;
        dir = std::move(next);
    }
    Fd exe(::openat(dir.get(), exeName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (exe.get() < 0) {
        *reason = "the executable cannot be opened without following links (" +
                  std::string(std::strerror(errno)) + ")";
        return -1;
    }
    // A read-only open also succeeds on a folder, so the type has to be checked.
    if (::fstat(exe.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = "the executable is no regular file";
        return -1;
    }
    if (!trustedOwnerAndMode(st, reason, "the executable")) return -1;
    return exe.release();
}

}  // namespace tb

namespace tb {

void* LoadTrustedExecutable(const std::string& domainRoot, const std::vector<std::string>& relFolders,
                            const std::string& exeName, std::string* reason) {
    std::string why;
    if (!reason) reason = &why;
    const int fd = OpenTrustedExecutable(domainRoot, relFolders, exeName, reason);
    return loadThroughDescriptor(fd, reason);
}

}  // namespace tb

namespace tb {

int OpenTrustedBundleFile(const std::string& bundlePath, const std::vector<std::string>& inside,
                          const std::string& fileName, std::string* reason) {
    std::string why;
    if (!reason) reason = &why;
    std::error_code ec;
    // Only the text is normalised; links are not resolved, so the walk can still meet and refuse
    // them.
    std::filesystem::path bundle = std::filesystem::absolute(bundlePath, ec).lexically_normal();
    if (ec || bundle.empty()) {
        *reason = "bad path";
        return -1;
    }
    // After a trailing slash the file name is empty, so "/x/Foo/" is cut back to "/x/Foo" first.
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    const std::string name = bundle.filename().string();
    const std::string holder = bundle.parent_path().string();
    std::string root = holder;
    std::vector<std::string> folders;
    for (auto domain : {FolderDomain::User, FolderDomain::Local, FolderDomain::System}) {
        const std::string library = domainLibrary(domain);
        // The slash is part of the comparison, so "/x/Library2/Panes" does not match "/x/Library",
        // while "/x/Library/Panes" does and gives {"Panes"}. A bundle directly in the library
        // matches nothing, but its holder is the library, so the walk starts there anyway.
        if (holder.size() > library.size() + 1 && holder.compare(0, library.size() + 1, library + "/") == 0) {
            root = library;
            folders = SplitRelativePath(holder.substr(library.size() + 1));
            break;
        }
    }
    folders.push_back(name);
    folders.insert(folders.end(), inside.begin(), inside.end());
    return OpenTrustedExecutable(root, folders, fileName, reason);
}

void* LoadTrustedBundleExecutable(const std::string& bundlePath, const std::string& exeName,
                                  std::string* reason) {
    std::string why;
    if (!reason) reason = &why;
    const int fd = OpenTrustedBundleFile(bundlePath, {"Contents", "Linux"}, exeName, reason);
    return loadThroughDescriptor(fd, reason);
}

}  // namespace tb

/*
 * Copies a regular file into a newly created one and removes the new file if the copy fails. The
 * source is opened and checked before the destination is created, so a refused source leaves
 * nothing behind.
 */
#include "platform/files/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/Fd.h"
#include "platform/files/Files.h"

namespace tvx::files {

namespace {

// Copies until the source ends, in pieces of up to 1 MiB. A source that grew past the expected
// size still counts as complete.
PlatformStatus copyData(int in, int out, std::uint64_t expected) {
    std::vector<char> buf(1 << 20);
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r < 0) return kFilesIOError;
        if (r == 0) break;
        if (!writeAll(out, buf.data(), std::size_t(r))) return kFilesIOError;
        copied += std::uint64_t(r);
    }
    // A source that shrank under us (a disc pulled out) is no complete copy.
    return copied < expected ? kFilesIOError : kPlatformOK;
}

}  // namespace

PlatformStatus copyFileChecked(const std::string& source, const std::string& destination) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the check below then turns away.
    Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return kFilesNotFound;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return kFilesIOError;
    if (!S_ISREG(st.st_mode)) return kFilesNotRegular;
    Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return kFilesNotFound;
    PlatformStatus status = copyData(in.get(), out.get(), std::uint64_t(st.st_size));
    // Closed by hand because a close can report a write error that the destructor would drop;
    // release() prevents a second close. An earlier failure keeps its status.
    if (::close(out.release()) != 0 && errno != EINTR && status == kPlatformOK) status = kFilesIOError;
    // O_EXCL ensures that the file removed is one created here.
    if (status != kPlatformOK) ::unlink(destination.c_str());
    return status;
}

bool writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, or the loop might never end.
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

}  // namespace tvx::files

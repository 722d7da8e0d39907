/*
 * Reads and writes files through POSIX descriptors, repeating calls that are interrupted or move
 * fewer bytes than asked. Reads and writes at an offset leave the descriptor's own position alone,
 * so they can be mixed with appends, which continue from that position. Descriptors are owned by
 * one object and given up on close whatever the system answers. Small files can also be read
 * whole, under a size limit.
 */
#include "platform/files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/Fd.h"

namespace tvx::files {

namespace {
// One system call moves at most this much, whatever the caller asks.
constexpr std::uint64_t kMaxChunk = 1u << 30;
}  // namespace

FileIO::~FileIO() {
    if (fd_ >= 0) ::close(fd_);
}

PlatformStatus FileIO::open(const char* path, Mode mode) {
    if (fd_ >= 0) close();
    // The earlier file is already closed at this point, so a null path leaves the object without
    // one.
    if (path == nullptr) return kPlatformBadArgument;
    const int flags = mode == Mode::Read ? O_RDONLY | O_CLOEXEC | O_NONBLOCK
                                         : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) return kFilesNotFound;
    // O_NONBLOCK only keeps the open itself from hanging on a FIFO with no peer; reads and
    // writes wait as on any file, or a pipe that fills up would fail the copy halfway.
    const int status = ::fcntl(fd, F_GETFL);
    // Clears just this flag and keeps the others. If the flags cannot be read, the file stays open
    // as it is.
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    fd_ = fd;
    return kPlatformOK;
}

void FileIO::adopt(int fd) {
    if (fd_ >= 0) close();
    fd_ = fd;
}

// Either output may be null when the caller does not need it.
PlatformStatus FileIO::describe(std::uint64_t* size, bool* regular) const {
    if (fd_ < 0) return kFilesNotOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return kFilesIOError;
    if (size) *size = std::uint64_t(st.st_size);
    if (regular) *regular = S_ISREG(st.st_mode);
    return kPlatformOK;
}

void Fd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// The count is set to 0 first and grows with each piece, so it is valid on failure too. A request
// of 3 GiB takes at least three calls, as one call moves at most 1 GiB.
PlatformStatus readAtOffset(int fd, void* buffer, std::uint64_t length, std::uint64_t offset,
                            std::uint64_t* got) {
    *got = 0;
    if (fd < 0) return kFilesNotOpen;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (*got < length) {
        const std::size_t chunk = std::size_t(std::min(length - *got, kMaxChunk));
        const ssize_t n = ::pread(fd, p + *got, chunk, off_t(offset + *got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kFilesIOError;
        if (n == 0) break;
        *got += std::uint64_t(n);
    }
    return kPlatformOK;
}

std::uint64_t FileIO::readAt(void* buffer, std::uint64_t length, std::uint64_t offset) const {
    std::uint64_t got = 0;
    // The status is dropped, so a short count may mean the end of the file or an error; the other
    // overload tells them apart.
    readAtOffset(fd_, buffer, length, offset, &got);
    return got;
}

PlatformStatus FileIO::readAt(void* buffer, std::uint64_t length, std::uint64_t offset,
                              std::uint64_t* got) const {
    return readAtOffset(fd_, buffer, length, offset, got);
}

PlatformStatus readSmallFile(const std::string& path, std::uint64_t maxBytes, bool mustBeOwnedByUser,
                             std::vector<std::uint8_t>* out) {
    // Cleared first and filled only on success, so a failure leaves the output empty.
    out->clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen()) return kFilesNotFound;
    struct stat st {};
    // The checks ask the open descriptor, not the path, so they describe the same file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return kFilesIOError;
    if (!S_ISREG(st.st_mode)) return kFilesNotRegular;
    if (mustBeOwnedByUser && st.st_uid != ::geteuid()) return kFilesAccessDenied;
    // Checked before the buffer is sized, so an oversized file does not cause a large allocation.
    if (std::uint64_t(st.st_size) > maxBytes) return kFilesTooLarge;
    // Read until the end of the file, one byte past the cap at most, so a file that grew since
    // fstat is refused rather than cut.
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size) + 1);
    std::size_t got = 0;
    while (got <= maxBytes) {
        // Keeps room for at least one byte, so a read of 0 can only mean the end. With a cap of
        // 100 and a 10-byte file that grows, the buffer goes 11, 22, 44, 88, 101; the 101st byte
        // proves the file too large.
        if (got == bytes.size())
            bytes.resize(std::size_t(std::min<std::uint64_t>(bytes.size() * 2, maxBytes + 1)));
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kFilesIOError;
        if (n == 0) break;
        got += std::size_t(n);
    }
    if (got > maxBytes) return kFilesTooLarge;
    bytes.resize(got);
    *out = std::move(bytes);
    return kPlatformOK;
}

PlatformStatus FileIO::append(const void* data, std::uint64_t length, std::uint64_t* written) {
    if (written) *written = 0;
    if (fd_ < 0) return kFilesNotOpen;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t done = 0;
    while (done < length) {
        const std::size_t chunk = std::size_t(std::min(length - done, kMaxChunk));
        const ssize_t n = ::write(fd_, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kFilesIOError;
        done += std::uint64_t(n);
        // Updated after each piece so the count also holds when a later write fails.
        if (written) *written = done;
    }
    return kPlatformOK;
}

PlatformStatus FileIO::writeAt(const void* data, std::size_t length, std::uint64_t offset) {
    if (fd_ < 0) return kFilesNotOpen;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < length) {
        // The offset moves on with the bytes already written, so a short write resumes where it
        // stopped.
        const ssize_t n = ::pwrite(fd_, p + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kFilesIOError;
        done += std::size_t(n);
    }
    return kPlatformOK;
}

PlatformStatus FileIO::flush() {
    if (fd_ < 0) return kFilesNotOpen;
    // fsync gives EINVAL for items that do not support syncing and EROFS on read-only file
    // systems.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return kFilesIOError;
    return kPlatformOK;
}

PlatformStatus FileIO::close() {
    if (fd_ < 0) return kPlatformOK;
    const int r = ::close(fd_);
    // Saved at once, since later calls may change errno.
    const int err = errno;
    // Forgotten even on failure, because the number may soon belong to another file and a second
    // close would hit that one.
    fd_ = -1;
    return r != 0 && err != EINTR ? kFilesIOError : kPlatformOK;
}

}  // namespace tvx::files

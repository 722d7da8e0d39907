#include "platform/files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
    if (path == nullptr) return kPlatformBadArgument;
    const int flags = mode == Mode::Read ? O_RDONLY | O_CLOEXEC | O_NONBLOCK
                                         : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) return kFilesNotFound;
    fd_ = fd;
    return kPlatformOK;
}

PlatformStatus FileIO::describe(std::uint64_t* size, bool* regular) const {
    if (fd_ < 0) return kFilesNotOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return kFilesIOError;
    if (size) *size = std::uint64_t(st.st_size);
    if (regular) *regular = S_ISREG(st.st_mode);
    return kPlatformOK;
}

std::uint64_t FileIO::readAt(void* buffer, std::uint64_t length, std::uint64_t offset) const {
    if (fd_ < 0) return 0;
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < length) {
        const std::size_t chunk = std::size_t(std::min(length - done, kMaxChunk));
        const ssize_t n = ::pread(fd_, p + done, chunk, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::uint64_t(n);
    }
    return done;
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
        if (written) *written = done;
    }
    return kPlatformOK;
}

PlatformStatus FileIO::writeAt(const void* data, std::size_t length, std::uint64_t offset) {
    if (fd_ < 0) return kFilesNotOpen;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, p + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kFilesIOError;
        done += std::size_t(n);
    }
    return kPlatformOK;
}

PlatformStatus FileIO::flush() {
    if (fd_ < 0) return kFilesNotOpen;
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return kFilesIOError;
    return kPlatformOK;
}

PlatformStatus FileIO::close() {
    if (fd_ < 0) return kPlatformOK;
    const int r = ::close(fd_);
    const int err = errno;
    fd_ = -1;
    return r != 0 && err != EINTR ? kFilesIOError : kPlatformOK;
}

}  // namespace tvx::files

// One open file by path, for the engine's own files (the disc image): reads at an offset, writes at
// the end or at an offset, flush and close, each retried through interruptions and reporting what
// it could do. Opens never block (a named pipe without a reader does not hang the caller) and never
// leak the descriptor into child processes. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/Status.h"
#include "platform/files/Files.h"

namespace tvx::files {

class FileIO {
  public:
    enum class Mode { Read, CreateTruncate };

    FileIO() = default;
    ~FileIO();  // closes, reporting nothing
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    // kFilesNotFound when the file cannot be opened or created (any reason); the file open before
    // is closed first. A new file gets mode 0666 less the umask.
    PlatformStatus open(const char* path, Mode mode);
    bool isOpen() const { return fd_ >= 0; }

    // The open item's size and whether it is a regular file. kFilesIOError when it cannot be told.
    PlatformStatus describe(std::uint64_t* size, bool* regular) const;

    // Reads up to `length` bytes at `offset`; answers how many came before the end of the file or
    // a read error.
    std::uint64_t readAt(void* buffer, std::uint64_t length, std::uint64_t offset) const;
    // Writes all bytes at the current end of what was written; `written` (optional) counts the
    // bytes that went out also when it fails. kFilesIOError when the system takes no more.
    PlatformStatus append(const void* data, std::uint64_t length, std::uint64_t* written = nullptr);
    // Writes all bytes at `offset`. kFilesIOError when the system takes no more.
    PlatformStatus writeAt(const void* data, std::size_t length, std::uint64_t offset);
    // Hands the written data to the device. Files that cannot be synced (pipes, character devices,
    // read-only file systems) are not failures. kFilesIOError otherwise.
    PlatformStatus flush();
    // Closes. kFilesIOError when the system reports the close failed (an interrupted close is not
    // a failure: the descriptor is gone either way).
    PlatformStatus close();

  private:
    int fd_ = -1;
};

}  // namespace tvx::files

// One open file by path, for the engine's own files (the disc image): reads at an offset, writes at
// the end or at an offset, flush and close, each retried through interruptions and reporting what
// it could do. Opens never block (a named pipe without a reader does not hang the caller) and never
// leak the descriptor into child processes. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    // Takes over a descriptor opened elsewhere in the platform (a file created exclusively); the
    // file open before is closed first.
    void adopt(int fd);
    bool isOpen() const { return fd_ >= 0; }

    // The open item's size and whether it is a regular file. kFilesIOError when it cannot be told.
    PlatformStatus describe(std::uint64_t* size, bool* regular) const;

    // Reads up to `length` bytes at `offset`; answers how many came before the end of the file or
    // a read error.
    std::uint64_t readAt(void* buffer, std::uint64_t length, std::uint64_t offset) const;
    // The same, telling the end of the file from a failure: kPlatformOK with *got < length at the
    // end, kFilesIOError with *got counting the bytes read before the failure.
    PlatformStatus readAt(void* buffer, std::uint64_t length, std::uint64_t offset, std::uint64_t* got) const;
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

// readAt over a descriptor the platform keeps elsewhere (a decoder's open file).
PlatformStatus readAtOffset(int fd, void* buffer, std::uint64_t length, std::uint64_t offset,
                            std::uint64_t* got);

inline constexpr PlatformStatus kFilesTooLarge = 0xE000030D;  // beyond the size the caller accepts

// The whole of a small regular file, read without blocking and without following a link at the
// end of the path: kFilesNotFound when it cannot be opened, kFilesNotRegular for anything but a
// regular file, kFilesAccessDenied when `mustBeOwnedByUser` and another user owns it,
// kFilesTooLarge when it holds (or grows, while read, to) more than `maxBytes` (never cut),
// kFilesIOError when a read fails.
PlatformStatus readSmallFile(const std::string& path, std::uint64_t maxBytes, bool mustBeOwnedByUser,
                             std::vector<std::uint8_t>* out);

}  // namespace tvx::files

// A checked copy of one regular file's data to a new file: every read, write and close is
// examined, and on any failure the partial destination is removed, so a caller never mistakes a
// short copy for the whole file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/Status.h"

namespace tvx::files {

// Copies `source` (a regular file, opened without blocking) to `destination`, which is created
// exclusively, never through a link, with mode 0600. kFilesNotFound when the source is gone or the
// destination cannot be created (an item is already there), kFilesNotRegular for a source that is
// not a file, kFilesIOError when a read, write or close fails part way.
PlatformStatus copyFileChecked(const std::string& source, const std::string& destination);

// Writes all `n` bytes at the descriptor's offset, going on after interruptions and short writes;
// false on the first failing write.
bool writeAll(int fd, const void* data, std::size_t n);

}  // namespace tvx::files

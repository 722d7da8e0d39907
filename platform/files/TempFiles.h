// Private temporary folders and files. A folder is the user's own (mode 0700, a directory, not a
// link, owned by us); files are created exclusively, never through a link; removal never follows
// a link and never leaves the folder's device. One predicate decides what counts as our file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx::files {

// Opens the folder at `path` (O_DIRECTORY|O_NOFOLLOW), making it 0700 when it is missing and
// `create` is set. An existing folder must be a directory of ours, not a link; its group and other
// bits are removed. Answers the descriptor, or -1 (errno set) when the folder cannot be ours.
int openPrivateFolder(const std::string& path, bool create);

// Creates `name` in the folder `dirfd` (O_CREAT|O_EXCL|O_NOFOLLOW, 0600) and sets its length.
// Answers 0, or the errno of the failing step (EEXIST when the name is taken). A file whose length
// cannot be set stays (it goes with its folder).
int createPrivateFile(int dirfd, const std::string& name, std::uint64_t length);

// Removes the folder at `path` with everything in it when it is a directory of ours: links are
// removed as links, folders of other devices are left alone. Missing folders are ignored.
void removePrivateFolder(const std::string& path);

// "tvxt" followed by decimal digits, with an optional extension after a ".".
bool isTempFileName(std::string_view name);

// True when `path` names a regular file of ours with a temporary name that lies directly in the
// folder identified by (`device`, `inode`). Never follows a link at its last component.
bool isTempFileIn(const std::string& path, std::uint64_t device, std::uint64_t inode);

}  // namespace tvx::files

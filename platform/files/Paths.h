// Paths the system answers, of whatever length: no answer is cut to a buffer of a fixed size.
#pragma once

#include <string>

namespace tvx::files {

// The text of the symbolic link at `path` (readlink, the whole of it). False, with errno set, when
// `path` is no link or cannot be read.
bool readLinkText(const std::string& path, std::string* out);

// `path` made absolute and free of links, "." and ".." (realpath); empty, with errno set, when it
// does not resolve.
std::string resolvedPath(const std::string& path);

// The running program's own file, free of links; empty when the system cannot tell.
std::string runningProgramPath();

}  // namespace tvx::files

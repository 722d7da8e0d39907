// Small files of the desktop (desktop entries, the recently-used list) read whole within a cap:
// regular files only, opened without blocking, never more than the cap.
#pragma once

#include <cstddef>
#include <string>

namespace tb {

enum class TextFileRead { Ok, Missing, TooLarge, NotRegular, IoError };

TextFileRead ReadTextFile(const std::string& path, std::size_t cap, std::string* out);

}  // namespace tb

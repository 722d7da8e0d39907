// Operating-system questions of the windows that need no widget: the free room of a volume.
#pragma once

#include <cstdint>
#include <string>

class QORUtils {
  public:
    // The free bytes of the volume that holds `path`; of the volume of its parent folder when the
    // path does not exist (a file about to be written); 0 on any other failure.
    static std::uint64_t freeBytesAtPath(const std::string& path);
};

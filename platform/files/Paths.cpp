#include "platform/files/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace tvx::files {

bool readLinkText(const std::string& path, std::string* out) {
    if (!out) return errno = EINVAL, false;
    // A link's size is its text's length, but the kernel's own links (/proc) answer 0 or less than
    // their text: the buffer grows until the text fits with room to spare.
    struct stat st {};
    std::size_t size = ::lstat(path.c_str(), &st) == 0 && st.st_size > 0 ? std::size_t(st.st_size) + 1 : 256;
    constexpr std::size_t kLargest = std::size_t(1) << 20;
    for (;;) {
        std::string text(size, '\0');
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0) return false;
        if (std::size_t(n) < text.size()) {
            text.resize(std::size_t(n));
            *out = std::move(text);
            return true;
        }
        if (size >= kLargest) return errno = ENAMETOOLONG, false;
        size *= 2;
    }
}

std::string resolvedPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string runningProgramPath() {
    std::string path;
    return readLinkText("/proc/self/exe", &path) && !path.empty() && path[0] == '/' ? path : std::string();
}

}  // namespace tvx::files

#include "GUI/DataModels/QORUtils.h"

#include <filesystem>

#include "platform/files/Files.h"

std::uint64_t QORUtils::freeBytesAtPath(const std::string& path) {
    if (path.empty()) return 0;
    std::uint64_t free = 0;
    const tvx::PlatformStatus s = tvx::files::volumeFreeBytes(path, &free);
    if (s == tvx::kPlatformOK) return free;
    if (s != tvx::files::kFilesNotFound) return 0;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) parent = ".";
    return tvx::files::volumeFreeBytes(parent.string(), &free) == tvx::kPlatformOK ? free : 0;
}

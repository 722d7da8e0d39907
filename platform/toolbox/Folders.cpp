#include "platform/toolbox/Folders.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files/Paths.h"

namespace tb {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : fallback;
}

std::string home() {
    return envOr("HOME", "/");
}

std::string dataHome() {
    return envOr("XDG_DATA_HOME", home() + "/.local/share");
}

// The Desktop line of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop" (only "$HOME/..." or an
// absolute path are valid there).
std::string desktopFolder() {
    const std::string file = envOr("XDG_CONFIG_HOME", home() + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    std::size_t lines = 0;
    while (lines++ < 1000 && std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (line.rfind(key, 0) != 0) continue;
        const std::size_t end = line.find('"', key.size());
        if (end == std::string::npos) break;
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
        if (!value.empty() && value[0] == '/' && value != home() && value != home() + "/") return value;
        break;
    }
    return home() + "/Desktop";
}

bool makeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentFolder(const std::string& p) {
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

}  // namespace

std::string InstallPrefix() {
    // This library lives in <prefix>/lib/torvanex (in the build tree too: <build>/lib/torvanex).
    static const std::string prefix = [] {
        Dl_info info{};
        const std::string real =
            ::dladdr(reinterpret_cast<void*>(&InstallPrefix), &info) != 0 && info.dli_fname
                ? tvx::files::resolvedPath(info.dli_fname)
                : std::string();
        if (real.empty()) return std::string("/usr/local");
        return parentFolder(parentFolder(parentFolder(real)));
    }();
    return prefix;
}

std::string domainLibrary(FolderDomain domain) {
    if (const char* root = std::getenv("TB_ROOT"); root && *root == '/') {
        switch (domain) {
            case FolderDomain::System:
                return std::string(root) + "/system";
            case FolderDomain::Local:
                return std::string(root) + "/local";
            case FolderDomain::User:
                return std::string(root) + "/user";
        }
    }
    switch (domain) {
        case FolderDomain::System:
            return (InstallPrefix() == "/" ? std::string() : InstallPrefix()) + "/lib/tvx-toolbox";
        case FolderDomain::Local:
            return "/usr/local/lib/tvx-toolbox";
        case FolderDomain::User:
            return dataHome() + "/tvx-toolbox";
    }
    return {};
}

tvx::PlatformStatus FindFolder(FolderDomain domain, std::uint32_t type, bool create, std::string* path) {
    if (!path) return tvx::kPlatformBadArgument;
    const std::string lib = domainLibrary(domain);
    std::string p;
    switch (type) {
        case kDomainLibraryFolderType:
            p = lib;
            break;
        case kApplicationsFolderType:
            p = lib + "/Applications";
            break;
        case kPreferencePanesFolderType:
            p = lib + "/PreferencePanes";
            break;
        case kContextualMenuItemsFolderType:
            p = lib + "/Contextual Menu Items";
            break;
        case kApplicationSupportFolderType:
            p = lib + "/Application Support";
            break;
        case kGraftworkModulesFolderType:
            p = lib + "/Graftwork Modules";
            break;
        case kHalvardItemsFolderType:
            if (domain != FolderDomain::User) return kFolderNotFound;
            p = lib + "/Halvard Items";
            break;
        case kDesktopFolderType:
            p = desktopFolder();
            break;
        case kUsersFolderType:
            p = "/home";
            break;
        case kCurrentUserFolderType:
            p = home();
            break;
        case kSystemFolderType:
            p = "/usr";
            break;
        case kTrashFolderType:
            p = dataHome() + "/Trash";
            break;
        default:
            return kFolderNotFound;
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *path = p;
        return tvx::kPlatformOK;
    }
    if (!create) return kFolderNotFound;
    if (!makeFolders(p)) return kFolderCannotCreate;
    *path = p;
    return tvx::kPlatformOK;
}

}  // namespace tb

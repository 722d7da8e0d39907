#include "platform/toolbox/LaunchServices.h"

#include <sys/stat.h>

#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/Folders.h"

namespace tb {

namespace {

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot + 1));
}

bool isBundleFolder(const std::string& path, std::string_view name) {
    if (hasBundleExtension(name)) return true;
    struct stat st {};
    return ::stat((path + "/Contents/Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

tvx::PlatformStatus LSCopyItemInfoForPath(std::string_view pathIn, LSItemInfo* out) {
    if (!out) return tvx::kPlatformBadArgument;
    if (pathIn.empty() || pathIn[0] != '/') return kLSBadPath;
    std::string path(pathIn);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0) return kLSNotFound;
    if (S_ISLNK(lst.st_mode)) {
        *out = LSItemInfo{};
        out->extension = extensionOf(lastComponent(path));
        if (lastComponent(path).starts_with('.')) out->flags |= kLSItemInfoIsInvisible;
        // Alias files are symbolic links here.
        out->flags |= kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink | kLSItemInfoIsPlainFile;
        out->fileType = tvx::files::kTypeSymLink;
        out->creator = tvx::files::kCreatorSymLink;
        return tvx::kPlatformOK;
    }
    tvx::files::FileRef ref;
    if (tvx::files::makeRefFromPath(path, &ref) != tvx::kPlatformOK) return kLSNotFound;
    tvx::files::CatalogInfo info;
    if (tvx::files::getCatalogInfo(ref, &info) != tvx::kPlatformOK) return kLSNotFound;
    *out = LSItemInfoFromCatalog(path, info);
    return tvx::kPlatformOK;
}

LSItemInfo LSItemInfoFromCatalog(std::string_view pathIn, const tvx::files::CatalogInfo& info) {
    std::string path(pathIn);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string_view name = lastComponent(path);
    LSItemInfo out;
    out.extension = extensionOf(name);
    if (!name.empty() && name[0] == '.') out.flags |= kLSItemInfoIsInvisible;
    if (info.finderFlags() & tvx::files::kFinderIsInvisible) out.flags |= kLSItemInfoIsInvisible;
    if (info.isDirectory()) {
        out.flags |= kLSItemInfoIsContainer;
        if (info.isMountPoint || path == "/") out.flags |= kLSItemInfoIsVolume;
        if (isBundleFolder(path, name)) {
            out.flags |= kLSItemInfoIsPackage;
            if (auto b = Bundle::open(path)) {
                out.fileType = b->packageType();
                out.creator = b->signature();
            }
            if (out.fileType == kApplicationType || out.extension == "app")
                out.flags |= kLSItemInfoIsApplication;
        }
        return out;
    }
    out.flags |= kLSItemInfoIsPlainFile;
    out.fileType = info.fileType();
    out.creator = info.creator();
    if (info.finderFlags() & tvx::files::kFinderIsAlias) out.flags |= kLSItemInfoIsAliasFile;
    if (out.fileType == kApplicationType) out.flags |= kLSItemInfoIsApplication;
    // Only a trusted entry is an application; any other is a document of the desktop-entry kind.
    // (An entry without the name is trusted only by its executable bit: what has none is no entry
    // to run, whatever it holds, and is never read here.)
    if ((HasDesktopEntryName(name) || (info.mode & S_IXUSR)) && DesktopEntryTrusted(path))
        if (auto entry = ReadDesktopEntry(path); entry && entry->application)
            out.flags |= kLSItemInfoIsApplication;
    return out;
}

std::string LSCopyDisplayNameForPath(std::string_view pathIn) {
    LSItemInfo info;
    if (LSCopyItemInfoForPath(pathIn, &info) != tvx::kPlatformOK) return {};
    return LSDisplayNameForInfo(pathIn, info);
}

std::string LSDisplayNameForInfo(std::string_view pathIn, const LSItemInfo& info) {
    std::string name(lastComponent(pathIn));
    if (name == "/") return name;
    // A desktop entry of an application is called by its Name.
    if ((info.flags & kLSItemInfoIsApplication) && !(info.flags & kLSItemInfoIsContainer) &&
        IsDesktopEntryFile(std::string(pathIn)))
        if (auto entry = ReadDesktopEntry(std::string(pathIn)); entry && !entry->name.empty())
            return entry->name;
    if ((info.flags & kLSItemInfoIsPackage) && !info.extension.empty())
        name.resize(name.size() - info.extension.size() - 1);
    // A colon in a Linux name is the slash of a Mac name.
    std::string title = tvx::text::titleFromFileName(name);
    for (char& c : title)
        if (c == ':') c = '/';
    return title;
}

tvx::PlatformStatus LSFindApplication(std::uint32_t creator, std::string_view bundleID, std::string* path) {
    if (!path) return tvx::kPlatformBadArgument;
    const bool byCreator = creator != 0 && creator != kUnknownCreator;
    if (!byCreator && bundleID.empty()) return kLSNotFound;
    for (FolderDomain d : {FolderDomain::User, FolderDomain::Local, FolderDomain::System}) {
        std::string apps;
        if (FindFolder(d, kApplicationsFolderType, false, &apps) != tvx::kPlatformOK) continue;
        tvx::files::FileRef folder;
        if (tvx::files::makeRefFromPath(apps, &folder) != tvx::kPlatformOK) continue;
        std::vector<std::string> names;
        if (tvx::files::listFolder(folder, &names) != tvx::kPlatformOK) continue;
        for (const auto& n : names) {
            if (!hasBundleExtension(n)) continue;
            auto b = Bundle::open(folder.path + "/" + n);
            if (!b) continue;
            if ((byCreator && b->signature() == creator) ||
                (!bundleID.empty() && b->identifier() == bundleID)) {
                *path = b->path();
                return tvx::kPlatformOK;
            }
        }
    }
    // The desktop's applications have an identifier too: their desktop file ID.
    if (!bundleID.empty()) {
        if (std::string entry = FindDesktopEntry(std::string(bundleID)); !entry.empty()) {
            *path = entry;
            return tvx::kPlatformOK;
        }
    }
    return kLSNotFound;
}

}  // namespace tb

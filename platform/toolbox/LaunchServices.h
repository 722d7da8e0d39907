// Launch Services without launching: what an item is (flags, type, creator), its display name,
// and applications found by creator or bundle identifier in the Applications folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Status.h"
#include "platform/files/Files.h"

namespace tb {

inline constexpr std::uint32_t kLSItemInfoIsPlainFile = 0x1;
inline constexpr std::uint32_t kLSItemInfoIsPackage = 0x2;
inline constexpr std::uint32_t kLSItemInfoIsApplication = 0x4;
inline constexpr std::uint32_t kLSItemInfoIsContainer = 0x8;
inline constexpr std::uint32_t kLSItemInfoIsAliasFile = 0x10;
inline constexpr std::uint32_t kLSItemInfoIsSymlink = 0x20;
inline constexpr std::uint32_t kLSItemInfoIsInvisible = 0x40;
inline constexpr std::uint32_t kLSItemInfoIsVolume = 0x1000;

inline constexpr std::uint32_t kUnknownCreator = 0x3F3F3F3F;   // '????'
inline constexpr std::uint32_t kApplicationType = 0x4150504C;  // 'APPL'

// Failures of this layer.
inline constexpr tvx::PlatformStatus kLSNotFound = 0xE0000401;
inline constexpr tvx::PlatformStatus kLSBadPath = 0xE0000402;

struct LSItemInfo {
    std::uint32_t flags = 0;
    std::uint32_t fileType = 0;  // Finder information of a file; CFBundlePackageType of a bundle
    std::uint32_t creator = 0;   // Finder information of a file; CFBundleSignature of a bundle
    std::string extension;       // without the dot; empty when none
};

// What the item at an absolute path is (a desktop entry of type Application is an application).
// The item is taken as itself: a symbolic link is an alias
// file and is not followed.
tvx::PlatformStatus LSCopyItemInfoForPath(std::string_view path, LSItemInfo* out);
// The same for an item that is no symbolic link and whose catalog information is at hand (a folder
// listing's), without asking the file system again.
LSItemInfo LSItemInfoFromCatalog(std::string_view path, const tvx::files::CatalogInfo& info);

// The name to show for an item: its file name as a title (colons for slashes), without the
// extension for bundles; the Name of an application's desktop entry. Empty when the path names nothing.
std::string LSCopyDisplayNameForPath(std::string_view path);
// The display name of an item whose information is at hand.
std::string LSDisplayNameForInfo(std::string_view path, const LSItemInfo& info);

// The path of an application in the Applications folders (user, local, system, in that order)
// whose signature equals `creator` (when not 0 or '????') or whose identifier equals `bundleID`
// (when not empty), else the desktop entry whose desktop file ID is `bundleID`. kLSNotFound when
// none.
tvx::PlatformStatus LSFindApplication(std::uint32_t creator, std::string_view bundleID, std::string* path);

}  // namespace tb

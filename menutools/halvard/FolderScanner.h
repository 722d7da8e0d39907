// The folder scanner behind folder menus: a folder becomes a list of item records named and ordered
// the way the user wants (sort prefixes hidden, key suffixes parsed, names in ".hidden" left out),
// cached per folder until the folder's date, the icon request or ShowHiddenFiles changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/KeySpec.h"
#include "platform/files/Files.h"
#include "platform/toolbox/Folders.h"

namespace halvard {

struct FolderItem {
    std::string name;           // the menu title after the name rules
    tvx::files::FileRef ref;    // the entry, or the target of an alias entry
    std::uint32_t icon = 0;     // icon handle (0: none asked for or found)
    std::uint16_t fsFlags = 0;  // catalog node flags (0x10: a folder)
    std::uint32_t lsFlags = 0;  // Launch Services flags (0x2: a package)
    ModDate modDate;
    KeySpec key;  // from a key suffix in the name
};

struct CollectedItem {
    tvx::files::FileRef ref;
    std::string displayName;
    std::uint32_t icon = 0;
};

// A folder holding more entries than a menu can show is listed up to this many.
inline constexpr std::size_t kMaxFolderEntries = 30000;
// ".hidden": the path and each line are capped, and so is the file.
inline constexpr std::size_t kHiddenPathCap = 16383;
inline constexpr std::size_t kHiddenLineCap = 1023;
inline constexpr std::size_t kHiddenFileCap = 1024 * 1024;

// The folder's items, from the cache when it is still good, else from a fresh scan.
std::vector<FolderItem> CopyFolderListing(const std::string& folderURL, const tvx::files::FileRef& folder,
                                          bool withIcons);
// Always a fresh scan; the result replaces the folder's cache entry.
std::vector<FolderItem> ScanFolder(const std::string& folderURL, const tvx::files::FileRef& folder,
                                   bool withIcons);
// Names listed in the folder's ".hidden" (one a line, UTF-8, compared byte for byte).
std::vector<std::string> CopyHiddenNameList(const std::string& folderPath);
// Parses ".hidden" text (split out for tests and the fuzzer).
std::vector<std::string> ParseHiddenNames(std::string_view text);
// Appends one record per visible entry (aliases resolved); the iterator's failure status.
tvx::PlatformStatus CollectFolderItems(const tvx::files::FileRef& folder, std::vector<CollectedItem>* items,
                                       bool withIcons);
// The path of a special folder (created when missing) put into `format` in place of "%@";
// nullopt when the folder cannot be found.
std::optional<std::string> CopySpecialFolderURL(tb::FolderDomain domain, std::uint32_t type,
                                                std::string_view format);

// Forgets every cached listing (tests).
void ClearFolderListingCache();

}  // namespace halvard

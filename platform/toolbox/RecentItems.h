// Recent applications, documents and folders: the desktop's recently-used list
// ($XDG_DATA_HOME/recently-used.xbel), read and written through GLib's bookmark file, so what any
// program of the desktop opened shows here and what the toolbox opens shows there. Folders are the
// entries of type inode/directory; applications are the entries the toolbox launched (group
// "Applications") and the desktop's applications that opened the recent entries; documents are
// the rest. Most recent first, ten of each, entries whose item is gone left out. Exported by name
// for modules that look the calls up.
#pragma once

#include <string>
#include <vector>

namespace tb {

inline constexpr int kRecentApplications = 1;
inline constexpr int kRecentDocuments = 2;
inline constexpr int kRecentFolders = 3;
inline constexpr std::size_t kRecentItemsKept = 10;
// The list is read whole; a larger one reads as empty and is never written over.
inline constexpr std::size_t kRecentListCap = 16 * 1024 * 1024;

struct RecentItem {
    std::string displayName;
    std::string path;
    bool operator==(const RecentItem&) const = default;
};

// The list's file.
std::string RecentItemsFilePath();

std::vector<RecentItem> LSCopyRecentItems(int kind);
// Removes the entries of that kind from the list.
void LSRemoveRecentItems(int kind);
// Records an item as opened now (a folder is recorded as a folder whatever the kind).
void LSAddRecentItem(int kind, const std::string& path);

}  // namespace tb

// By-name forms: the list goes into *out (a std::vector<tb::RecentItem>); answer 0 or -50.
extern "C" int _LSCopyRecentItems(int kind, void* out);
extern "C" int _LSRemoveRecentItems(int kind);

// The toolbox's own record of the applications and documents it opened or launched, most recent
// first, ten of each, kept in the preferences folder ("com.apple.recentitems"). Exported by name
// for modules that look the calls up.
#pragma once

#include <string>
#include <vector>

namespace tb {

inline constexpr int kRecentApplications = 1;
inline constexpr int kRecentDocuments = 2;
inline constexpr std::size_t kRecentItemsKept = 10;

struct RecentItem {
    std::string displayName;
    std::string path;
    bool operator==(const RecentItem&) const = default;
};

// Entries whose item is gone are left out.
std::vector<RecentItem> LSCopyRecentItems(int kind);
void LSRemoveRecentItems(int kind);
void LSAddRecentItem(int kind, const std::string& path);

}  // namespace tb

// By-name forms: the list goes into *out (a std::vector<tb::RecentItem>); answer 0 or -50.
extern "C" int _LSCopyRecentItems(int kind, void* out);
extern "C" int _LSRemoveRecentItems(int kind);

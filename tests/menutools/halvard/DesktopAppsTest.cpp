// The desktop's running applications as Halvard names them, on an X server with a window manager
// and windows that desktop-apps-x.sh put there: each window is named by its own desktop entry
// (the toolkit's application ID, the entry claiming its WM_CLASS, the plain entry of its program),
// never by a tool of the same program ("Bulk Rename" for the file manager).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "menutools/halvard/DynamicMenus.h"

namespace {

TEST(DesktopApplications, EachWindowIsNamedByItsOwnEntry) {
    std::vector<std::string> names;
    for (const auto& app : halvard::DesktopApplications({})) names.push_back(app.name);
    std::sort(names.begin(), names.end());
    for (const char* shown : {"Thunar File Manager", "Gallery", "Pictures"})
        EXPECT_NE(std::find(names.begin(), names.end(), shown), names.end()) << shown;
    for (const char* tool : {"Bulk Rename", "Gallery Tool", "Viewer Tool"})
        EXPECT_EQ(std::find(names.begin(), names.end(), tool), names.end()) << tool;
}

}  // namespace

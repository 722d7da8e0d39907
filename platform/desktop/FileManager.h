// The desktop's file manager through org.freedesktop.FileManager1 on the session bus (Nautilus,
// Dolphin, Nemo, Caja and Thunar answer it): show items selected in their folders, open folders,
// open the items' information windows. Each call is sent without waiting for the file manager,
// which the bus starts when it does not run; false when no file manager answers that name.
#pragma once

#include <string>
#include <vector>

namespace tvx::desktop {

inline constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";

bool ShowItems(const std::vector<std::string>& paths);
bool ShowFolders(const std::vector<std::string>& paths);
bool ShowItemProperties(const std::vector<std::string>& paths);

}  // namespace tvx::desktop

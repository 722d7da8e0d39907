// Folders as menus: the items folder inline in the Apple menu, chosen folders as submenus,
// subfolders nested down to ScanDepth. Folder menus are filled when they first open and refreshed
// when their folder's date moves on; the items folder is also watched by a 3-second timer.
#pragma once

#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/PopulateRegistry.h"
#include "platform/files/Files.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/PropertyList.h"

namespace halvard {

inline constexpr const char* kItemsFolderName = "Halvard Items";

void BuildFolderContentsMenu(tb::MenuRef menu, const tvx::files::FileRef& folder, int level,
                             tb::MenuItemIndex afterIndex, const tb::BundleRef& bundle, bool preload);
void RegisterFolderPopulator(tb::MenuRef menu, const tvx::files::FileRef& folder, const ModDate& date,
                             tb::MenuItemIndex indexFrom, tb::MenuItemIndex indexTo, int level,
                             bool needsLoading);
void PopulateFolderMenu(PopulateRecord& record, tb::MenuRef menu);
void PreloadHotKeys(const tvx::files::FileRef& folder, tb::MenuRef menu, int depth);
void AddHalvardItems(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                     const tb::BundleRef& bundle, tb::MenuCommand command);
void CheckItemsFolderTimer(tb::EventLoopTimerRef timer, void* userData);
// Removes the items-folder timer (the rebuild's teardown).
void RemoveItemsFolderTimer();

// Whether the folder may be written by this user (nothing is written to find out).
bool FolderIsWritable(const tvx::files::FileRef& folder);

}  // namespace halvard

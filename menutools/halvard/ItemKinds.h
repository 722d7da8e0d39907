// The menu description: the table of item kinds, the handler that turns each described item into
// menu items, and the common rules for titles, key equivalents and submenus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/PropertyList.h"

namespace halvard {

// (kind name as written in the table, menu to append to, item description, module bundle, the
// row's command ID).
using ItemKindHandler = void (*)(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                                 const tb::BundleRef& bundle, tb::MenuCommand command);

struct ItemKind {
    const char* name;
    ItemKindHandler handler;
    tb::MenuCommand command;
};

// The 42 rows, searched in order.
const ItemKind* HalvardKindTable(std::size_t* count);
// The first row whose name equals `kind` ignoring letter case; null when none.
const ItemKind* FindItemKind(std::string_view kind);

// Nested "Items" are built at most this deep; deeper entries add nothing.
inline constexpr int kMaxDescriptionDepth = 32;

// Builds every usable entry of the description array into the menu; answers the number of entries
// (0 for none).
std::size_t BuildItemsFromDescription(const tb::Plist* items, tb::MenuRef menu, const tb::BundleRef& bundle);

// Appends an item titled by the description (localised "Title", else the localised kind name)
// with the attributes and command, then applies "Key". Answers the new item's index.
tb::MenuItemIndex AppendDescribedItem(std::string_view kind, tb::MenuRef menu, const tb::Plist& description,
                                      const tb::BundleRef& bundle, tb::MenuCommand command,
                                      tb::MenuItemAttributes attributes);

// A new, empty submenu attached to the item: unique ID, in the hierarchical list, with the menu
// handlers installed. The item and the list hold it.
tb::MenuRef AttachNewSubmenu(tb::MenuRef menu, tb::MenuItemIndex index, bool installHandlers = true);
// The item's submenu emptied, or a new one when it has none.
tb::MenuRef EmptiedOrNewSubmenu(tb::MenuRef menu, tb::MenuItemIndex index, bool installHandlers);
// Deletes items and takes their submenus (and theirs) out of the hierarchical list.
void DeleteItemsAndSubmenus(tb::MenuRef menu, tb::MenuItemIndex first, std::size_t count);

// Whether items of this menu get icons (the Icons setting).
bool MenuShowsIcons(tb::MenuRef menu);

// The handlers.
void AddSeparatorItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddSubmenuItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddSystemPrefsItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                        tb::MenuCommand);
void AddLocationItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddRecentItemsItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                        tb::MenuCommand);
void AddRecentAppsItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                       tb::MenuCommand);
void AddRecentDocsItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                       tb::MenuCommand);
void AddRecentFoldersItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                          tb::MenuCommand);
void AddDockMenuItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddIPAddressItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddCommandItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddAddToHalvardItemsItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                              tb::MenuCommand);
void AddRunningApplicationsItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                                tb::MenuCommand);
void AddFSObjectItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddMenuCommandItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                        tb::MenuCommand);
void AddOpenWithItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddMoveToItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddSelectedFolderContentsItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                                   tb::MenuCommand);
void AddSetDesktopPictureItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                              tb::MenuCommand);
void AddGatherItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&, tb::MenuCommand);
void AddPasteAliasItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                       tb::MenuCommand);
void AddMountedVolumesItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                           tb::MenuCommand);
void AddPreviewImageItem(std::string_view, tb::MenuRef, const tb::Plist&, const tb::BundleRef&,
                         tb::MenuCommand);

}  // namespace halvard

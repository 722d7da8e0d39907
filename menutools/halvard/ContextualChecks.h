// The registry of item check procedures: each of Halvard's contextual items names the procedure
// that decides, for the current selection, whether the item is kept. The item kinds register
// here; the contextual-menu engine runs the registry when it builds a contextual menu.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files/Files.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Menus.h"

namespace halvard {

// (selection, menu, item index, reference value) -> true keeps the item.
using ItemCheckProc = bool (*)(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex item,
                               std::uintptr_t refCon);

// A record names its item by identity, never by index: the contextual description's items block
// is refreshed just before the checks run, and items before a checked one may come and go. An item
// of the description is found in a contextual menu through its copy's source identity.
struct ItemCheckRecord {
    tb::MenuID menu = 0;  // 0: the contextual description menu (the item is found in its copy)
    tb::MenuItemID item = 0;
    ItemCheckProc proc = nullptr;
    std::uintptr_t refCon = 0;
};

// `menu` null names the contextual description menu.
void RegisterItemCheckProc(tb::MenuRef menu, tb::MenuItemIndex index, ItemCheckProc proc,
                           std::uintptr_t refCon);
void ClearItemCheckProcs();
const std::vector<ItemCheckRecord>& ItemCheckRecords();

// The check procedures of the contextual kinds.
bool CheckAnySelection(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);
bool CheckMoveToItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);
bool CheckGatherItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);
bool CheckPasteAliasItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);
bool CheckSetDesktopPictureItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);
bool CheckMountedVolumesItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);
bool CheckPreviewImageItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);
bool CheckSelectedFolderContentsItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t);

// The selection's file references, last item first; empty for none.
std::vector<tvx::files::FileRef> CopySelectionRefs(const tb::AEDesc& selection);

// The engine's start (its settings, its patch and the press-and-hold handler) and the per-menu
// key and target handlers (answers the key handler's reference).
void InitContextualMenus();
tb::EventHandlerRef InstallMenuHandlers(tb::MenuRef menu);

// E ejects the item's volume, I opens the item's information window in the Finder; answers
// whether the key was used.
bool HandleMenuKey(tb::MenuRef menu, tb::MenuItemIndex item, char character);
// Press-and-hold in the Finder: the mouse handler (once per process) and the delay (each call).
void InstallNoHandsHandler();
bool NoHandsHandlerInstalled();
// Forgets the keys' and press-and-hold's state (tests).
void ResetMenuKeys();

}  // namespace halvard

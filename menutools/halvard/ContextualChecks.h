// The registry of item check procedures: each of Halvard's contextual items names the procedure
// that decides, for the current selection, whether the item is kept. The item kinds register
// here; the contextual-menu engine runs the registry when it builds a contextual menu.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Menus.h"

namespace halvard {

// (selection, menu, item index, reference value) -> true keeps the item.
using ItemCheckProc = bool (*)(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex item,
                               std::uintptr_t refCon);

struct ItemCheckRecord {
    tb::MenuRef menu = nullptr;  // null: the contextual description menu (the index counts in its copy)
    tb::MenuItemIndex index = 0;
    ItemCheckProc proc = nullptr;
    std::uintptr_t refCon = 0;
};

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

// The engine's start (its settings, its patch and the press-and-hold handler) and the per-menu
// key and target handlers.
void InitContextualMenus();
void InstallMenuHandlers(tb::MenuRef menu);

}  // namespace halvard

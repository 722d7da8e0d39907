#include "menutools/halvard/ContextualChecks.h"

namespace halvard {

namespace {
std::vector<ItemCheckRecord>& records() {
    static auto* r = new std::vector<ItemCheckRecord>;
    return *r;
}
}  // namespace

void RegisterItemCheckProc(tb::MenuRef menu, tb::MenuItemIndex index, ItemCheckProc proc,
                           std::uintptr_t refCon) {
    records().push_back(ItemCheckRecord{menu, index, proc, refCon});
}

void ClearItemCheckProcs() {
    records().clear();
}

const std::vector<ItemCheckRecord>& ItemCheckRecords() {
    return records();
}

// Until the contextual engine decides per selection, every contextual item is kept.
bool CheckAnySelection(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}
bool CheckMoveToItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}
bool CheckGatherItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}
bool CheckPasteAliasItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}
bool CheckSetDesktopPictureItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}
bool CheckMountedVolumesItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}
bool CheckPreviewImageItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}
bool CheckSelectedFolderContentsItem(const tb::AEDesc&, tb::MenuRef, tb::MenuItemIndex, std::uintptr_t) {
    return true;
}

void InitContextualMenus() {}

void InstallMenuHandlers(tb::MenuRef) {}

}  // namespace halvard

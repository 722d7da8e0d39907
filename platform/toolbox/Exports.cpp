/*
 * Puts a level of indirection between three exported functions and their implementations. Each of
 * them calls whatever its slot holds, and PatchSlot or PatchSlotForAddress hands out the slot's
 * address so that a module can overwrite it. The slots start out with the toolbox's own functions.
 */
#include "platform/toolbox/Exports.h"

#include <cstring>

#include "platform/toolbox/ContextualMenus.h"

namespace tb {

namespace {

std::int16_t g_menuFlash = 3;

std::int16_t defaultMenuFlash() {
    return g_menuFlash;
}
bool defaultUseAppMenuTitleIcon() {
    return false;  // a title of text, as the application gave it
}

// Slots hold untyped pointers that are cast back at the call, so a replacement must have exactly
// the signature of the matching Proc type.
void* g_slotMenuFlash = reinterpret_cast<void*>(&defaultMenuFlash);
void* g_slotTitleIcon = reinterpret_cast<void*>(&defaultUseAppMenuTitleIcon);
void* g_slotContextual = reinterpret_cast<void*>(&ToolboxContextualMenuSelect);

}  // namespace

void** PatchSlot(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "LMGetMenuFlash") == 0) return &g_slotMenuFlash;
    // This function has C++ linkage, so its exported name is the mangled one.
    if (std::strcmp(name, "_Z19UseAppMenuTitleIconv") == 0) return &g_slotTitleIcon;
    if (std::strcmp(name, "ContextualMenuSelect") == 0) return &g_slotContextual;
    return nullptr;
}

void** PatchSlotForAddress(const void* address) {
    if (!address) return nullptr;
    // Compared with the exported function, not with the default behind it: the address of
    // defaultMenuFlash gives null.
    if (address == reinterpret_cast<const void*>(&::LMGetMenuFlash)) return &g_slotMenuFlash;
    if (address == reinterpret_cast<const void*>(&::UseAppMenuTitleIcon)) return &g_slotTitleIcon;
    if (address == reinterpret_cast<const void*>(&::ContextualMenuSelect)) return &g_slotContextual;
    return nullptr;
}

void SetMenuFlashSetting(std::int16_t count) {
    // Negative counts become 0, so -2 means no blinking.
    g_menuFlash = count < 0 ? 0 : count;
}
bool AppMenuTitleIsIcon() {
    // Asked through the exported function, so a patched slot decides here too.
    return ::UseAppMenuTitleIcon();
}

}  // namespace tb

extern "C" tb::MenuRef GetAppleMenu(void) {
    return tb::GetAppleMenuRef();
}

extern "C" std::int16_t LMGetMenuFlash(void) {
    // The slot is read on each call, so a patch takes effect from the next call on.
    return reinterpret_cast<tb::LMGetMenuFlashProc>(tb::g_slotMenuFlash)();
}

extern "C" tb::OSStatus ContextualMenuSelect(tb::MenuRef menu, tb::Point where, bool reserved,
                                             std::uint32_t helpType, const char* helpItem,
                                             const void* selection, std::uint32_t* outType,
                                             std::int16_t* outMenuID, std::uint16_t* outItem) {
    return reinterpret_cast<tb::ContextualMenuSelectProc>(tb::g_slotContextual)(
        menu, where, reserved, helpType, helpItem, selection, outType, outMenuID, outItem);
}

extern "C" tb::MenuRef CloneMenu(tb::MenuRef menu) {
    if (!menu) return nullptr;
    // No copy is made: changes through either reference show in both, and the caller has one more
    // reference to release.
    tb::RetainMenu(menu);
    return menu;
}

bool UseAppMenuTitleIcon() {
    return reinterpret_cast<tb::UseAppMenuTitleIconProc>(tb::g_slotTitleIcon)();
}

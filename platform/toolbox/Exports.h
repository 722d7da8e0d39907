// Names the menu tools find at run time by name, exported in ELF spelling. LMGetMenuFlash,
// UseAppMenuTitleIcon and ContextualMenuSelect call through patch slots registered with the
// toolbox, so a module can redirect them (Graftwork replaces the slot and keeps the old value as
// the way to the replaced code).
#pragma once

#include <cstdint>

#include "platform/toolbox/Menus.h"

extern "C" {
// The application's Apple menu (the first menu of the bar); null when the bar is empty.
tb::MenuRef GetAppleMenu(void);
// How many times a chosen menu item blinks.
std::int16_t LMGetMenuFlash(void);
// Pops up a contextual menu at a global position; the user's choice comes from the tracking of
// the menu (the scripted driver's queue of answers when headless).
tb::OSStatus ContextualMenuSelect(tb::MenuRef menu, tb::Point globalLocation, bool reserved,
                                  std::uint32_t helpType, const char* helpItemString, const void* selection,
                                  std::uint32_t* outUserSelectionType, std::int16_t* outMenuID,
                                  std::uint16_t* outMenuItem);
// The old name of RetainMenu: one reference more to the same menu (null for none).
tb::MenuRef CloneMenu(tb::MenuRef menu);
}

// Whether the menu bar shows the application menu's title as the application's icon (no, unless
// a module patched it to say yes). The menu bar asks when it is built and whenever the
// notification kAppMenuTitleChangedNotification is posted.
bool UseAppMenuTitleIcon();

namespace tb {

inline constexpr std::uint32_t kCMNothingSelected = 0;
inline constexpr std::uint32_t kCMMenuItemSelected = 1;
inline constexpr std::uint32_t kCMShowHelpSelected = 3;

using LMGetMenuFlashProc = std::int16_t (*)();
using UseAppMenuTitleIconProc = bool (*)();

// Posted (distributed) when the answer of UseAppMenuTitleIcon may have changed.
inline constexpr const char* kAppMenuTitleChangedNotification =
    "com.apple.appearance.appMenuTitleChangedNotification";
using ContextualMenuSelectProc = OSStatus (*)(MenuRef, Point, bool, std::uint32_t, const char*, const void*,
                                              std::uint32_t*, std::int16_t*, std::uint16_t*);

// The slot of a patchable function by its exported name ("LMGetMenuFlash",
// "_Z19UseAppMenuTitleIconv", "ContextualMenuSelect"); null for any other name.
void** PatchSlot(const char* exportedName);
// The same slot by the address of the exported function (what a module finds by name or takes
// from its own link); null for any other address.
void** PatchSlotForAddress(const void* exportedAddress);

// The setting behind LMGetMenuFlash (3 unless changed).
void SetMenuFlashSetting(std::int16_t count);
// What UseAppMenuTitleIcon answers now.
bool AppMenuTitleIsIcon();

}  // namespace tb

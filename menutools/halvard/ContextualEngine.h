// Halvard's contextual-menu engine: it replaces the toolbox's ContextualMenuSelect in the host and
// builds each contextual menu itself - the application's items, Halvard's contextual items that
// fit the selection (the contextual description, checked item by item), then the commands of the
// contextual-menu plug-ins, which it hosts through the toolbox's plug-in table.
#pragma once

#include <cstdint>

#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Menus.h"

namespace halvard {

// Reads "CMIgnoreEmptySelection" of the host (at every start of the engine).
void ReadContextualSettings();
void InstallContextualMenuPatch();
void LoadContextualMenuPlugins();
tb::OSStatus PatchedContextualMenuSelect(tb::MenuRef menu, tb::Point where, bool reserved,
                                         std::uint32_t helpType, const char* helpItem, const void* selection,
                                         std::uint32_t* outType, std::int16_t* outMenuID,
                                         std::uint16_t* outItem);
// Runs the check registry on the contextual menu whose copied description items start after
// `offset`.
void RunItemCheckProcs(const tb::AEDesc& selection, tb::MenuRef menu, tb::MenuItemIndex offset);
// Deletes doubled and trailing separators and items whose submenu offers nothing, from `from` on.
void TidyContextualMenu(tb::MenuRef menu, tb::MenuItemIndex from);

// Whether the engine is installed (it stays so for the life of the process).
bool ContextualEngineInstalled();
// Forgets the engine's process state but the patch (tests).
void ResetContextualEngine();

}  // namespace halvard

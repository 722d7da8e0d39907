// The toolbox's contextual-menu manager: the plug-ins of the "Contextual Menu Items" folders and
// the contextual menu a host pops up with ContextualMenuSelect (the application's items, then the
// plug-ins' commands). Halvard's engine, when loaded, replaces ContextualMenuSelect and builds on
// the same plug-in table and the same conversion of command lists.
//
// Plug-in interfaces live in a per-process table of 32-bit handles (numbered from 1, never reused):
// a menu item made from a plug-in command carries the property {creator 'Qilt', tag 0x13101979}
// of 8 bytes: the handle, then the command ID, both big-endian. No pointer is ever kept in a
// menu property.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/ContextualMenuPlugIn.h"
#include "platform/toolbox/Menus.h"

namespace tb {

using CMPlugInHandle = std::uint32_t;

inline constexpr OSType kPluginItemPropertyCreator = fourCC("Qilt");
inline constexpr OSType kPluginItemPropertyTag = 0x13101979;
inline constexpr MenuCommand kPluginItemCommand = 0x13101979;

// Command lists are data from plug-ins: nested 'cmsb' lists are read at most this deep, and at
// most this many commands a level; 'pnam' at most 4096 bytes of Unicode text (256 of other text).
inline constexpr int kPluginCommandMaxDepth = 8;
inline constexpr std::size_t kPluginCommandsPerLevel = 1024;
inline constexpr std::size_t kPluginNameUnicodeCap = 4096;
inline constexpr std::size_t kPluginNameTextCap = 256;

// ---- The interface table ----
CMPlugInHandle RegisterContextualPlugInInterface(void* interface);
// The interface of a handle (an instance whose first field points at its table); null when none.
void* ContextualPlugInInterface(CMPlugInHandle handle);
inline const ContextualMenuInterfaceStruct* interfaceTable(void* interface) {
    return interface ? *static_cast<ContextualMenuInterfaceStruct**>(interface) : nullptr;
}

// Loads the plug-ins of the System, Local and User domains' "Contextual Menu Items" folders, once
// per process; answers the interface handles in load order. Refused or unusable bundles are
// skipped (one line on standard error each).
const std::vector<CMPlugInHandle>& LoadContextualMenuPlugIns();
bool ContextualMenuPlugInsLoaded();
// The interface handles loaded so far.
const std::vector<CMPlugInHandle>& ContextualPlugInHandles();

// ---- Commands ----
struct PluginMenuItem {
    std::string name;
    CMPlugInHandle interface = 0;
    std::optional<std::int32_t> commandID, attributes, modifiers;
    std::optional<std::vector<PluginMenuItem>> submenu;
    bool operator==(const PluginMenuItem&) const = default;
};

// Converts a plug-in's command list (records that cannot be read are skipped).
void ConvertPluginItemList(std::vector<PluginMenuItem>* out, const AEDesc& commandList,
                           CMPlugInHandle interface, int depth = 0);
// Appends the commands as items: "-" or "(-" is a separator; a command's submenu is a new menu in
// the hierarchical list, handed to `onSubmenu` and added to `submenus` (the caller releases them).
void AppendPluginItems(MenuRef menu, const std::vector<PluginMenuItem>& items, std::vector<MenuRef>* submenus,
                       const std::function<void(MenuRef)>& onSubmenu = {});

struct PluginItemProperty {
    CMPlugInHandle interface = 0;
    std::int32_t commandID = 0;
};
std::optional<PluginItemProperty> GetPluginItemProperty(MenuRef menu, MenuItemIndex index);

// Asks every loaded interface for its commands (an interface whose ExamineContext fails adds none).
std::vector<PluginMenuItem> ExamineContextualPlugIns(const AEDesc& selection);
OSStatus HandleContextualPlugInSelection(CMPlugInHandle interface, const AEDesc& selection,
                                         std::int32_t command);
// What the last HandleContextualPlugInSelection of this process answered (noErr before any), so
// a program that runs one command (tvx-contextual) can say when it could not act.
OSStatus LastContextualPlugInStatus();
void PostMenuCleanupContextualPlugIns();

// ---- Pop-ups ----
// Where a contextual menu of `height` pixels pops up for a click at `where`: one pixel right and
// below, lifted so its bottom stays 20 pixels above the bottom of the available area.
Point ContextualMenuLocation(Point where, double menuHeight);

// The toolbox's own ContextualMenuSelect (the unpatched call): the application's items, then the
// plug-ins' commands; a chosen command goes to its plug-in's HandleSelection and the call answers
// userCanceledErr with nothing selected. Everything it added is removed before it returns.
OSStatus ToolboxContextualMenuSelect(MenuRef menu, Point where, bool reserved, std::uint32_t helpType,
                                     const char* helpItem, const void* selection, std::uint32_t* outType,
                                     std::int16_t* outMenuID, std::uint16_t* outItem);

}  // namespace tb

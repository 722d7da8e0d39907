// Halvard's process-wide state: the module bundle, the host's Apple menu and the menus Halvard
// made, the settings read by the last rebuild, and the timer that watches the items folder. One
// set per host process; everything runs on the host's main thread, so nothing here is locked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Menus.h"

namespace halvard {

// The module's preferences domain; the module bundle carries the same identifier.
inline constexpr const char* kHalvardDomain = "com.quillet.halvard";

// Classic file-system statuses the module reports and compares with.
inline constexpr tb::OSStatus nsvErr = -35;  // no such volume
inline constexpr tb::OSStatus ioErr = -36;
inline constexpr tb::OSStatus fnfErr = -43;    // file not found
inline constexpr tb::OSStatus wPrErr = -44;    // write-protected volume
inline constexpr tb::OSStatus fLckdErr = -45;  // locked
inline constexpr tb::OSStatus dupFNErr = -48;  // duplicate name
inline constexpr tb::OSStatus permErr = -54;
inline constexpr tb::OSStatus dskFulErr = -34;
inline constexpr tb::OSStatus errFSNoMoreItems = -1417;
inline constexpr tb::OSStatus errFSIntoItself = -1234;  // a folder copied or moved into itself

// Own command IDs begin with the two bytes 0xC4 0x5F.
inline constexpr tb::MenuCommand kCmdOpen = 0xC45F6F70;
inline constexpr tb::MenuCommand kCmdCopyIP = 0xC45F6363;
inline constexpr tb::MenuCommand kCmdCustomize = 0xC45F6375;
inline constexpr tb::MenuCommand kCmdRevealItems = 0xC45F72C4;
inline constexpr tb::MenuCommand kCmdAddToItems = 0xC45F61C4;
inline constexpr tb::MenuCommand kCmdOpenWith = 0xC45F6F77;
inline constexpr tb::MenuCommand kCmdMoveTo = 0xC45F6D74;
inline constexpr tb::MenuCommand kCmdSetDesktopPicture = 0xC45F7344;
inline constexpr tb::MenuCommand kCmdGather = 0xC45F678A;
inline constexpr tb::MenuCommand kCmdPasteAlias = 0xC45F708A;
inline constexpr tb::MenuCommand kCmdMountedVolumes = 0xC45F6D56;

// Settings of the host as the last rebuild read them.
struct Settings {
    int scanDepth = 3;
    int hotkeyPreloadDepth = 0;
    int icons = 1;
    bool contextualEngineOn = true;
    bool smallSubmenus = false;
    bool inMenuPreviews = false;
    bool clearMenuItem = true;
    bool appMenuIcon = false;
    bool showHiddenFiles = false;
    bool fadeMenu = false;
    bool cmNoHands = false;
};

struct ModuleState {
    tb::BundleRef bundle;  // kept from the entry call, never released
    bool laterSystem = false;
    tb::MenuRef appleMenu = nullptr;
    tb::MenuRef contextualDescMenu = nullptr;
    tb::MenuRef itemsBlockMenu = nullptr;
    tb::MenuRef contextualItemsBlockMenu = nullptr;
    tb::EventHandlerRef commandHandler = nullptr;
    tb::EventLoopTimerRef itemsFolderTimer = nullptr;
    Settings settings;
    bool rebuiltOnce = false;
    bool lastRebuildSkipped = false;
    std::string desktopPictureFormat;
    std::string desktopPictureTitle;
};

ModuleState& State();

// Forgets everything (tests start clean); removes the timer and releases the registry.
void ResetModuleState();

// The module bundle: the one kept from the entry call, else the bundle opened with the module's
// identifier.
tb::BundleRef ModuleBundle();

// A text of the module bundle's strings table, the key itself when there is none.
std::string LocalizedText(const tb::BundleRef& bundle, const std::string& key);

}  // namespace halvard

namespace halvard {
// A diagnostic line on standard error, prefixed with the process id ("1234: text").
void LogLine(const std::string& text);
}  // namespace halvard

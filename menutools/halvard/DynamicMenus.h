// Submenus whose contents change while the host runs: the primary IPv4 address, preference panes,
// recent items and folders, running applications, the Dock's state and network locations. Each is
// filled by a populate procedure when its menu opens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "menutools/halvard/PopulateRegistry.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/bus/BusRecords.h"

namespace halvard {

inline constexpr tb::MenuCommand kCmdOpenPane = 0xC45F7370;
inline constexpr tb::MenuCommand kCmdClearRecentItems = 0xC45F8D72;
inline constexpr tb::MenuCommand kCmdClearRecentFolders = 0xC45F8D66;
inline constexpr tb::MenuCommand kCmdSwitchProcess = 0xC45F5052;
inline constexpr tb::MenuCommand kCmdSetLocation = 0xC45F4CBF;

// The cached address text ("No IP Address" when there is none), computed when nothing is cached.
std::string CachedIPAddressText();
// Replaces the cached text (the network watch calls this on every change).
void SetCachedIPAddressText(std::string text);
void ForgetCachedIPAddressText();
// Watches the kernel's address and route changes on the run loop (once per process); each change
// replaces the cached text.
void WatchNetworkChanges();
void StopWatchingNetworkChanges();

std::size_t BuildPrefPaneMenu(tb::MenuRef menu, bool registerRecord);
// Whether a pane is listed: its hardware-test tool (inside its Resources) must not exit with 1;
// a tool that hangs is killed after 5 s and the pane passes. Answers are kept per pane.
bool PaneHardwareTestPasses(const std::string& pane);
// How long a hardware-test tool may run (0: the 5 s above); tests shorten it.
void SetPaneHardwareTestTimeout(double seconds);

// Network locations are NetworkManager's saved connections where it runs (switching activates one);
// elsewhere the toolbox's network preferences ("CurrentSet", "Sets"), switched by the location
// switcher (a toolbox program; TB_SCSELECT names another). The current location is never switched
// to again, and no switch makes the host wait.
std::string NetworkPreferencesPath();
std::string LocationSwitcherPath();
void SwitchNetworkLocation(std::uint32_t set);

void RefreshIPAddressItem(PopulateRecord& record, tb::MenuRef menu);
void PopulatePrefPaneMenu(PopulateRecord& record, tb::MenuRef menu);
void PopulateRecentItemsMenu(PopulateRecord& record, tb::MenuRef menu);
void PopulateRecentFoldersMenu(PopulateRecord& record, tb::MenuRef menu);
void PopulateRunningApplicationsMenu(PopulateRecord& record, tb::MenuRef menu);
// The desktop's running applications that are no toolbox processes (the window manager's windows,
// one entry per process): a name (its desktop entry's, else its window class), the window to bring
// to the front, its desktop entry when one starts its program, and whether it is in front.
struct DesktopApplication {
    std::string name;
    pid_t pid = 0;
    std::uint32_t window = 0;
    std::string entry;
    bool active = false;
};
std::vector<DesktopApplication> DesktopApplications(const std::set<pid_t>& leaveOut);
// The running process whose serial number ('PSN!': high then low half) this is.
std::optional<tb::bus::ProcessRecord> ProcessWithSerialNumber(std::uint64_t psn);
void RefreshDockMarks(PopulateRecord& record, tb::MenuRef menu);
void PopulateLocationsMenu(PopulateRecord& record, tb::MenuRef menu);

}  // namespace halvard

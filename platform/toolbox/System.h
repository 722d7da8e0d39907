// System facts the menu tools ask for: the system version through Gestalt('sysv') (a toolbox
// setting, 0x1040 unless changed) and the main screen's frame and available area (settings when
// there is no screen, as in tests).
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"

namespace tb {

inline constexpr OSType gestaltSystemVersion = fourCC("sysv");
inline constexpr OSStatus gestaltUndefSelectorErr = -5551;

OSStatus Gestalt(OSType selector, std::int32_t* response);
void SetSystemVersionSetting(std::int32_t version);

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The main screen (origin bottom-left, as the framework counts) and the part of it not taken by
// the menu bar and the dock.
Rect MainScreenFrame();
Rect MainScreenVisibleFrame();
void SetMainScreenSetting(const Rect& frame, const Rect& visible);

}  // namespace tb

#include <string>

namespace tb {
// The application font (a face sets the toolkit's; "Sans" 13 otherwise) and the small system
// font, the application font at 11/13 of its size.
void SetApplicationFontSetting(const std::string& family, double pointSize);
std::string ApplicationFontFamily();
double SmallSystemFontSize();
}  // namespace tb

namespace tb {
// Whether this host brings the toolbox's menus to a Linux desktop (halvard-menu): items standing
// for parts of the other system that nothing on the desktop reads or opens are left out there.
void SetDesktopHost(bool onDesktop);
bool IsDesktopHost();

// Whether this host shows its menus to a person (every host but tvx-contextual, which searches a
// contextual menu for an item by its title and chooses it, showing nothing). What only a shown menu
// needs (a submenu whose items are each checked by running a tool) then waits until an item needs it.
void SetHostShowsMenus(bool shows);
bool HostShowsMenus();
}  // namespace tb

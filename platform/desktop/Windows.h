// The desktop's application windows, as an EWMH window manager lists them on the X display
// (_NET_CLIENT_LIST, without docks, desktops and windows that keep out of task lists), with each
// window's process (_NET_WM_PID), title and class; the active one (_NET_ACTIVE_WINDOW); and
// bringing one to the front by asking the window manager, as a task list does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::desktop {

struct DesktopWindow {
    std::uint32_t id = 0;
    pid_t pid = 0;  // 0 when the window does not say
    std::string title;
    std::string className;  // the class part of WM_CLASS
};

// Whether an X display with an EWMH window manager is here.
bool DesktopWindowsAvailable();
std::vector<DesktopWindow> ApplicationWindows();
std::uint32_t ActiveDesktopWindow();
bool ActivateDesktopWindow(std::uint32_t id);

}  // namespace tvx::desktop

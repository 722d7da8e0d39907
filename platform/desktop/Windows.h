// The desktop's application windows, as an EWMH window manager lists them on the X display
// (_NET_CLIENT_LIST, without docks, desktops and windows that keep out of task lists), with each
// window's process (_NET_WM_PID, only for windows of this machine: WM_CLIENT_MACHINE), title and
// class; the active one (_NET_ACTIVE_WINDOW); and
// bringing one to the front by asking the window manager, as a task list does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::desktop {

struct DesktopWindow {
    std::uint32_t id = 0;
    pid_t pid = 0;  // 0 when the window does not say, or its process runs on another machine
    std::string title;
    std::string className;      // the class part of WM_CLASS
    std::string instanceName;   // the instance part of WM_CLASS
    std::string applicationId;  // _GTK_APPLICATION_ID (a GTK application's desktop file ID)
    bool remote = false;        // WM_CLIENT_MACHINE names another machine: its _NET_WM_PID is not ours
};

// Whether a WM_CLIENT_MACHINE value names this machine (its host name, short or with a domain, or
// "localhost"); an empty one (the window does not say) counts as this machine.
bool IsThisMachine(const std::string& clientMachine);

// Whether an X display with an EWMH window manager is here.
bool DesktopWindowsAvailable();
std::vector<DesktopWindow> ApplicationWindows();
std::uint32_t ActiveDesktopWindow();
bool ActivateDesktopWindow(std::uint32_t id);
// The window manager's process (the _NET_WM_PID of its _NET_SUPPORTING_WM_CHECK window); 0 when
// it does not say.
pid_t WindowManagerProcess();

}  // namespace tvx::desktop

#include "platform/toolbox/SystemCommands.h"

#include <sys/utsname.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/prefs/PreferencesDomain.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Dock.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/PropertyList.h"

namespace tb {

namespace {

std::vector<MenuCommand>& performed() {
    static auto* v = new std::vector<MenuCommand>;
    return *v;
}

void openPreferencesHost() {
    std::string app;
    if (LSFindApplication(fourCC("sprf"), "com.apple.systempreferences", &app) == tvx::kPlatformOK)
        LSOpenApplication(app, {});
    else
        std::fprintf(stderr, "%d: toolbox: no preferences application installed\n", int(::getpid()));
}

void showAbout() {
    struct utsname u {};
    std::string text = "This computer";
    if (::uname(&u) == 0) text = std::string(u.sysname) + " " + u.release + " on " + u.machine;
    std::int16_t hit = 0;
    StandardAlert(kAlertNoteAlert, "About This Computer", text, &hit);
}

void changeDock(MenuCommand c) {
    DockState d = CopyDockState();
    if (c == fourCC("dokm")) d.magnification = !d.magnification;
    if (c == fourCC("dokh")) d.autoHide = !d.autoHide;
    if (c == fourCC("dlft")) d.orientation = "left";
    if (c == fourCC("dbtm")) d.orientation = "bottom";
    if (c == fourCC("drig")) d.orientation = "right";
    SetDockState(d);
}

// One call to the login manager on the system bus; failures are reported, never retried.
void callLogin(const char* member, const char* signature, bool interactive, const char* session) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        std::fprintf(stderr, "%d: toolbox: no system bus for %s\n", int(::getpid()), member);
        return;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = 0;
    if (session)
        r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", member, &error, nullptr, signature, session);
    else
        r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", member, &error, nullptr, signature,
                               int(interactive));
    if (r < 0)
        std::fprintf(stderr, "%d: toolbox: %s refused (%s)\n", int(::getpid()), member,
                     error.message ? error.message : "no answer");
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
}

void power(MenuCommand c) {
    if (PowerCommandsSetting() != "logind") return;
    // The forms with "…" ask first (interactive authorisation); the plain forms do not.
    if (c == fourCC("slep")) return callLogin("Suspend", "b", true, nullptr);
    if (c == fourCC("rrst")) return callLogin("Reboot", "b", true, nullptr);
    if (c == fourCC("rest")) return callLogin("Reboot", "b", false, nullptr);
    if (c == fourCC("rsdn")) return callLogin("PowerOff", "b", true, nullptr);
    if (c == fourCC("shut")) return callLogin("PowerOff", "b", false, nullptr);
    const char* session = std::getenv("XDG_SESSION_ID");
    if (!session || !*session) {
        std::fprintf(stderr, "%d: toolbox: no login session to end\n", int(::getpid()));
        return;
    }
    callLogin("TerminateSession", "s", false, session);
}

}  // namespace

std::string PowerCommandsSetting() {
    const std::string path = tvx::prefs::PreferencesDomain::defaultFolder() + "/org.tvx.toolbox.plist";
    auto p = readPlistFile(path, nullptr, 1024 * 1024);
    const std::string* v = p && p->isDict() ? p->findString("PowerCommands") : nullptr;
    return v ? *v : std::string();
}

void PerformSystemCommand(const HICommand& command) {
    const MenuCommand c = command.commandID;
    performed().push_back(c);
    if (c == fourCC("abtm")) {
        showAbout();
    } else if (c == fourCC("sysp") || c == fourCC("dokp") || c == fourCC("nprf")) {
        openPreferencesHost();
    } else if (c == fourCC("apwn")) {
        // The window of the desktop's running applications, a program of its own.
        if (LSOpenApplication(toolboxProgramPath("tvx-force-quit"), {}) != tvx::kPlatformOK)
            std::fprintf(stderr, "%d: toolbox: couldnt start %s\n", int(::getpid()),
                         toolboxProgramPath("tvx-force-quit").c_str());
    } else if (c == fourCC("dokm") || c == fourCC("dokh") || c == fourCC("dlft") || c == fourCC("dbtm") ||
               c == fourCC("drig")) {
        changeDock(c);
    } else if (c == fourCC("slep") || c == fourCC("rrst") || c == fourCC("rsdn") || c == fourCC("rest") ||
               c == fourCC("shut") || c == fourCC("logo") || c == fourCC("rlgo") || c == fourCC("swlo")) {
        power(c);
    }
}

const std::vector<MenuCommand>& PerformedSystemCommands() {
    return performed();
}

void ClearPerformedSystemCommands() {
    performed().clear();
}

}  // namespace tb

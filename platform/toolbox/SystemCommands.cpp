/*
 * Carries out system menu commands by their four-character code: an about box, preferences, force
 * quit, dock changes and power or session requests. PerformSystemCommand records each command
 * first and then picks a handler. Power commands go through a table to the login manager over the
 * system bus, with a setting that can stop them after recording, a check that the service answers,
 * and a confirmation where the table asks for one. Failures to reach or use the login manager
 * appear both on stderr and in an alert.
 */
#include "platform/toolbox/SystemCommands.h"

#include <sys/utsname.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/prefs/PreferencesDomain.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Dock.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/PropertyList.h"

namespace tb {

namespace {

// Commands in the order they were performed, kept until ClearPerformedSystemCommands empties the
// list.
std::vector<MenuCommand>& performed() {
    static auto* v = new std::vector<MenuCommand>;
    return *v;
}

void openPreferencesHost() {
    std::string app;
    if (LSFindApplication(fourCC("sprf"), "com.apple.systempreferences", &app) == tvx::kPlatformOK)
        LSOpenApplication(app, {}, kLSLaunchDontAddToRecents);
    else {
        std::fprintf(stderr, "%d: toolbox: no preferences application installed\n", int(::getpid()));
        StandardAlert(kAlertCautionAlert, "System Preferences is not available",
                      "No preferences application (Preferences.app) is installed.", nullptr);
    }
}

void showAbout() {
    struct utsname u {};
    std::string text = "This computer";
    // Gives text such as "Linux 6.1.0 on x86_64"; the general wording above remains if uname
    // fails.
    if (::uname(&u) == 0) text = std::string(u.sysname) + " " + u.release + " on " + u.machine;
    std::int16_t hit = 0;
    StandardAlert(kAlertNoteAlert, "About This Computer", text, &hit);
}

void changeDock(MenuCommand c) {
    // Starts from the current state so that settings the command does not name are written back
    // unchanged. The first two codes flip a switch, so sending one twice restores it; the other
    // three set an edge.
    DockState d = CopyDockState();
    if (c == fourCC("dokm")) d.magnification = !d.magnification;
    if (c == fourCC("dokh")) d.autoHide = !d.autoHide;
    if (c == fourCC("dlft")) d.orientation = "left";
    if (c == fourCC("dbtm")) d.orientation = "bottom";
    if (c == fourCC("drig")) d.orientation = "right";
    SetDockState(d);
}

// One call to the login manager on the system bus; failures are reported, never retried.
void callLogin(sd_bus* bus, const char* member, const char* signature, bool interactive,
               const char* session) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = 0;
    // The session argument picks the form of the call, and the signature must agree: "s" with a
    // session, "b" without. sd-bus reads a boolean from the argument list as an int, hence the
    // cast below.
    if (session)
        r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", member, &error, nullptr, signature, session);
    else
        r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", member, &error, nullptr, signature,
                               int(interactive));
    if (r < 0) {
        const std::string why = error.message ? error.message : "no answer";
        std::fprintf(stderr, "%d: toolbox: %s refused (%s)\n", int(::getpid()), member, why.c_str());
        StandardAlert(kAlertStopAlert, "The login manager refused", std::string(member) + ": " + why,
                      nullptr);
    }
    // Releases whatever the call stored in error; why is already a copy of the message.
    sd_bus_error_free(&error);
}

// The system bus when the login manager answers on it (the caller unrefs it); null otherwise.
sd_bus* loginManagerBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // An open bus does not show that the login manager is there, so a Ping is sent to it before
    // the caller offers the user anything.
    const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.DBus.Peer", "Ping", &error, nullptr, "");
    sd_bus_error_free(&error);
    if (r < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// One row per command code. The question and action texts are used only when confirm is set, and
// name is what an alert calls the command when it is not available.
struct PowerCommand {
    const char* code;
    const char* member;  // of org.freedesktop.login1.Manager
    bool confirm;        // the "…" forms ask first; the plain forms do not
    bool interactive;    // the login manager may ask for authorisation
    const char* name;
    const char* question;
    const char* action;
};

// For example, rrst asks first and then calls Reboot with true, while rest calls Reboot at once
// with false. The interactive column has no effect on TerminateSession rows, which send the
// session id instead.
constexpr PowerCommand kPowerCommands[] = {
    {"slep", "Suspend", false, true, "Sleep", "", ""},
    {"rrst", "Reboot", true, true, "Restart", "Are you sure you want to restart your computer now?",
     "Restart"},
    {"rest", "Reboot", false, false, "Restart", "", ""},
    {"rsdn", "PowerOff", true, true, "Shut Down", "Are you sure you want to shut down your computer now?",
     "Shut Down"},
    {"shut", "PowerOff", false, false, "Shut Down", "", ""},
    {"rlgo", "TerminateSession", true, false, "Log Out",
     "Are you sure you want to quit all applications and log out now?", "Log Out"},
    {"logo", "TerminateSession", false, false, "Log Out", "", ""},
    {"swlo", "TerminateSession", false, false, "Log Out", "", ""},
};

void power(MenuCommand c) {
    // "record": recorded only (a machine where these must never act, such as a demonstration).
    if (PowerCommandsSetting() == "record") return;
    const PowerCommand* p = nullptr;
    for (const auto& pc : kPowerCommands)
        if (fourCharCode(pc.code) == c) p = &pc;
    if (!p) return;
    const bool logout = std::string(p->member) == "TerminateSession";
    // Only logging out needs the session id, to name the session to end; restart, shut down and
    // sleep work without it.
    const char* session = std::getenv("XDG_SESSION_ID");
    sd_bus* bus = loginManagerBus();
    // Tested before the confirmation, so nobody is asked to agree to something that cannot be
    // done.
    if (!bus || (logout && (!session || !*session))) {
        const std::string why = !bus ? "No login manager (logind) answers on this computer's system bus."
                                     : "This program runs in no login session of the login manager.";
        std::fprintf(stderr, "%d: toolbox: %s is not available: %s\n", int(::getpid()), p->name, why.c_str());
        StandardAlert(kAlertCautionAlert, std::string(p->name) + " is not available", why, nullptr);
        if (bus) sd_bus_unref(bus);
        return;
    }
    // A plain form skips the alert through the short circuit. A declined question makes no call
    // but still reaches the unref below.
    if (!p->confirm || ConfirmAlert(kAlertCautionAlert, p->question, "", p->action)) {
        if (logout)
            callLogin(bus, p->member, "s", false, session);
        else
            callLogin(bus, p->member, "b", p->interactive, nullptr);
    }
    // loginManagerBus handed over its reference, so each path that got a bus must release it once.
    sd_bus_unref(bus);
}

}  // namespace

std::string PowerCommandsSetting() {
    const std::string path = tvx::prefs::PreferencesDomain::defaultFolder() + "/org.tvx.toolbox.plist";
    // A file that does not load, a root that is not a dictionary or a missing key all give an
    // empty string, and power then acts normally.
    auto p = readPlistFile(path, nullptr, 1024 * 1024);
    const std::string* v = p && p->isDict() ? p->findString("PowerCommands") : nullptr;
    // Returned by value, because v points into the property list that p releases on return.
    return v ? *v : std::string();
}

void PerformSystemCommand(const HICommand& command) {
    const MenuCommand c = command.commandID;
    // Recorded before the dispatch, so commands that no branch handles, and those later declined
    // or refused, are in the list too.
    performed().push_back(c);
    if (c == fourCC("abtm")) {
        showAbout();
    } else if (c == fourCC("sysp") || c == fourCC("dokp") || c == fourCC("nprf")) {
        openPreferencesHost();
    } else if (c == fourCC("apwn")) {
        // The window of the desktop's running applications, a program of its own.
        if (LSOpenApplication(toolboxProgramPath("tvx-force-quit"), {}, kLSLaunchDontAddToRecents) !=
            tvx::kPlatformOK)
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

// This is the live list, not a snapshot: later commands add to it and clearing empties it, so copy
// it to keep it.
const std::vector<MenuCommand>& PerformedSystemCommands() {
    return performed();
}

void ClearPerformedSystemCommands() {
    performed().clear();
}

}  // namespace tb

/*
 * Picks one way of setting the desktop picture and carries it out. WallpaperRouteHere decides from
 * the portal's answer, XDG_CURRENT_DESKTOP and the tools on PATH; SetWallpaper then takes the
 * matching step, a bus call for Portal and Plasma and a command-line tool for the rest. Only the
 * chosen route is tried: when it fails, the answer is None. Portal, Plasma, GNOME and Cinnamon get
 * a file URI, Xfce and MATE the plain path.
 */
#include "platform/desktop/Wallpaper.h"

#include <glib.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/desktop/DesktopBus.h"

namespace tvx::desktop {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kWallpaperInterface = "org.freedesktop.portal.Wallpaper";

// Compares whole entries of the colon-separated list, ignoring ASCII case: "Budgie:GNOME" matches
// "gnome" but not "Gno".
bool desktopIs(const char* name) {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    if (!current) return false;
    std::stringstream in(current);
    for (std::string part; std::getline(in, part, ':');)
        if (g_ascii_strcasecmp(part.c_str(), name) == 0) return true;
    return false;
}

// A portal that implements the Wallpaper interface answers its "version" property.
bool portalHasWallpaper() {
    sd_bus* bus = busFor(BusKind::Session);
    if (!bus || !nameReachable(BusKind::Session, kPortalName)) return false;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    std::uint32_t version = 0;
    // Only the success of the read counts; version is there to receive the value.
    const bool ok = sd_bus_get_property_trivial(bus, kPortalName, kPortalPath, kWallpaperInterface, "version",
                                                &e, 'u', &version) >= 0;
    sd_bus_error_free(&e);
    return ok;
}

bool program(const std::string& name) {
    gchar* found = g_find_program_in_path(name.c_str());
    const bool ok = found != nullptr;
    g_free(found);
    return ok;
}

// Runs a tool (found on PATH) with arguments, waiting for it; its output is kept.
bool run(std::vector<std::string> argv, std::string* output = nullptr) {
    // g_spawn_sync wants an array of pointers ended by null. These point into the strings of argv,
    // which must stay unchanged until the tool has ended.
    std::vector<gchar*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    const gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                      nullptr, &out, nullptr, &status, nullptr);
    if (output && out) *output = out;
    g_free(out);
    // status stays 0 when the tool cannot be started, so ran is tested as well; after that only an
    // exit status of 0 counts as success.
    return ran && g_spawn_check_wait_status(status, nullptr);
}

bool setByPortal(const std::string& uri) {
    // The bus is not tested here, because SetWallpaper comes this way only after
    // portalHasWallpaper has reached it on the same thread.
    sd_bus* bus = busFor(BusKind::Session);
    sd_bus_message* m = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    // In the a{sv} the 2 is the number of entries, each given as key, value type and value. True
    // means that the portal accepted the call.
    const bool ok =
        sd_bus_message_new_method_call(bus, &m, kPortalName, kPortalPath, kWallpaperInterface,
                                       "SetWallpaperURI") >= 0 &&
        sd_bus_message_append(m, "ss", "", uri.c_str()) >= 0 &&
        sd_bus_message_append(m, "a{sv}", 2, "show-preview", "b", 0, "set-on", "s", "background") >= 0 &&
        sd_bus_call(bus, m, kCallTimeoutUsec, &e, &reply) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    sd_bus_error_free(&e);
    return ok;
}

bool setByXfconf(const std::string& path) {
    std::string list;
    // The listing has one property name per line. Xfce keeps a last-image for each monitor and
    // workspace, so the loop sets every one it finds.
    if (!run({"xfconf-query", "-c", "xfce4-desktop", "-l"}, &list)) return false;
    bool any = false;
    std::stringstream in(list);
    for (std::string property; std::getline(in, property);) {
        // "/last-image" has 11 characters. The size test must come first: for a shorter name
        // size() - 11 would wrap round and compare would throw.
        if (property.size() < 11 || property.compare(property.size() - 11, 11, "/last-image") != 0) continue;
        // run stands before any so that it is called for each matching property; the other way
        // round, || would stop setting them after the first success.
        any = run({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-s", path}) || any;
    }
    return any;
}

// Plasma's own script: every desktop shows the image.
bool setByPlasma(const std::string& uri) {
    sd_bus* bus = busFor(BusKind::Session);
    if (!bus || !nameReachable(BusKind::Session, "org.kde.plasmashell")) return false;
    // The URI is placed inside a double-quoted string of the script. g_strescape puts a backslash
    // before quotes and backslashes, so neither can end that string early.
    gchar* quoted = g_strescape(uri.c_str(), nullptr);
    const std::string script =
        std::string(
            "var ds = desktops(); for (var i = 0; i < ds.length; ++i) { var d = ds[i]; "
            "d.wallpaperPlugin = 'org.kde.image'; d.currentConfigGroup = "
            "['Wallpaper', 'org.kde.image', 'General']; d.writeConfig('Image', \"") +
        quoted + "\"); }";
    g_free(quoted);
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const bool ok = sd_bus_call_method(bus, "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell",
                                       "evaluateScript", &e, &reply, "s", script.c_str()) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    return ok;
}

}  // namespace

WallpaperRoute WallpaperRouteHere() {
    if (portalHasWallpaper()) return WallpaperRoute::Portal;
    // Chosen by the desktop's name alone; whether plasmashell answers is tested later, in
    // setByPlasma.
    if (desktopIs("KDE")) return WallpaperRoute::Plasma;
    if (desktopIs("XFCE") && program("xfconf-query")) return WallpaperRoute::Xfconf;
    if (program("gsettings")) {
        if (desktopIs("X-Cinnamon") || desktopIs("Cinnamon")) return WallpaperRoute::CinnamonSetting;
        if (desktopIs("MATE")) return WallpaperRoute::MateSetting;
        // These four share the org.gnome.desktop.background setting. They are tested last, so a
        // list such as "MATE:GNOME" takes the MATE setting.
        if (desktopIs("GNOME") || desktopIs("Unity") || desktopIs("Budgie") || desktopIs("Pantheon"))
            return WallpaperRoute::GnomeSetting;
    }
    return WallpaperRoute::None;
}

WallpaperRoute SetWallpaper(const std::string& imagePath) {
    const std::string uri = fileURI(imagePath);
    if (uri.empty()) return WallpaperRoute::None;
    switch (const WallpaperRoute route = WallpaperRouteHere()) {
        case WallpaperRoute::Portal:
            return setByPortal(uri) ? route : WallpaperRoute::None;
        case WallpaperRoute::Plasma:
            return setByPlasma(uri) ? route : WallpaperRoute::None;
        case WallpaperRoute::Xfconf:
            return setByXfconf(imagePath) ? route : WallpaperRoute::None;
        case WallpaperRoute::GnomeSetting: {
            // This result alone decides the answer, so a missing dark key does not turn a picture
            // that was set into None.
            const bool light = run({"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri});
            // Newer GNOME keeps a second picture for the dark style; older ones have no such key.
            run({"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri});
            return light ? route : WallpaperRoute::None;
        }
        case WallpaperRoute::CinnamonSetting:
            return run({"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri})
                       ? route
                       : WallpaperRoute::None;
        case WallpaperRoute::MateSetting:
            return run({"gsettings", "set", "org.mate.background", "picture-filename", imagePath})
                       ? route
                       : WallpaperRoute::None;
        case WallpaperRoute::None:
            break;
    }
    return WallpaperRoute::None;
}

const char* WallpaperRouteName(WallpaperRoute route) {
    switch (route) {
        case WallpaperRoute::Portal:
            return "portal";
        case WallpaperRoute::GnomeSetting:
            return "gnome";
        case WallpaperRoute::CinnamonSetting:
            return "cinnamon";
        case WallpaperRoute::MateSetting:
            return "mate";
        case WallpaperRoute::Xfconf:
            return "xfconf";
        case WallpaperRoute::Plasma:
            return "plasma";
        case WallpaperRoute::None:
            break;
    }
    return "none";
}

}  // namespace tvx::desktop

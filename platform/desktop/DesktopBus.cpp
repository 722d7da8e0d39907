#include "platform/desktop/DesktopBus.h"

#include <glib.h>
#include <systemd/sd-bus.h>

#include <memory>

namespace tvx::desktop {

namespace {

struct Connection {
    sd_bus* bus = nullptr;
    bool tried = false;
    ~Connection() {
        if (bus) sd_bus_flush_close_unref(bus);
    }
};

}  // namespace

sd_bus* busFor(BusKind kind) {
    thread_local Connection session, system;
    Connection& c = kind == BusKind::Session ? session : system;
    if (!c.tried) {
        c.tried = true;
        const int r = kind == BusKind::Session ? sd_bus_open_user(&c.bus) : sd_bus_open_system(&c.bus);
        if (r < 0) {
            c.bus = nullptr;
        } else {
            sd_bus_set_method_call_timeout(c.bus, kCallTimeoutUsec);
        }
    }
    return c.bus;
}

bool nameReachable(BusKind kind, const std::string& name) {
    sd_bus* bus = busFor(kind);
    if (!bus || name.empty()) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name.c_str()) >= 0)
        sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (owned) return true;
    reply = nullptr;
    bool startable = false;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListActivatableNames", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "s") > 0) {
        const char* n = nullptr;
        while (sd_bus_message_read(reply, "s", &n) > 0)
            if (name == n) startable = true;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return startable;
}

std::string fileURI(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

}  // namespace tvx::desktop

/*
 * Reads NetworkManager's saved connections over the system bus and marks those in use.
 * NetworkLocations first gathers the settings numbers of the active connections, then walks the
 * saved ones, reads the name and type of each and looks its number up in that set. The number is
 * the last part of a settings object path: numberOf takes it out and ActivateNetworkLocation
 * builds the path from it again, so a listed number can be passed straight back.
 */
#include "platform/desktop/NetworkLocations.h"

#include <systemd/sd-bus.h>

#include <set>

#include "platform/desktop/DesktopBus.h"

namespace tvx::desktop {

namespace {

constexpr const char* kRoot = "/org/freedesktop/NetworkManager";
constexpr const char* kSettingsPrefix = "/org/freedesktop/NetworkManager/Settings/";

// Takes only the prefix followed by one to nine decimal digits: ".../Settings/12" gives 12, while
// ".../Settings/12a" is refused and leaves out untouched.
bool numberOf(const std::string& path, std::uint32_t* out) {
    if (path.compare(0, std::char_traits<char>::length(kSettingsPrefix), kSettingsPrefix) != 0) return false;
    const std::string tail = path.substr(std::char_traits<char>::length(kSettingsPrefix));
    // Nine digits end at 999999999, which fits 32 bits, so stoul cannot throw below and the cast
    // loses nothing.
    if (tail.empty() || tail.size() > 9 || tail.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::uint32_t(std::stoul(tail));
    return true;
}

std::vector<std::string> objectPaths(sd_bus_message* m) {
    std::vector<std::string> out;
    if (sd_bus_message_enter_container(m, 'a', "o") <= 0) return out;
    // The string read points into the message's own memory, so it is copied before the caller
    // releases the reply.
    const char* p = nullptr;
    while (sd_bus_message_read(m, "o", &p) > 0) out.emplace_back(p);
    sd_bus_message_exit_container(m);
    return out;
}

// An object-path array property.
std::vector<std::string> pathsProperty(sd_bus* bus, const char* object, const char* interface,
                                       const char* name) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> out;
    // A failed read leaves the list empty, so the caller cannot tell an error from an empty
    // property.
    if (sd_bus_get_property(bus, kNetworkManagerName, object, interface, name, &e, &reply, "ao") >= 0)
        out = objectPaths(reply);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    return out;
}

// The "connection" group's id and type of a saved connection (a{sa{sv}}).
void readConnection(sd_bus_message* m, NetworkLocation* out) {
    // The message is read by one cursor that moves forward: each container entered must be read to
    // its end and left again, or the reads after it would start in the wrong place.
    if (sd_bus_message_enter_container(m, 'a', "{sa{sv}}") <= 0) return;
    while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
        const char* group = nullptr;
        sd_bus_message_read(m, "s", &group);
        const bool connection = group && std::string(group) == "connection";
        if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                const std::string k = key ? key : "";
                // The keys count only in the connection group, as other groups have keys of the
                // same name (vlan has an id of its own). A value that is not a string cannot be
                // entered here and is skipped whole below.
                if (connection && (k == "id" || k == "type") &&
                    sd_bus_message_enter_container(m, 'v', "s") > 0) {
                    const char* v = nullptr;
                    if (sd_bus_message_read(m, "s", &v) > 0 && v) (k == "id" ? out->name : out->type) = v;
                    sd_bus_message_exit_container(m);
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
}

}  // namespace

bool NetworkManagerAvailable() {
    return nameReachable(BusKind::System, kNetworkManagerName);
}

std::vector<NetworkLocation> NetworkLocations() {
    std::vector<NetworkLocation> out;
    sd_bus* bus = busFor(BusKind::System);
    if (!bus || !NetworkManagerAvailable()) return out;
    std::set<std::uint32_t> active;
    for (const auto& a : pathsProperty(bus, kRoot, "org.freedesktop.NetworkManager", "ActiveConnections")) {
        // An active connection is an object of its own; its Connection property names the settings
        // object, whose number joins the two lists.
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* connection = nullptr;
        std::uint32_t n = 0;
        if (sd_bus_get_property(bus, kNetworkManagerName, a.c_str(),
                                "org.freedesktop.NetworkManager.Connection.Active", "Connection", &e, &reply,
                                "o") >= 0 &&
            sd_bus_message_read(reply, "o", &connection) > 0 && connection && numberOf(connection, &n))
            active.insert(n);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&e);
    }
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> saved;
    if (sd_bus_call_method(bus, kNetworkManagerName, "/org/freedesktop/NetworkManager/Settings",
                           "org.freedesktop.NetworkManager.Settings", "ListConnections", &e, &reply, "") >= 0)
        saved = objectPaths(reply);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    for (const auto& path : saved) {
        NetworkLocation l;
        if (!numberOf(path, &l.number)) continue;
        // The reply before was already released, and a failed call may leave this pointer unset,
        // so without the reset the unref below could release it twice.
        reply = nullptr;
        if (sd_bus_call_method(bus, kNetworkManagerName, path.c_str(),
                               "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings", &e,
                               &reply, "") >= 0)
            readConnection(reply, &l);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&e);
        // A failed GetSettings leaves the name empty, so a connection removed since the listing
        // drops out here too.
        if (l.name.empty() || l.type == "loopback") continue;
        l.current = active.count(l.number) != 0;
        out.push_back(std::move(l));
    }
    return out;
}

bool ActivateNetworkLocation(std::uint32_t number) {
    sd_bus* bus = busFor(BusKind::System);
    if (!bus || !NetworkManagerAvailable()) return false;
    const std::string connection = kSettingsPrefix + std::to_string(number);
    sd_bus_message* m = nullptr;
    // The two "/" name no device and no specific object, which leaves both choices to
    // NetworkManager. As no reply is asked for, true means only that the request was sent; a
    // refusal is not seen here.
    const bool ok =
        sd_bus_message_new_method_call(bus, &m, kNetworkManagerName, kRoot, "org.freedesktop.NetworkManager",
                                       "ActivateConnection") >= 0 &&
        sd_bus_message_append(m, "ooo", connection.c_str(), "/", "/") >= 0 &&
        sd_bus_message_set_expect_reply(m, 0) >= 0 && sd_bus_send(bus, m, nullptr) >= 0 &&
        sd_bus_flush(bus) >= 0;
    sd_bus_message_unref(m);
    return ok;
}

}  // namespace tvx::desktop

/*
 * Builds one Notify call and sends it over a session bus connection opened for that call alone;
 * the body is escaped on its way into the message, and once the bus is open a negative sd-bus
 * result skips the remaining building and sending steps but not the cleanup.
 */
#include "platform/desktopnotify/DesktopNotifications.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace tvx::desktop {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr std::uint8_t kUrgencyNormal = 1;

// Notify(app_name s, replaces_id u, app_icon s, summary s, body s, actions as, hints a{sv},
// expire_timeout i), as the Desktop Notifications Specification lays it out.
int appendNotify(sd_bus_message* m, const Notice& n) {
    const std::string body = escapeBodyMarkup(n.body);
    // Replaces id 0 asks for a new notice instead of updating an earlier one.
    int r = sd_bus_message_append(m, "susss", n.appName.c_str(), 0u, n.iconName.c_str(), n.summary.c_str(),
                                  body.c_str());
    // The count 0 makes an empty array: no actions are offered, but the signature still needs the
    // field.
    if (r >= 0) r = sd_bus_message_append(m, "as", 0);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "urgency", "y", kUrgencyNormal);
    if (r >= 0 && !n.desktopEntry.empty())
        r = sd_bus_message_append(m, "{sv}", "desktop-entry", "s", n.desktopEntry.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_append(m, "i", n.timeoutMs);
    return r;
}

}  // namespace

// Works in one pass, so an ampersand it adds is not escaped again, while text already escaped is:
// "&lt;" becomes "&amp;lt;".
std::string escapeBodyMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool postNotice(const Notice& notice) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kInterface, "Notify");
    if (r >= 0) r = appendNotify(m, notice);
    // No answer is awaited: the notice id is of no use to us.
    if (r >= 0) r = sd_bus_message_set_expect_reply(m, 0);
    if (r >= 0) r = sd_bus_send(bus, m, nullptr);
    // sd_bus_send may only queue the message; flushing here lets a failed write reach the result,
    // which the flush below does not report.
    if (r >= 0) r = sd_bus_flush(bus);
    sd_bus_message_unref(m);
    sd_bus_flush_close_unref(bus);
    return r >= 0;
}

}  // namespace tvx::desktop

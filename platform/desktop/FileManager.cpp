/*
 * Builds the FileManager1 calls, which differ only in their method name, as one message with the
 * paths in a URI array, and sends it on the calling thread's session bus, so true means that it
 * was sent, not that a window opened.
 */
#include "platform/desktop/FileManager.h"

#include <systemd/sd-bus.h>

#include "platform/desktop/DesktopBus.h"

namespace tvx::desktop {

namespace {

bool send(const char* member, const std::vector<std::string>& paths) {
    if (paths.empty() || !nameReachable(BusKind::Session, kFileManagerName)) return false;
    sd_bus* bus = busFor(BusKind::Session);
    sd_bus_message* m = nullptr;
    bool ok = sd_bus_message_new_method_call(bus, &m, kFileManagerName, "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", member) >= 0 &&
              sd_bus_message_open_container(m, 'a', "s") >= 0;
    for (const auto& p : paths) {
        const std::string uri = fileURI(p);
        // One path without a URI or one failed append keeps ok false, so the call goes out with
        // all the paths or not at all.
        ok = ok && !uri.empty() && sd_bus_message_append(m, "s", uri.c_str()) >= 0;
    }
    // Nothing here runs the bus afterwards, so without the flush the message could stay queued.
    ok = ok && sd_bus_message_close_container(m) >= 0 && sd_bus_message_append(m, "s", "") >= 0 &&
         sd_bus_message_set_expect_reply(m, 0) >= 0 && sd_bus_send(bus, m, nullptr) >= 0 &&
         sd_bus_flush(bus) >= 0;
    sd_bus_message_unref(m);
    return ok;
}

}  // namespace

bool ShowItems(const std::vector<std::string>& paths) {
    return send("ShowItems", paths);
}
bool ShowFolders(const std::vector<std::string>& paths) {
    return send("ShowFolders", paths);
}
bool ShowItemProperties(const std::vector<std::string>& paths) {
    return send("ShowItemProperties", paths);
}

}  // namespace tvx::desktop

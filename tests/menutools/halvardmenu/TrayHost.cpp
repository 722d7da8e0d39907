// A status area of the tests' own (the XEmbed system-tray protocol, as panels have long spoken it):
// it owns _NET_SYSTEM_TRAY_S0, announces itself, docks every icon that asks into a strip at the
// top right of the screen and prints "docked <window> <x> <y>" (the icon's centre on the screen).
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The 0 asks the server to create the atom if it does not exist yet. A failed request gives
// XCB_ATOM_NONE, and the reply is the caller's to free.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

}  // namespace

int main() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) return 77;
    // The first screen, which is the one that S0 in the selection name refers to.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    constexpr int kStripWidth = 160, kStripHeight = 32, kIcon = 24;
    const int stripX = screen->width_in_pixels - kStripWidth;
    const xcb_window_t strip = xcb_generate_id(c);
    // The values must stand in the order of the mask bits: background, override-redirect, event
    // mask. Override-redirect keeps a window manager from moving or framing the strip.
    const std::uint32_t values[] = {0xD0D0D0, 1,
                                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, strip, screen->root, std::int16_t(stripX), 0, kStripWidth,
                      kStripHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, strip);
    const xcb_atom_t tray = atom(c, "_NET_SYSTEM_TRAY_S0"), manager = atom(c, "MANAGER");
    const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE"), xembed = atom(c, "_XEMBED");
    const xcb_atom_t orientation = atom(c, "_NET_SYSTEM_TRAY_ORIENTATION");
    const std::uint32_t horizontal = 0;
    // Set before the selection is taken, so an icon that finds the tray can already read its
    // orientation.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, strip, orientation, XCB_ATOM_CARDINAL, 32, 1, &horizontal);
    // Ownership comes before the announcement, because programs answer MANAGER by asking who owns
    // the selection.
    xcb_set_selection_owner(c, strip, tray, XCB_CURRENT_TIME);
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = tray;
    announce.data.data32[2] = strip;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    // The requests are sent off before "tray ready" is printed, and stdout is flushed too, since a
    // pipe would otherwise hold the line back from a waiting test.
    xcb_flush(c);
    std::printf("tray ready\n");
    std::fflush(stdout);
    int docked = 0;
    // The wait returns null once the connection is lost, which ends the loop and the program.
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client, as dock requests are, so it is masked
        // off before comparing.
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == opcode && m->data.data32[1] == 0) {  // SYSTEM_TRAY_REQUEST_DOCK
                const xcb_window_t icon = m->data.data32[2];
                // Icons stand 28 pixels apart: the first at x 8, the second at 36, both at y 4
                // within the strip.
                const int x = 8 + docked * (kIcon + 4), y = (kStripHeight - kIcon) / 2;
                ++docked;
                // Moved into the strip and sized before it is mapped, so the icon first appears in
                // its final place.
                xcb_reparent_window(c, icon, strip, std::int16_t(x), std::int16_t(y));
                const std::uint32_t size[] = {kIcon, kIcon};
                xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                xcb_map_window(c, icon);
                xcb_client_message_event_t notify{};
                notify.response_type = XCB_CLIENT_MESSAGE;
                notify.format = 32;
                notify.window = icon;
                notify.type = xembed;
                notify.data.data32[0] = XCB_CURRENT_TIME;
                notify.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
                notify.data.data32[3] = strip;
                xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
                xcb_flush(c);
                // Strip coordinates become screen coordinates here. On a screen 1024 wide the
                // strip starts at 864, so the first icon's centre is 864 + 8 + 12 = 884 across and
                // 4 + 12 = 16 down.
                std::printf("docked %u %d %d\n", icon, stripX + x + kIcon / 2, y + kIcon / 2);
                std::fflush(stdout);
            }
        }
        // Each event from xcb_wait_for_event belongs to the caller, so it is freed whether it was
        // handled or not.
        std::free(e);
    }
    return 0;
}

/*
 * Reads the window manager's view of the desktop from properties on the X root window and the
 * client windows, and asks it to activate a window. This goes through display(), one connection
 * for the process, made on first use; atom, values and text rely on it, so the public functions
 * test d.c before calling them. A property that is missing or has another format reads as empty,
 * so a window lacking one is still listed, with that field empty or 0.
 */
#include "platform/desktop/Windows.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tvx::desktop {

namespace {

constexpr std::uint32_t kMaxWindows = 4096;
constexpr std::uint32_t kMaxTitleWords = 1024;  // 4 KiB of title

struct Display {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    // Set on the first attempt whatever comes of it, so a failed connection is not tried again.
    bool tried = false;
    ~Display() {
        if (c) xcb_disconnect(c);
    }
};

Display& display() {
    static Display d;
    if (!d.tried) {
        d.tried = true;
        const char* name = std::getenv("DISPLAY");
        if (name && *name) {
            int screen = 0;
            d.c = xcb_connect(name, &screen);
            // xcb_connect returns an object even when it fails, so the error is asked for
            // separately, and that object has to be disconnected too.
            if (xcb_connection_has_error(d.c)) {
                xcb_disconnect(d.c);
                d.c = nullptr;
            } else {
                xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d.c));
                // A DISPLAY of ":0.1" gives screen 1, so one step leads from the first screen to
                // the second, whose root is used.
                for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
                d.root = it.data ? it.data->root : 0;
            }
        }
    }
    return d;
}

// Costs a round trip to the server and creates the atom if it does not exist yet; without a reply
// the result is XCB_ATOM_NONE.
xcb_atom_t atom(const char* name) {
    auto& d = display();
    auto* reply =
        xcb_intern_atom_reply(d.c, xcb_intern_atom(d.c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A property's 32-bit values (windows, atoms, cardinals), at most `max` of them.
std::vector<std::uint32_t> values(xcb_window_t window, xcb_atom_t property, std::uint32_t max) {
    auto& d = display();
    std::vector<std::uint32_t> out;
    auto* reply = xcb_get_property_reply(
        d.c, xcb_get_property(d.c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, max), nullptr);
    // A missing property has format 0 and gives an empty list. The length is counted in bytes, so
    // 12 bytes are three values.
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

// Returns the bytes as stored, up to 4 KiB, with NULs kept: ApplicationWindows needs them to split
// WM_CLASS.
std::string text(xcb_window_t window, xcb_atom_t property) {
    auto& d = display();
    std::string out;
    auto* reply = xcb_get_property_reply(
        d.c, xcb_get_property(d.c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTitleWords),
        nullptr);
    if (reply && reply->format == 8)
        out.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return out;
}

bool holds(const std::vector<std::uint32_t>& list, xcb_atom_t a) {
    for (auto v : list)
        if (v == a) return true;
    return false;
}

}  // namespace

bool IsThisMachine(const std::string& value) {
    std::string clientMachine = value;
    while (!clientMachine.empty() && clientMachine.back() == '\0') clientMachine.pop_back();
    if (clientMachine.empty() || clientMachine == "localhost") return true;
    char host[256] = {};
    // When our own name cannot be read nothing can be matched, so the window counts as remote and
    // its process number is dropped.
    if (::gethostname(host, sizeof host - 1) != 0) return false;
    const std::string self = host;
    const auto shortName = [](const std::string& n) { return n.substr(0, n.find('.')); };
    auto lower = [](std::string n) {
        for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
        return n;
    };
    const std::string a = lower(clientMachine), b = lower(self);
    // One side may carry the domain and the other not; two different domains are two machines.
    if (a == b) return true;
    // "pc" and "pc.lan" match by their short names; "pc.lan" and "pc.home" do not, as both carry a
    // domain.
    const bool aFull = a.find('.') != std::string::npos, bFull = b.find('.') != std::string::npos;
    return aFull != bFull && shortName(a) == shortName(b);
}

bool DesktopWindowsAvailable() {
    auto& d = display();
    return d.c && !values(d.root, atom("_NET_CLIENT_LIST"), 1).empty();
}

std::vector<DesktopWindow> ApplicationWindows() {
    std::vector<DesktopWindow> out;
    auto& d = display();
    if (!d.c) return out;
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), state = atom("_NET_WM_STATE");
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK"), desk = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_atom_t skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pidAtom = atom("_NET_WM_PID"), name = atom("_NET_WM_NAME");
    for (const std::uint32_t w : values(d.root, atom("_NET_CLIENT_LIST"), kMaxWindows)) {
        const auto types = values(w, type, 32);
        // Panels, the desktop's own window and windows kept off the task bar are left out.
        if (holds(types, dock) || holds(types, desk) || holds(values(w, state, 32), skip)) continue;
        DesktopWindow win;
        win.id = w;
        // A process number means something only on the machine the window's client runs on.
        win.remote = !IsThisMachine(text(w, XCB_ATOM_WM_CLIENT_MACHINE));
        const auto pid = values(w, pidAtom, 1);
        // 0 stands for no usable process number; RunningDesktopApplications passes over such
        // windows.
        win.pid = pid.empty() || win.remote ? 0 : pid_t(pid[0]);
        win.title = text(w, name);
        if (win.title.empty()) win.title = text(w, XCB_ATOM_WM_NAME);
        // A value of "term NUL Term NUL" gives instance term and class Term; one without a NUL
        // leaves both empty.
        const std::string cls = text(w, XCB_ATOM_WM_CLASS);  // instance NUL class NUL
        if (const auto nul = cls.find('\0'); nul != std::string::npos) {
            win.instanceName = cls.substr(0, nul);
            win.className = cls.substr(nul + 1);
            while (!win.className.empty() && win.className.back() == '\0') win.className.pop_back();
        }
        win.applicationId = text(w, atom("_GTK_APPLICATION_ID"));
        while (!win.applicationId.empty() && win.applicationId.back() == '\0') win.applicationId.pop_back();
        out.push_back(std::move(win));
    }
    return out;
}

std::uint32_t ActiveDesktopWindow() {
    auto& d = display();
    if (!d.c) return 0;
    const auto v = values(d.root, atom("_NET_ACTIVE_WINDOW"), 1);
    return v.empty() ? 0 : v[0];
}

bool ActivateDesktopWindow(std::uint32_t id) {
    auto& d = display();
    if (!d.c || id == 0) return false;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = id;
    e.type = atom("_NET_ACTIVE_WINDOW");
    e.data.data32[0] = 2;  // the request comes from a pager (a task list)
    e.data.data32[1] = XCB_CURRENT_TIME;
    // The window manager selects for these masks on the root window, so an event sent there
    // reaches it and not the window to be activated.
    xcb_send_event(d.c, 0, d.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
    // xcb holds the event back until the flush. True means that it was written out, not that the
    // window manager followed it.
    return xcb_flush(d.c) > 0;
}

// The root property names a window kept by the window manager itself, and that window's
// _NET_WM_PID is the answer. Each step that finds nothing gives 0, which IsSessionProcess relies
// on as matching no process.
pid_t WindowManagerProcess() {
    auto& d = display();
    if (!d.c) return 0;
    const auto check = values(d.root, atom("_NET_SUPPORTING_WM_CHECK"), 1);
    if (check.empty()) return 0;
    const auto pid = values(check[0], atom("_NET_WM_PID"), 1);
    return pid.empty() ? 0 : pid_t(pid[0]);
}

}  // namespace tvx::desktop

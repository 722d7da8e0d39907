// An application of the tests' own on the X display: one window titled and classed NAME that
// says its process (_NET_WM_PID), as toolkits do.
//   x-app NAME [--ignore-term] [--machine HOST] [--wm-class INSTANCE CLASS] [--application-id ID]
//         [-- PROGRAM ARGS...]
// --ignore-term: SIGTERM does nothing (an application that does not respond); --machine: the
// window says it belongs to a client on HOST (WM_CLIENT_MACHINE; by default none is said);
// --wm-class: its WM_CLASS (by default NAME, NAME); --application-id: its _GTK_APPLICATION_ID; a
// PROGRAM after "--" is started as its child once the window is mapped.
#include <unistd.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string name = argv[1];
    int programAt = 0;
    std::string machine, instance = name, wmClass = name, applicationId;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ignore-term") == 0) std::signal(SIGTERM, SIG_IGN);
        if (std::strcmp(argv[i], "--machine") == 0 && i + 1 < argc) machine = argv[++i];
        if (std::strcmp(argv[i], "--wm-class") == 0 && i + 2 < argc) {
            instance = argv[++i];
            wmClass = argv[++i];
        }
        if (std::strcmp(argv[i], "--application-id") == 0 && i + 1 < argc) applicationId = argv[++i];
        if (std::strcmp(argv[i], "--") == 0) {
            programAt = i + 1;
            break;
        }
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 77;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {0xF0F0F0};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 40, 200, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(name.size()), name.data());
    const std::string cls = instance + '\0' + wmClass + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(cls.size()), cls.data());
    const std::uint32_t pid = std::uint32_t(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (!applicationId.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_GTK_APPLICATION_ID"),
                            atom(c, "UTF8_STRING"), 8, std::uint32_t(applicationId.size()),
                            applicationId.data());
    if (!machine.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                            std::uint32_t(machine.size()), machine.data());
    xcb_map_window(c, w);
    xcb_flush(c);
    if (programAt && programAt < argc && ::fork() == 0) {
        ::execv(argv[programAt], argv + programAt);
        ::_exit(127);
    }
    std::printf("%s %d\n", name.c_str(), int(pid));
    std::fflush(stdout);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) std::free(e);
    return 0;
}

// halvard-menu: Halvard's Apple menu on a Linux desktop. A toolbox host of its own with one menu,
// the Apple menu, which the loaded modules (Halvard, installed in a "Graftwork Modules" folder)
// fill; it shows that menu from a status-area icon and a global key (StatusMenu.h). Its commands
// act through the desktop's services. The XDG autostart entry starts it with the session.
//   halvard-menu          runs (once per session: a second one says so and leaves)
//   halvard-menu --show   asks the running one to open its menu at the pointer, and exits (1, with
//                         the reason, when none runs)
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvardmenu/StatusMenu.h"
#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/bus/Session.h"
#include "platform/toolbox/qt/Face.h"

namespace {

constexpr const char* kHalvardDomain = "com.quillet.halvard";

// Another halvard-menu of this session (one user's session bus).
bool anotherRunning() {
    for (const auto& p : tb::bus::ProcessList()) {
        const std::string file = p.bundlePath.substr(p.bundlePath.rfind('/') + 1);
        if (p.pid != ::getpid() && (p.name == "halvard-menu" || file == "halvard-menu")) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--show") == 0) {
        if (!tb::bus::ConnectSession()) {
            std::fprintf(stderr, "halvard-menu: no session bus to reach the running one\n");
            return 1;
        }
        if (!anotherRunning()) {
            std::fprintf(stderr, "halvard-menu: not running in this session; nothing to show\n");
            return 1;
        }
        return tb::bus::PostDistributedNotification(halvardmenu::kShowNotification) ? 0 : 1;
    }
    const bool connected = tb::bus::ConnectSession();
    // One per session, as an application runs once: a second would add a second icon.
    if (connected && anotherRunning()) {
        std::printf("halvard-menu: already running in this session\n");
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("halvard-menu"));
    tb::qt::Face face;
    // The menu bar of this host is its Apple menu alone, which Halvard takes.
    tb::MenuRef apple = nullptr;
    tb::CreateNewMenu(1, 0, &apple);
    tb::SetMenuTitleWithText(apple, "Halvard");
    tb::InsertMenu(apple, 0);
    tb::SetAppleMenu(apple);
    tb::ReleaseMenu(apple);
    // Items of the other system that nothing on this desktop reads are left out of this menu.
    tb::SetDesktopHost(true);
    const auto modules = grw::GRWLoadModules();
    if (modules.empty()) {
        std::fprintf(stderr, "halvard-menu: no module is installed (Halvard.grwmodule): nothing to show\n");
        return 1;
    }
    tb::EnterMainLoop();

    halvardmenu::StatusMenu status(face, apple);
    std::string key = "ctrl+alt+h";
    if (auto v = AppPrefsCopyValue(kHalvardDomain, kAppPrefsGlobalID, "StatusMenuKey"); v && v->isString())
        key = v->asString();
    const bool grabbed = status.grabKey(key);
    tb::bus::AddDistributedObserver(
        std::string(halvardmenu::kShowNotification), std::nullopt,
        [&status](const tb::bus::DistributedNotification&) { status.popUp(QCursor::pos()); });
    std::printf("halvard-menu: ready, %zu module(s), key %s\n", modules.size(),
                grabbed ? key.c_str() : "none");
    std::fflush(stdout);
    return app.exec();
}

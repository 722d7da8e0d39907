// halvard-menu: Halvard's Apple menu on a Linux desktop. A toolbox host of its own with one menu,
// the Apple menu, which the loaded modules (Halvard, installed in a "Graftwork Modules" folder)
// fill; it shows that menu from a status-area icon and a global key (StatusMenu.h). Its commands
// act through the desktop's services. The XDG autostart entry starts it with the session.
//   halvard-menu          runs (once per session: a second one says so and leaves) until the
//                         session ends it (SIGTERM, SIGHUP or SIGINT: it quits, status 0)
//   halvard-menu --show   asks the running one to open its menu at the pointer, and exits (1, with
//                         the reason, when none runs)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvardmenu/StatusMenu.h"
#include "platform/core/Signals.h"
#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/ProgramQuestions.h"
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

constexpr const char* kUsage =
    "usage: halvard-menu [--show]\n"
    "Halvard's menu in the desktop's status area and on a global key (ctrl+alt+h unless the setting\n"
    "StatusMenuKey of com.quillet.halvard names another, \"none\" for none). One runs in a session;\n"
    "the autostart entry starts it at login.\n"
    "  --show      asks the running one to open its menu at the pointer (for a desktop's own\n"
    "              keyboard shortcut, and on Wayland)\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n";

int gQuitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(gQuitPipe[1], &byte, 1);
    errno = saved;
}

// The session's end (logout sends SIGTERM, a closed terminal SIGHUP) quits: the event loop returns
// and every object is taken down, as at any other end of the program.
void quitOnSignals(QApplication& app) {
    if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gQuitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(gQuitPipe[0], bytes, sizeof bytes) > 0) {
        }
        QApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // One the caller left ignored (`nohup`, a script's background job) stays ignored.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        if (tvx::startedIgnoring(signal)) continue;
        ::sigaction(signal, &sa, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = tb::AnswerProgramQuestions(argc, argv, "halvard-menu", kUsage); answered >= 0)
        return answered;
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
    quitOnSignals(app);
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

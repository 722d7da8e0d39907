// tb-host --qt: the host as a window on a screen, with the menu-bar strip and a text field.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <sstream>

#include "platform/core/Signals.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/qt/Face.h"
#include "tools/tbhost/Serve.h"

namespace tbhost {

namespace {

// A right click or a control-click in the window pops up its contextual menu: the host's own
// items, about the files of --select.
tb::OSStatus contextClick(tb::EventHandlerCallRef, tb::EventRef e, void* data) {
    const auto button = e->param<std::uint32_t>(tb::kEventParamMouseButton).value_or(0);
    const auto mods = e->param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
    if (button != 2 && !(button == 1 && (mods & tb::controlKey))) return tb::eventNotHandledErr;
    auto* host = static_cast<Host*>(data);
    static tb::MenuRef own = [] {
        tb::MenuRef m = nullptr;
        tb::CreateNewMenu(0, 0, &m);
        for (const char* t : {"Cut", "Copy", "Paste"}) tb::AppendMenuItemWithText(m, t, 0, 0);
        return m;
    }();
    tb::AEDesc selection = tb::AECreateList(false);
    std::stringstream in(host->options().select);
    for (std::string path; std::getline(in, path, ',');)
        if (!path.empty()) tb::AEPutDesc(selection, 0, tb::FileDescForPath(path));
    std::uint32_t type = 0;
    std::int16_t id = 0;
    std::uint16_t item = 0;
    const auto where = e->param<tb::Point>(tb::kEventParamMouseLocation).value_or(tb::Point{});
    const tb::OSStatus s = ContextualMenuSelect(own, where, false, 0, nullptr, &selection, &type, &id, &item);
    host->log("context-menu status=" + std::to_string(s) + " type=" + std::to_string(type) +
              " item=" + std::to_string(item));
    return tb::noErr;
}

}  // namespace

int runQt(int argc, char** argv, const Options& options) {
    QApplication app(argc, argv);
    Host host(options, [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!host.setUp()) return 1;
    connectToSession(host);
    tb::qt::Face face(!options.noAppkit);
    host.loadModules();
    tb::EnterMainLoop();
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), contextClick,
                            {{tb::kEventClassMouse, tb::kEventMouseDown}}, &host, nullptr);

    QWidget window;
    window.setWindowTitle(QStringLiteral("tb-host"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    QObject::connect(field, &QLineEdit::textChanged,
                     [&host](const QString& text) { host.log("field \"" + text.toStdString() + "\""); });
    face.showMenuBar();
    window.resize(480, 120);
    window.move(40, face.menuBarHeight() + 40);
    window.show();
    field->setFocus();

    // SIGTERM and SIGINT quit, but for one the caller left ignored (a blocked signal would reach
    // the descriptor even so).
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT}) {
        if (tvx::startedIgnoring(s)) continue;
        sigaddset(&set, s);
    }
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    const int quitFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    QSocketNotifier quitter(quitFd, QSocketNotifier::Read);
    QObject::connect(&quitter, &QSocketNotifier::activated, &app, &QApplication::quit);
    if (options.quitAfter > 0) QTimer::singleShot(int(options.quitAfter * 1000), &app, &QApplication::quit);
    host.log("ready window=" + std::to_string(window.winId()));
    const int status = app.exec();
    ::close(quitFd);
    return status;
}

}  // namespace tbhost

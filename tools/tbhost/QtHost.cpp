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

#include "platform/toolbox/qt/Face.h"
#include "tools/tbhost/Serve.h"

namespace tbhost {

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

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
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

// Torvane X. A second launch hands its files to the instance already running and exits before it
// touches preferences, drives or temporary folders.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string_view>

#include "GUI/AppController.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/SingleInstance.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"
#include "resources/icons/AppIcon.h"

namespace {

// Questions about the program itself, answered before anything starts: no display, no lock, no
// drive is needed for them. -1 when the command line asks none.
int answerAboutTheProgram(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;
        if (a == "--version") {
            std::printf("%s %s\n", qPrintable(tvx::appkit::Bundle::name()),
                        qPrintable(tvx::appkit::Bundle::version()));
            return 0;
        }
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: torvanex [FILE...]\n"
                "Starts Torvane X and opens the layout files and disc images given; when Torvane X is\n"
                "already running, it opens them there.\n"
                "  -h, --help  this text\n"
                "  --version   the program's name and version\n"
                "Qt's own options (-platform NAME, -display DISPLAY, ...) are taken too. The machine's\n"
                "optical drives are used, or simulated ones when TVX_SIMULATED_DRIVES names a drive\n"
                "description file.\n");
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = answerAboutTheProgram(argc, argv); answered >= 0) return answered;
    tvx::appkit::SingleInstance guard;
    if (guard.takeLock() == tvx::appkit::SingleInstance::Role::Secondary) {
        QCoreApplication app(argc, argv);
        QString error;
        if (!guard.handOver(app.arguments().mid(1), QDir::currentPath(), 10000, &error)) {
            std::fprintf(
                stderr, "%s\n",
                qPrintable(tvx::appkit::formatString(tvx::appkit::guiMsg("Instance No Answer"), {error})));
            return 1;
        }
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Torvane X"));
    QApplication::setDesktopFileName(QStringLiteral("torvanex"));
    QApplication::setWindowIcon(tvx::resources::applicationIcon());  // every window carries it
    QApplication::setQuitOnLastWindowClosed(false);                  // the quit road decides
    guard.listen();

    tvx::gui::AppController::initialize();
    tvx::gui::AppController controller;
    auto& application = tvx::appkit::Application::shared();
    application.setDelegate(&controller);
    application.installSignalHandlers();
    QObject::connect(&guard, &tvx::appkit::SingleInstance::filesReceived, &controller,
                     &tvx::gui::AppController::handOff);

    QStringList files;
    for (const QString& a : app.arguments().mid(1)) files << QFileInfo(a).absoluteFilePath();
    application.finishLaunching(files);
    const int rc = app.exec();
    application.setDelegate(nullptr);
    return rc;
}

// Torvane X. A second launch hands its files to the instance already running and exits before it
// touches preferences, drives or temporary folders.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "GUI/AppController.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/SingleInstance.h"
#include "platform/appkit/Strings.h"
#include "resources/icons/AppIcon.h"

int main(int argc, char** argv) {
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

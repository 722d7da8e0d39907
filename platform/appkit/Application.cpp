#include "platform/appkit/Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>

#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/core/Signals.h"

namespace tvx::appkit {

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}
}  // namespace

Application& Application::shared() {
    static Application* a = [] {
        auto* app = new Application;
        qApp->installEventFilter(app);
        return app;
    }();
    return *a;
}

void Application::finishLaunching(const QStringList& files) {
    if (delegate_) delegate_->applicationWillFinishLaunching();
    for (const QString& f : files)
        if (delegate_) delegate_->applicationOpenFile(f);
    if (delegate_) delegate_->applicationDidFinishLaunching();
}

void Application::setWatchingLastWindow(bool on) {
    watching_ = on;
    if (on) checkLastWindow();
}

bool Application::hasCountedWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->property("tvxNotCounted").toBool()) continue;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (type == Qt::Dialog && w->parentWidget()) continue;  // sheets and alerts
        if (qobject_cast<QDialog*>(w) && w->parentWidget()) continue;
        return true;
    }
    return false;
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
    if (watching_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && !checkQueued_) {
        checkQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            checkQueued_ = false;
            checkLastWindow();
        });
    }
    return QObject::eventFilter(watched, event);
}

void Application::checkLastWindow() {
    if (watching_ && !terminating_ && !terminated_ && !hasCountedWindow()) requestQuit();
}

void Application::requestQuit() {
    if (terminating_ || terminated_) return;
    for (Document* d : DocumentController::shared().documents()) {
        for (WindowController* c : d->windowControllers()) {
            if (c->busy()) {
                c->showWindow();
                refuseBecauseBusy(c);
                emit quitRefused();
                return;
            }
        }
    }
    if (delegate_ && delegate_->refuseQuitForBusyPanel()) {
        emit quitRefused();
        return;
    }
    terminating_ = true;
    DocumentController::shared().closeAllDocuments([this](bool ok) {
        if (!ok) {
            terminating_ = false;
            emit quitRefused();
            // The windows that stay may have been the last ones; leave them be.
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->hide();
        if (delegate_) delegate_->applicationWillTerminate();
        terminated_ = true;
        terminating_ = false;
        emit terminated();
        QCoreApplication::quit();
    });
}

void Application::installSignalHandlers() {
    if (signals_) return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signals_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(signals_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        requestQuit();
    });
    // A stop asked of the process (SIGTERM), Ctrl+C in its terminal (SIGINT) and that terminal
    // closed (SIGHUP) all take the quit road: a running burn refuses it and ends whole. A signal the
    // caller left ignored (`nohup`, a script's background job) stays ignored.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        if (tvx::startedIgnoring(s)) continue;
        ::sigaction(s, &sa, nullptr);
    }
}

void Application::reset() {
    delegate_ = nullptr;
    watching_ = terminating_ = terminated_ = false;
}

}  // namespace tvx::appkit

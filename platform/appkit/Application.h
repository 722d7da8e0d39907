// The application's life: the delegate's launch hooks, files handed to the application, and the
// one road to quitting. Quit (menu, last window closed, SIGTERM or SIGINT) first refuses while a
// window is busy (an alert names it), then asks every document to close (edited ones ask to save;
// Cancel stops the quit), closes the other windows, lets the delegate release what it holds, and
// ends the event loop. Closing the last counted window takes that road; splash windows, sheets and
// alerts do not count (a window marks itself with the property "tvxNotCounted").
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QSocketNotifier;

namespace tvx::appkit {

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual bool applicationOpenFile(const QString& path) = 0;
    virtual void applicationDidFinishLaunching() {}
    // The last step of quitting: release what the application holds. Called once.
    virtual void applicationWillTerminate() {}
    // A window other than a document's that refuses to close right now (its busy alert shown).
    virtual bool refuseQuitForBusyPanel() { return false; }
};

class Application : public QObject {
    Q_OBJECT
  public:
    static Application& shared();

    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    // willFinish, openFile for each file, didFinish.
    void finishLaunching(const QStringList& files);
    // From then on closing the last counted window quits.
    void setWatchingLastWindow(bool on);

    void requestQuit();
    bool isTerminating() const { return terminating_; }
    bool hasTerminated() const { return terminated_; }

    // SIGTERM, SIGINT and SIGHUP take the quit road (through a self-pipe); one the process was
    // started with ignored stays ignored.
    void installSignalHandlers();

    // Whether a counted window is visible.
    static bool hasCountedWindow();

    // Back to the state of a new process (tests).
    void reset();

  signals:
    void quitRefused();
    void terminated();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void checkLastWindow();

    ApplicationDelegate* delegate_ = nullptr;
    bool watching_ = false;
    bool terminating_ = false;
    bool terminated_ = false;
    bool checkQueued_ = false;
    QSocketNotifier* signals_ = nullptr;
};

}  // namespace tvx::appkit

// Drives a platform run loop from the Qt event loop, so that what the loop delivers (device
// callbacks, posted tasks, timers) runs on the Qt main thread between Qt events: the loop's wake
// descriptor is watched, and a single-shot timer is re-armed for the loop's next due timer.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace tvx {
class RunLoop;
}

namespace tvx::appkit {

class RunLoopBridge : public QObject {
    Q_OBJECT
  public:
    explicit RunLoopBridge(RunLoop& loop, QObject* parent = nullptr);

    // Runs what the loop has ready now and re-arms the timer (tests call it after a post).
    void pump();

  private:
    RunLoop& loop_;
    QSocketNotifier* wake_;
    QTimer due_;
    QTimer poll_;
};

}  // namespace tvx::appkit

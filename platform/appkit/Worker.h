// Work off the main thread for a window: while a Worker runs, its owner counts as busy (a busy
// window refuses to close and the application to quit); its completion is handed back to the main
// thread and dropped when the owner is gone.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <thread>

namespace tvx::appkit {

class BusyCounter {
  public:
    void enter() { ++count_; }
    void leave() { --count_; }
    bool busy() const { return count_ > 0; }

  private:
    int count_ = 0;  // main thread only
};

class Worker : public QObject {
    Q_OBJECT
  public:
    // `owner` receives the completion; `busy` is the owner's counter.
    Worker(QObject* owner, BusyCounter& busy);
    ~Worker() override;

    // Runs `work` on a thread of its own, then `done` on the main thread (unless the owner is gone).
    void start(std::function<void()> work, std::function<void()> done = {});
    bool running() const { return running_; }

  private:
    QPointer<QObject> owner_;
    BusyCounter& busy_;
    std::thread thread_;
    bool running_ = false;
};

}  // namespace tvx::appkit

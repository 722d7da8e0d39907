// A repeating timer owned by its window. Real QTimer in the product; tests call fireNow() to run a
// tick without waiting.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace tvx::appkit {

class RepeatingTimer : public QObject {
    Q_OBJECT
  public:
    RepeatingTimer(int intervalMs, std::function<void()> tick, QObject* parent = nullptr);
    void invalidate();
    bool isValid() const { return timer_.isActive(); }
    void fireNow();

  private:
    QTimer timer_;
    std::function<void()> tick_;
};

// Runs `fn` on the main thread for `receiver`, from any thread; dropped when the receiver is gone
// before it runs.
template <typename F>
void handBack(QObject* receiver, F fn) {
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

}  // namespace tvx::appkit

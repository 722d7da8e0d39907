// Tracking areas: tells its owner when the pointer enters or leaves a tracked widget, with the
// user data the widget was tracked with. Disabled widgets are tracked too. Qt may deliver the old
// widget's leave after the new one's enter; owners must take both orders.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace tvx::appkit {

class HoverTracker : public QObject {
    Q_OBJECT
  public:
    explicit HoverTracker(QObject* parent = nullptr) : QObject(parent) {}
    void track(QWidget* widget, int userData);
    std::function<void(int userData)> entered;
    std::function<void(int userData)> exited;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QHash<QObject*, int> data_;
};

// A panel along the bottom edge inside a window, shown and hidden as a drawer.
class Drawer : public QObject {
    Q_OBJECT
  public:
    enum class State { Closed, Open };
    explicit Drawer(QWidget* panel, QObject* parent = nullptr);
    void open();
    void close();
    State state() const { return state_; }
    QWidget* panel() const { return panel_; }

  private:
    QPointer<QWidget> panel_;
    State state_ = State::Closed;
};

}  // namespace tvx::appkit

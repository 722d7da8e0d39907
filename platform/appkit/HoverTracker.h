// Tracking areas: tells its owner when the pointer enters or leaves a tracked widget, with the
// user data the widget was tracked with. Disabled widgets are tracked too. The tracker keeps the
// one widget the pointer is in: Qt may send a widget a second Enter (after a popup or a tooltip),
// or the old widget's Leave after the new one's Enter; neither is passed on, so every entry is
// followed by exactly one exit, the old widget's exit always coming before the new one's entry.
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
    void leave();
    QHash<QObject*, int> data_;
    QObject* inside_ = nullptr;  // the tracked widget the pointer is in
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

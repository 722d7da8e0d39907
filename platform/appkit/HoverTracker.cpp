#include "platform/appkit/HoverTracker.h"

#include <QEvent>
#include <QWidget>

namespace tvx::appkit {

void HoverTracker::track(QWidget* widget, int userData) {
    data_.insert(widget, userData);
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this, widget] {
        if (inside_ == widget) inside_ = nullptr;
        data_.remove(widget);
    });
}

void HoverTracker::leave() {
    QObject* was = inside_;
    inside_ = nullptr;
    if (was && exited) exited(data_.value(was));
}

bool HoverTracker::eventFilter(QObject* watched, QEvent* event) {
    const auto it = data_.constFind(watched);
    if (it != data_.constEnd()) {
        if (event->type() == QEvent::Enter && inside_ != watched) {
            leave();  // a Leave of the widget before, still to come, will be stale
            inside_ = watched;
            if (entered) entered(*it);
        }
        if (event->type() == QEvent::Leave && inside_ == watched) leave();
    }
    return QObject::eventFilter(watched, event);
}

Drawer::Drawer(QWidget* panel, QObject* parent) : QObject(parent), panel_(panel) {
    panel_->hide();
}

void Drawer::open() {
    if (state_ == State::Open) return;
    state_ = State::Open;
    if (panel_) panel_->show();
}

void Drawer::close() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    if (panel_) panel_->hide();
}

}  // namespace tvx::appkit

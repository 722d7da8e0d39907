#include "GUI/ReusableComponents/ApplicationKeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tvx::gui {

ApplicationKeys::ApplicationKeys(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

ApplicationKeys::~ApplicationKeys() {
    if (qApp) qApp->removeEventFilter(this);
}

void ApplicationKeys::add(const QKeySequence& keys, Handler handler) {
    if (!keys.isEmpty() && handler) keys_.append({keys, std::move(handler)});
}

namespace {

// The window a key typed into `w` concerns: a sheet's or panel's own window, else w's window.
QWidget* concernedWindow(QWidget* w) {
    QWidget* top = w->window();
    while (top->parentWidget() && qobject_cast<QDialog*>(top)) top = top->parentWidget()->window();
    return top;
}

}  // namespace

bool ApplicationKeys::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress) {
        // A key press that got here was taken by no shortcut of the active window: a window with
        // a menu bar has answered its own menu keys already.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat() || key->modifiers() == Qt::NoModifier) return false;
        const QKeySequence typed(key->keyCombination());
        for (const Key& k : keys_) {
            if (k.keys.matches(typed) != QKeySequence::ExactMatch) continue;
            const Handler handler = k.handler;  // the handler may clear the list
            handler(concernedWindow(widget));
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::Hide && widget->isWindow() && widget->parentWidget() &&
        !event->spontaneous())
        giveKeysBack(widget);
    return false;
}

void ApplicationKeys::giveKeysBack(QWidget* gone) {
    QPointer<QWidget> owner = gone->parentWidget()->window();
    QPointer<QWidget> was = gone;
    // Once the hide has gone through: a window manager may already have chosen the next window.
    QTimer::singleShot(0, this, [owner, was] {
        if (!owner || !owner->isVisible()) return;
        QWidget* active = QApplication::activeWindow();
        if (active && active != was && active->isVisible()) return;
        QWidget* next = owner;
        for (QDialog* d : owner->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (d != was && d->isVisible() && d->isWindow()) next = d;
        next->activateWindow();
    });
}

}  // namespace tvx::gui

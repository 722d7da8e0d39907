#include "platform/appkit/Alert.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QPushButton>

#include "platform/appkit/Strings.h"

namespace tvx::appkit {

namespace {

struct SheetQueue {
    QPointer<QDialog> showing;
    QList<QPointer<QDialog>> waiting;
};

QHash<QWidget*, SheetQueue>& queues() {
    static QHash<QWidget*, SheetQueue> q;
    return q;
}

// Keeps the sheet showing on a window on it: placed again when the window shows, moves or changes
// size, and brought back above it, with the focus, when the window shows or is activated. Without
// a window manager to keep a transient window on top, a sheet opened before its window is shown
// (a note of a layout being opened) would stay where the window was first thought to be, and the
// window's own show and activation would cover it.
const QString kFollowerName = QStringLiteral("tvxSheetFollower");

class SheetFollower : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        QDialog* sheet = currentSheet(window);
        if (!sheet || !sheet->isVisible()) return false;
        switch (event->type()) {
            case QEvent::Show:
                placeSheet(sheet, window);
                // After the show's own raise and activation, which come once this event is handled.
                QMetaObject::invokeMethod(
                    sheet, [sheet] { bringForward(sheet); }, Qt::QueuedConnection);
                break;
            case QEvent::Move:
            case QEvent::Resize:
                placeSheet(sheet, window);
                break;
            case QEvent::WindowActivate:
                bringForward(sheet);
                break;
            default:
                break;
        }
        return false;
    }

    static void bringForward(QWidget* sheet) {
        if (!sheet->isVisible()) return;
        sheet->raise();
        sheet->activateWindow();
    }
};

void showNext(QWidget* window) {
    auto it = queues().find(window);
    if (it == queues().end()) return;
    while (!it->waiting.isEmpty()) {
        QPointer<QDialog> next = it->waiting.takeFirst();
        if (!next) continue;
        it->showing = next;
        QObject::connect(next, &QDialog::finished, window, [window] {
            auto q = queues().find(window);
            if (q != queues().end()) q->showing = nullptr;
            showNext(window);
        });
        next->setWindowModality(Qt::WindowModal);
        placeSheet(next, window);
        next->open();
        SheetFollower::bringForward(next);
        return;
    }
    queues().erase(it);
}

int g_beeps = 0;

}  // namespace

void presentSheet(QWidget* window, QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!window) {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->open();
        return;
    }
    const bool known = queues().contains(window);
    SheetQueue& q = queues()[window];
    if (!known) {
        QObject::connect(window, &QObject::destroyed, [window] { queues().remove(window); });
        if (!window->findChild<QObject*>(kFollowerName, Qt::FindDirectChildrenOnly)) {
            auto* follower = new SheetFollower(window);
            follower->setObjectName(kFollowerName);
            window->installEventFilter(follower);
        }
    }
    q.waiting.append(dialog);
    if (!q.showing) showNext(window);
}

void placeSheet(QWidget* sheet, QWidget* window) {
    sheet->adjustSize();
    const QRect area = window->geometry();
    sheet->move(area.left() + (area.width() - sheet->width()) / 2, area.top());
}

QDialog* currentSheet(QWidget* window) {
    auto it = queues().find(window);
    return it == queues().end() ? nullptr : it->showing.data();
}

Alert::Alert(QWidget* parent) : QMessageBox(parent) {
    setTextFormat(Qt::PlainText);
    setIcon(QMessageBox::Warning);
}

void Alert::setTexts(const QString& message, const QString& informative) {
    setText(message);
    setInformativeText(informative);
    // The informative label keeps rich-text detection unless told otherwise.
    for (QLabel* l : findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
}

void Alert::setMessageKey(const char* key, std::initializer_list<FormatArg> args) {
    setProperty("tvxMessageKey", QString::fromUtf8(key));
    setText(args.size() ? formatString(guiMsg(key), args) : guiMsg(key));
}

void Alert::setInformativeKey(const char* key) {
    setProperty("tvxInformativeKey", QString::fromUtf8(key));
    setTexts(text(), guiMsg(key));
}

void Alert::setButtonKeys(const QStringList& keys) {
    setProperty("tvxButtonKeys", keys);
    for (QAbstractButton* b : buttons_) removeButton(b);
    buttons_.clear();
    for (int i = 0; i < keys.size(); ++i) {
        QPushButton* b = addButton(guiMsg(keys[i].toUtf8().constData()),
                                   i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        b->setObjectName(keys[i]);
        // The platform's key for "Don't Save", as its alerts have always taken it.
        if (keys[i] == QLatin1String("Don't Save")) b->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        buttons_.append(b);
        if (i == 0) setDefaultButton(b);
    }
    if (keys.size() > 1) setEscapeButton(buttons_.last());
}

void Alert::beginSheet(QWidget* window, std::function<void(int)> done) {
    if (buttons_.isEmpty()) setButtonKeys({QStringLiteral("OK")});
    if (done) {
        connect(this, &QMessageBox::finished, this,
                [this, done] { done(int(buttons_.indexOf(clickedButton()))); });
    }
    presentSheet(window ? window->window() : nullptr, this);
}

void Alert::beep() {
    ++g_beeps;
    QApplication::beep();
}

int Alert::beepCount() {
    return g_beeps;
}

}  // namespace tvx::appkit

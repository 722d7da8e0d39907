#include "GUI/ReusableComponents/SheetDialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <algorithm>

#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

SheetDialog::SheetDialog(QWidget* window, const char* outlet, const char* titleKey) : QDialog(window) {
    setObjectName(QString::fromLatin1(outlet));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(appkit::guiMsg(titleKey));
    setAccessibleName(windowTitle());
    hide();
}

void SheetDialog::present() {
    std::vector<bool> enabled;
    for (QAbstractButton* b : guarded_) {
        enabled.push_back(b->isEnabled());
        b->setEnabled(false);
    }
    placeOnWindow();
    open();
    activateWindow();
    for (std::size_t i = 0; i < guarded_.size(); ++i) guarded_[i]->setEnabled(enabled[i]);
}

void SheetDialog::dismiss() {
    if (isVisible()) done(QDialog::Accepted);
}

void SheetDialog::fitContents() {
    QLayout* contents = layout();
    if (!contents) return;
    contents->activate();
    int needed = contents->totalMinimumSize().height();
    if (contents->hasHeightForWidth()) needed = std::max(needed, contents->totalHeightForWidth(width()));
    if (needed > height()) resize(width(), needed);
}

void SheetDialog::placeOnWindow() {
    // Placed by hand: Qt's own centring would put it above a window that has just been made smaller.
    // Texts set while their labels were hidden leave stale sizes in the nested layouts: all are
    // measured anew.
    if (QLayout* contents = layout()) {
        contents->invalidate();
        contents->activate();
    }
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window) {
        adjustSize();
        return;
    }
    appkit::placeSheet(this, window);
    const int room = window->width();
    if (width() <= room) return;
    // Its texts wrap at the window's width, the sheet as tall as they then need.
    const int wide = std::max(room, minimumSizeHint().width());
    int tall = height();
    if (QLayout* contents = layout(); contents && contents->hasHeightForWidth())
        tall = std::max(contents->totalMinimumSize().height(), contents->totalHeightForWidth(wide));
    resize(wide, tall);
    const QRect area = window->geometry();
    move(area.left() + (area.width() - wide) / 2, area.top());
}

void SheetDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && focused &&
        focused->isEnabled() && focused->isVisible() && focused->window() == this) {
        focused->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SheetDialog::reject() {
    if (!cancel_) {
        QDialog::reject();
        return;
    }
    // The owner's Cancel decides; a second Escape while it works is the same request again.
    const std::function<void()> cancel = cancel_;
    cancel();
}

}  // namespace tvx::gui

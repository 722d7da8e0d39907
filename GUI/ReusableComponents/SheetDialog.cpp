#include "GUI/ReusableComponents/SheetDialog.h"

#include <QAbstractButton>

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
    // Placed by hand: Qt's own centring would put it above a window that has just been made smaller.
    if (QWidget* w = parentWidget() ? parentWidget()->window() : nullptr) appkit::placeSheet(this, w);
    open();
    activateWindow();
    for (std::size_t i = 0; i < guarded_.size(); ++i) guarded_[i]->setEnabled(enabled[i]);
}

void SheetDialog::dismiss() {
    if (isVisible()) done(QDialog::Accepted);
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

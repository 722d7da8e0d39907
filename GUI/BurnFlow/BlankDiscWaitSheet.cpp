/*
 * Shows a waiting text and a Cancel button; it does no waiting itself and only reports a cancel
 * through cancelRequested().
 */
#include "GUI/BurnFlow/BlankDiscWaitSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

BlankDiscWaitSheet::BlankDiscWaitSheet(QWidget* window) : SheetDialog(window, "PSWaitWindow", "Waiting") {
    auto* v = new QVBoxLayout(this);
    text_ = outletLabel(this, "PSWaitTextField", "Waiting");
    cancel_ = outletButton(this, "PSWaitCancelButton", "Cancel");
    addGuardedButton(cancel_);
    v->addWidget(text_);
    v->addWidget(cancel_, 0, Qt::AlignRight);
    // Rejecting leaves the signal to the cancel action below, its single source here.
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] { emit cancelRequested(); });
}

// Takes a message key, not display text; guiMsg() supplies the wording.
void BlankDiscWaitSheet::showWaitingFor(const char* key) {
    text_->setText(appkit::guiMsg(key));
}

}  // namespace tvx::gui

/*
 * Builds the sheet shown over the progress window after an erase, a bold message above a default
 * OK button; dismissing it emits dismissed(), on which the run ends.
 */
#include "GUI/Erase/EraseCompleteSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

EraseCompleteSheet::EraseCompleteSheet(QWidget* window)
    : SheetDialog(window, "eraseCompleteWindow", "Erase Completed") {
    setMinimumWidth(280);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 16, 20, 14);
    message_ = outletLabel(this, "eraseCompleteMsg", "Erase Completed");
    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);
    ok_ = outletButton(this, "eraseCompleteButton", "OK");
    ok_->setDefault(true);
    addGuardedButton(ok_);
    v->addWidget(message_);
    v->addWidget(ok_, 0, Qt::AlignRight);
    // OK takes the reject() route, so the button ends in the cancel action below just as Escape
    // does.
    connect(ok_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] { emit dismissed(); });
}

void EraseCompleteSheet::showMessage(const char* key) {
    message_->setText(appkit::guiMsg(key));
}

}  // namespace tvx::gui

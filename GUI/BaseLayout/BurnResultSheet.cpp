/*
 * Lays out the four result labels and the OK button once, and refills them from showResult() for
 * each burn. OK is wired to reject(), and the action given to setCancelAction() is the one place
 * here that emits dismissed().
 */
#include "GUI/BaseLayout/BurnResultSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

BurnResultSheet::BurnResultSheet(QWidget* window) : SheetDialog(window, "alertSheet", "Burn Result") {
    auto* v = new QVBoxLayout(this);
    message_ = outletLabel(this, "ASMsgField", "Burn Result");
    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);
    detail_ = outletLabel(this, "ASDetailField", "Burn Result");
    detail_->setWordWrap(true);
    errorTitle_ = outletLabel(this, "ASErrorTitleField", "Error");
    errorText_ = outletLabel(this, "ASErrorMsgField", "Error Details");
    errorText_->setWordWrap(true);
    ok_ = outletButton(this, "ASOkButton", "OK");
    ok_->setDefault(true);
    addGuardedButton(ok_);
    v->addWidget(message_);
    v->addWidget(detail_);
    v->addWidget(errorTitle_);
    v->addWidget(errorText_);
    v->addWidget(ok_, 0, Qt::AlignRight);
    // The click doesn't emit dismissed() itself: emitting here as well as in the cancel action
    // would give this code two sources for one dismissal.
    connect(ok_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] { emit dismissed(); });
}

void BurnResultSheet::showResult(const QString& message, const QString& detail, const QString& errorTitle,
                                 const QString& errorText) {
    message_->setText(message);
    detail_->setText(detail);
    // An empty detail takes its label out of the layout instead of leaving a blank line; the next
    // non-empty one brings it back.
    detail_->setVisible(!detail.isEmpty());
    errorTitle_->setText(errorTitle);
    errorText_->setText(errorText);
}

}  // namespace tvx::gui

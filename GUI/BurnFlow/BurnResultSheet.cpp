#include "GUI/BurnFlow/BurnResultSheet.h"

#include <QHBoxLayout>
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
    keep_ = outletButton(this, "ASKeepPartialButton", "Keep Partial Image");
    keep_->setVisible(false);
    addGuardedButton(keep_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(keep_);
    buttons->addWidget(ok_);
    v->addWidget(message_);
    v->addWidget(detail_);
    v->addWidget(errorTitle_);
    v->addWidget(errorText_);
    v->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { reject(); });
    connect(keep_, &QPushButton::clicked, this, [this] {
        keepAsked_ = true;
        reject();
    });
    setCancelAction([this] { emit dismissed(); });
}

void BurnResultSheet::showResult(const QString& message, const QString& detail, const QString& errorTitle,
                                 const QString& errorText) {
    message_->setText(message);
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    errorTitle_->setText(errorTitle);
    errorText_->setText(errorText);
    offerKeepPartial(false);
}

void BurnResultSheet::offerKeepPartial(bool offer) {
    keep_->setVisible(offer);
    keepAsked_ = false;
}

}  // namespace tvx::gui

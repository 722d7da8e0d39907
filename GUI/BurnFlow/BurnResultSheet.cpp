#include "GUI/BurnFlow/BurnResultSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

BurnResultSheet::BurnResultSheet(QWidget* window) : SheetDialog(window, "alertSheet", "Burn Result") {
    auto* v = new QVBoxLayout(this);
    icon_ = outletLabel(this, "ASIconView", "Warning");
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
    icon_->setAlignment(Qt::AlignTop);
    icon_->setVisible(false);
    message_ = outletLabel(this, "ASMsgField", "Burn Result");
    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);
    message_->setWordWrap(true);
    detail_ = outletLabel(this, "ASDetailField", "Burn Result");
    detail_->setWordWrap(true);
    errorTitle_ = outletLabel(this, "ASErrorTitleField", "Error");
    errorTitle_->setWordWrap(true);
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
    auto* texts = new QVBoxLayout;
    texts->addWidget(message_);
    texts->addWidget(detail_);
    texts->addWidget(errorTitle_);
    texts->addWidget(errorText_);
    auto* row = new QHBoxLayout;
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    v->addLayout(row);
    v->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { reject(); });
    connect(keep_, &QPushButton::clicked, this, [this] {
        keepAsked_ = true;
        reject();
    });
    setCancelAction([this] { emit dismissed(); });
}

void BurnResultSheet::showResult(const QString& message, const QString& detail, const QString& errorTitle,
                                 const QString& errorText, bool warning) {
    icon_->setVisible(warning);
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

#include "GUI/CDCopyLayout/SourceSpeedQuestionSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

SourceSpeedQuestionSheet::SourceSpeedQuestionSheet(QWidget* window)
    : SheetDialog(window, "SDSResultsPanel", "Write Slower Question") {
    auto* v = new QVBoxLayout(this);
    text_ = outletLabel(this, "SDSUpdateField", "Write Slower Question");
    text_->setWordWrap(true);
    v->addWidget(text_);
    auto* row = new QHBoxLayout;
    keep_ = outletButton(this, "SDSKeepSpeedButton", "Keep Source Speed");
    update_ = outletButton(this, "SDSUpdateSpeedButton", "Update Source Speed");
    update_->setDefault(true);
    for (QPushButton* b : {keep_, update_}) addGuardedButton(b);
    setMinimumWidth(440);
    row->addStretch();
    row->addWidget(keep_);
    row->addWidget(update_);
    v->addLayout(row);
    connect(update_, &QPushButton::clicked, this, [this] { emit updateChosen(); });
    connect(keep_, &QPushButton::clicked, this, [this] { emit keepChosen(); });
    setCancelAction([this] { emit cancelled(); });
}

void SourceSpeedQuestionSheet::ask(int recommendedSpeed, int chosenSpeed) {
    text_->setText(appkit::formatString(appkit::guiMsg("Update Source Speed to x speed"),
                                        {(long long)recommendedSpeed}));
    update_->setText(
        appkit::formatString(appkit::guiMsg("Update Source Speed"), {(long long)recommendedSpeed}));
    keep_->setText(appkit::formatString(appkit::guiMsg("Keep Source Speed"), {(long long)chosenSpeed}));
    update_->setAccessibleName(update_->text());
    keep_->setAccessibleName(keep_->text());
}

}  // namespace tvx::gui

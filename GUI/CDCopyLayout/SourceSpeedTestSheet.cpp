#include "GUI/CDCopyLayout/SourceSpeedTestSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

SourceSpeedTestSheet::SourceSpeedTestSheet(QWidget* window)
    : SheetDialog(window, "SDSEvalWindow", "Testing Source Drive Speed") {
    auto* v = new QVBoxLayout(this);
    auto* title = outletLabel(this, "SDSTitleField", "Testing Source Drive Speed");
    title->setText(appkit::guiMsg("Testing Source Drive Speed"));
    progress_ = outlet(new QProgressBar(this), "SDSProgress", appkit::guiMsg("Testing Source Drive Speed"));
    progress_->setRange(0, 100);
    rate_ = outletLabel(this, "SDSKBPerSecField", "Read Rate");
    cancel_ = outletButton(this, "SDSCancelButton", "Cancel");
    addGuardedButton(cancel_);
    v->addWidget(title);
    v->addWidget(progress_);
    v->addWidget(rate_);
    v->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] { emit cancelRequested(); });
}

void SourceSpeedTestSheet::begin() {
    progress_->setValue(0);
    rate_->setText(QStringLiteral("0"));
}

void SourceSpeedTestSheet::showProgress(int percent, const QString& rate) {
    progress_->setValue(percent);
    rate_->setText(rate);
}

void SourceSpeedTestSheet::finish() {
    progress_->setValue(100);
    rate_->setText(QStringLiteral("0"));
    dismiss();
}

}  // namespace tvx::gui

#include "GUI/BurnFlow/ProcessingSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/ElidedLabel.h"
#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

ProcessingSheet::ProcessingSheet(QWidget* window) : SheetDialog(window, "PSWindow", "Processing") {
    setMinimumWidth(360);  // room for a file's name, cut in the middle when longer
    auto* v = new QVBoxLayout(this);
    title_ = outletLabel(this, "PSTitleField", "Processing");
    item_ = outlet(new ElidedLabel(this), "PStextField", appkit::guiMsg("Current Item"));
    bar_ = outlet(new QProgressBar(this), "PSprogressBar", appkit::guiMsg("Processing"));
    cancel_ = outletButton(this, "PSImageCancelButton", "Cancel");
    addGuardedButton(cancel_);
    v->addWidget(title_);
    v->addWidget(item_);
    v->addWidget(bar_);
    v->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] {
        if (!cancel_->isHidden()) emit cancelRequested();
    });
}

void ProcessingSheet::beginSteps(const char* titleKey, int maximum) {
    title_->setText(appkit::guiMsg(titleKey));
    item_->setFullText(QString());
    bar_->setRange(0, maximum);
    bar_->setValue(0);
    cancel_->show();
}

void ProcessingSheet::beginWithoutEnd(const char* titleKey) {
    title_->setText(appkit::guiMsg(titleKey));
    item_->setFullText(QString());
    bar_->setRange(0, 0);
    cancel_->hide();
}

void ProcessingSheet::showStep(int done, const QString& item) {
    bar_->setValue(done);
    if (!item.isNull()) item_->setFullText(item);
}

void ProcessingSheet::fill() {
    bar_->setValue(bar_->maximum());
}

void ProcessingSheet::finish() {
    dismiss();
    bar_->setRange(0, 100);
    cancel_->show();
}

}  // namespace tvx::gui

#include "GUI/AudioArea/Mp3EncodingSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/ReusableComponents/ElidedLabel.h"
#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

Mp3EncodingSheet::Mp3EncodingSheet(QWidget* window)
    : SheetDialog(window, "encoderProgressWindow", "Encoding To MP3") {
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    auto* title = outletLabel(this, "encoderTitle", "Encoding To MP3");
    title->setText(appkit::guiMsg("Encoding To MP3"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    fileName_ = outlet(new ElidedLabel(this), "currentFileTextField", appkit::guiMsg("Current Item"));
    auto bar = [this](const char* name, const char* spokenKey) {
        auto* b = outlet(new QProgressBar(this), name, appkit::guiMsg(spokenKey));
        b->setRange(0, kBarSteps);
        b->setTextVisible(false);
        return b;
    };
    current_ = bar("currentProgBar", "Encoding To MP3");
    overall_ = bar("overallProgBar", "Overall Progress");
    cancel_ = outletButton(this, "cancelEncodeButton", "Cancel");
    addGuardedButton(cancel_);
    column->addWidget(title);
    column->addWidget(fileName_);
    column->addWidget(current_);
    column->addWidget(new QLabel(appkit::guiMsg("Overall Progress"), this));
    column->addWidget(overall_);
    column->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] { emit cancelRequested(); });
}

void Mp3EncodingSheet::begin() {
    current_->setValue(0);
    overall_->setValue(0);
    fileName_->setFullText(QString());
}

void Mp3EncodingSheet::showProgress(int current, int overall, const QString& fileName) {
    current_->setValue(current);
    overall_->setValue(overall);
    if (!fileName.isEmpty()) fileName_->setFullText(fileName);
}

void Mp3EncodingSheet::fill() {
    current_->setValue(kBarSteps);
    overall_->setValue(kBarSteps);
}

}  // namespace tvx::gui

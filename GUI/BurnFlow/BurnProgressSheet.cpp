#include "GUI/BurnFlow/BurnProgressSheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/DataModels/SizeTexts.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

BurnProgressSheet::BurnProgressSheet(QWidget* window) : SheetDialog(window, "progressSheet", "Burning") {
    auto* h = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    ring_ = outlet(new BurnCustomProgress(this), "PSburnProgBar", appkit::guiMsg("Burning"));
    ring_->setFixedSize(120, 120);
    left->addWidget(ring_);
    // Moves while nothing can be counted: the drive closing the disc, or finishing before a stop.
    busy_ = outlet(new QProgressBar(this), "PSbusyIndicator", appkit::guiMsg("Burn Busy"));
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(120);
    QSizePolicy keep = busy_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);  // the sheet keeps one size through the phases
    busy_->setSizePolicy(keep);
    busy_->hide();
    left->addWidget(busy_);
    left->addStretch();
    h->addLayout(left);
    auto* form = new QFormLayout;
    form_ = form;
    destination_ = outletLabel(this, "PSburnDstDriveField", "Destination");
    mode_ = outletLabel(this, "PSburnModeField", "Mode");
    speed_ = outletLabel(this, "PSburnSpeedField", "Speed");
    written_ = outletLabel(this, "PSburnWrittenField", "Written");
    elapsed_ = outletLabel(this, "PSburnTimeLapsedField", "Time Elapsed");
    timeLeft_ = outletLabel(this, "PSburnTimeLeftField", "Time Left");
    appCacheSize_ = outletLabel(this, "PSappCacheSizeField", "Application Buffer");
    driveCacheSize_ = outletLabel(this, "PSrecorderCacheSizeField", "Drive Buffer");
    appCache_ = outlet(new QProgressBar(this), "PSappCacheProgBar", appkit::guiMsg("Application Buffer"));
    driveCache_ = outlet(new QProgressBar(this), "PSrecorderCacheProgBar", appkit::guiMsg("Drive Buffer"));
    for (QProgressBar* b : {appCache_, driveCache_}) b->setRange(0, 100);
    form->addRow(appkit::guiMsg("Destination"), destination_);
    form->addRow(appkit::guiMsg("Mode"), mode_);
    form->addRow(appkit::guiMsg("Speed"), speed_);
    form->addRow(appkit::guiMsg("Written"), written_);
    form->addRow(appkit::guiMsg("Time Elapsed"), elapsed_);
    form->addRow(appkit::guiMsg("Time Left"), timeLeft_);
    // What a stop waits for, shown once Cancel was pressed.
    waiting_ = outletLabel(this, "PSburnWaitField", "Burn Cancelling");
    waiting_->setWordWrap(true);
    form->addRow(waiting_);
    form->setRowVisible(waiting_, false);
    form->addRow(appCacheSize_, appCache_);
    form->addRow(driveCacheSize_, driveCache_);
    cancel_ = outletButton(this, "PSburnProgressCancelButton", "Cancel");
    addGuardedButton(cancel_);
    form->addRow(QString(), cancel_);
    h->addLayout(form);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // The stop is asked for once: Escape and the close box after it change nothing.
    setCancelAction([this] {
        if (!cancelling_) emit cancelRequested();
    });
}

namespace {

// "Application Buffer (96 MB)": the bar's name and its size.
QString bufferTitle(const char* nameKey, const QString& size) {
    return appkit::formatString(appkit::guiMsg("Buffer Size Format"), {appkit::guiMsg(nameKey), size});
}

QString timeText(std::int64_t seconds) {
    return QString::fromStdString(secondsToTimeString(double(seconds)));
}

}  // namespace

void BurnProgressSheet::begin(const QString& destination, const QString& speed, const QString& appCache,
                              const QString& driveCache, int bytesPerBlock) {
    bytesPerBlock_ = bytesPerBlock;
    destination_->setText(destination);
    speed_->setText(speed);
    appCacheSize_->setText(bufferTitle("Application Buffer", appCache));
    driveCacheSize_->setText(bufferTitle("Drive Buffer", driveCache));
    mode_->setText(appkit::guiMsg("Phase Preparing"));
    cancelling_ = false;
    closing_ = false;
    cancel_->setEnabled(true);
    busy_->hide();
    form_->setRowVisible(timeLeft_, true);
    form_->setRowVisible(waiting_, false);
    written_->setText(QString());
    elapsed_->setText(timeText(0));
    timeLeft_->setText(appkit::guiMsg("Not Available"));
    ring_->setPercentage(0);
    ring_->update();
}

void BurnProgressSheet::showProgress(const BurnProgressView& v, std::int64_t elapsedSeconds) {
    appCacheSize_->setText(bufferTitle("Application Buffer", QStringLiteral("%1 MB").arg(v.appCacheMB)));
    closing_ = v.closing;
    if (!cancelling_) mode_->setText(appkit::guiMsg(v.phaseKey));
    driveCache_->setValue(int(v.driveCacheUsage));
    appCache_->setValue(int(v.appCacheUsage));
    const auto size = [this](std::uint32_t blocks) {
        return QString::fromStdString(
            bytesToString(std::uint64_t(blocks) * std::uint64_t(bytesPerBlock_), " "));
    };
    written_->setText(v.totalSectors == 0
                          ? QString()
                          : appkit::formatString(appkit::guiMsg("Written Format"),
                                                 {size(v.sectorsWritten), size(v.totalSectors)}));
    elapsed_->setText(timeText(elapsedSeconds));
    // Once every block is written the drive closes the disc, for as long as it takes: no time is
    // counted down, a busy bar moves instead.
    form_->setRowVisible(timeLeft_, !v.closing);
    busy_->setVisible(v.closing || cancelling_);
    const std::optional<std::int64_t> left =
        burnSecondsLeft(v.sectorsWritten, v.totalSectors, elapsedSeconds);
    timeLeft_->setText(left ? timeText(*left) : appkit::guiMsg("Not Available"));
    ring_->setPercentage(int(v.percent));
    ring_->setCirclePath(BurnCustomProgress::createCirclePath());
    ring_->update();
}

void BurnProgressSheet::showCancelling(bool closesDisc) {
    cancelling_ = true;
    cancel_->setEnabled(false);
    mode_->setText(appkit::guiMsg("Burn Cancelling"));
    // A disc or session being closed is finished first; a track being written is closed before the
    // drive is free.
    waiting_->setText(appkit::guiMsg(!closing_    ? "Burn Cancelling Writing"
                                     : closesDisc ? "Burn Cancelling Closing"
                                                  : "Burn Cancelling Closing Session"));
    form_->setRowVisible(timeLeft_, false);
    form_->setRowVisible(waiting_, true);
    busy_->show();
    placeOnWindow();
}

void BurnProgressSheet::showElapsed(std::int64_t elapsedSeconds) {
    elapsed_->setText(timeText(elapsedSeconds));
}

void BurnProgressSheet::reset() {
    busy_->hide();
    ring_->resetPercentage();
    ring_->update();
    appCache_->setValue(0);
    driveCache_->setValue(0);
}

}  // namespace tvx::gui

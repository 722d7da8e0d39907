/*
 * Shows how a burn is going: a ring for the whole, two bars for the buffers, and labels for phase,
 * speed and time. It holds no burn state; its owner calls begin() with the fixed texts,
 * showProgress() for each new reading and reset() to empty ring and bars. Cancel only sends a
 * signal, and the owner decides what follows.
 */
#include "GUI/BaseLayout/BurnProgressSheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

BurnProgressSheet::BurnProgressSheet(QWidget* window) : SheetDialog(window, "progressSheet", "Burning") {
    auto* h = new QHBoxLayout(this);
    ring_ = outlet(new BurnCustomProgress(this), "PSburnProgBar", appkit::guiMsg("Burning"));
    ring_->setFixedSize(120, 120);
    h->addWidget(ring_);
    auto* form = new QFormLayout;
    destination_ = outletLabel(this, "PSburnDstDriveField", "Destination");
    mode_ = outletLabel(this, "PSburnModeField", "Mode");
    speed_ = outletLabel(this, "PSburnSpeedField", "Speed");
    elapsed_ = outletLabel(this, "PSburnTimeLapsedField", "Time Elapsed");
    appCacheSize_ = outletLabel(this, "PSappCacheSizeField", "Application Buffer");
    driveCacheSize_ = outletLabel(this, "PSrecorderCacheSizeField", "Drive Buffer");
    appCache_ = outlet(new QProgressBar(this), "PSappCacheProgBar", appkit::guiMsg("Application Buffer"));
    driveCache_ = outlet(new QProgressBar(this), "PSrecorderCacheProgBar", appkit::guiMsg("Drive Buffer"));
    // Both bars take percentages.
    for (QProgressBar* b : {appCache_, driveCache_}) b->setRange(0, 100);
    form->addRow(appkit::guiMsg("Destination"), destination_);
    form->addRow(appkit::guiMsg("Mode"), mode_);
    form->addRow(appkit::guiMsg("Speed"), speed_);
    form->addRow(appkit::guiMsg("Time Elapsed"), elapsed_);
    // The size labels serve as the row titles of the bars, so begin() and showProgress() can
    // change them.
    form->addRow(appCacheSize_, appCache_);
    form->addRow(driveCacheSize_, driveCache_);
    cancel_ = outletButton(this, "PSburnProgressCancelButton", "Cancel");
    addGuardedButton(cancel_);
    form->addRow(QString(), cancel_);
    h->addLayout(form);
    // The click takes the route of reject(); the signal itself is sent from the cancel action set
    // below.
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    setCancelAction([this] { emit cancelRequested(); });
}

// Leaves the two buffer bars as they are; reset() is what empties them.
void BurnProgressSheet::begin(const QString& destination, const QString& speed, const QString& appCache,
                              const QString& driveCache) {
    destination_->setText(destination);
    speed_->setText(speed);
    appCacheSize_->setText(appCache);
    driveCacheSize_->setText(driveCache);
    mode_->setText(appkit::guiMsg("Phase Preparing"));
    elapsed_->setText(QStringLiteral("0:00"));
    ring_->setPercentage(0);
    ring_->update();
}

void BurnProgressSheet::showProgress(const BurnProgressView& v, const QString& elapsed) {
    // Replaces the text given to begin(): 8 becomes "(8 MB)". The drive buffer's text stays.
    appCacheSize_->setText(QStringLiteral("(%1 MB)").arg(v.appCacheMB));
    mode_->setText(appkit::guiMsg(v.phaseKey));
    driveCache_->setValue(int(v.driveCacheUsage));
    appCache_->setValue(int(v.appCacheUsage));
    elapsed_->setText(elapsed);
    ring_->setPercentage(int(v.percent));
    ring_->setCirclePath(BurnCustomProgress::createCirclePath());
    ring_->update();
}

// Holds only until the next showProgress(), which writes the phase over it.
void BurnProgressSheet::showCancelling() {
    mode_->setText(appkit::guiMsg("Burn Cancelling"));
}

// Clears ring and bars; the labels keep their last texts until begin().
void BurnProgressSheet::reset() {
    ring_->resetPercentage();
    ring_->update();
    appCache_->setValue(0);
    driveCache_->setValue(0);
}

}  // namespace tvx::gui

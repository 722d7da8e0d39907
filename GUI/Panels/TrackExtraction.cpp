#include "GUI/Panels/TrackExtraction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "GUI/Common/UnreadTailText.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/SizeTexts.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

TrackSource& trackSource() {
    static TrackSource source = driveTrackSource();
    return source;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tells the drive list and every window that the drive's status changed.
void setDriveStatus(DC_DeviceRef drive, DeviceStatus status) {
    if (!g_updatedDeviceList) return;
    g_updatedDeviceList->updateStatus(drive, status);
    NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
}

void alertOn(QWidget* window, QMessageBox::Icon icon, const QString& message, const QString& informative) {
    auto* a = new appkit::Alert(window);
    a->setIcon(icon);
    a->setTexts(message, informative);
    a->setButtonKeys({QStringLiteral("OK")});
    a->beginSheet(window);
}

}  // namespace

TrackExtractionSheet::TrackExtractionSheet(QWidget* window)
    : SheetDialog(window, "extractTrackPanel", "Extract Progress Title") {
    // The sheet ends only through Cancel (Escape) or the worker's end.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    auto* title = new QLabel(appkit::guiMsg("Extract Progress Title"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("extractProgressBar"));
    bar_->setRange(0, 100);
    bar_->setMinimumWidth(360);
    auto* line = new QHBoxLayout;
    blocks_ = new QLabel(this);
    blocks_->setObjectName(QStringLiteral("extractSectorsField"));
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("extractTimeField"));
    line->addWidget(new QLabel(appkit::guiMsg("Blocks Label"), this));
    line->addWidget(blocks_);
    line->addStretch(1);
    line->addWidget(new QLabel(appkit::guiMsg("Elapsed Label"), this));
    line->addWidget(time_);
    cancel_ = new QPushButton(appkit::guiMsg("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("extractCancel"));
    addGuardedButton(cancel_);
    column->addWidget(title);
    column->addWidget(bar_);
    column->addLayout(line);
    column->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, &TrackExtractionSheet::reject);
}

void TrackExtractionSheet::showStart() {
    showSeconds(0);
    blocks_->setText(QStringLiteral("0/0"));
    bar_->setValue(0);
}

void TrackExtractionSheet::showSeconds(double seconds) {
    time_->setText(QString::fromStdString(::secondsToTimeString(seconds)));
}

void TrackExtractionSheet::showBlocks(std::uint32_t done, std::uint32_t count) {
    blocks_->setText(QStringLiteral("%1/%2").arg(done).arg(count));
    bar_->setValue(count == 0 ? 0 : int(std::uint64_t(done) * 100 / count));
}

TrackExtraction::TrackExtraction(QWidget* window, appkit::BusyCounter& busy)
    : QObject(window), window_(window), busy_(busy), sheet_(new TrackExtractionSheet(window)) {
    // Escape and Cancel stop the extraction; the sheet goes at once, the worker ends in its time.
    sheet_->setCancelAction([this] { cancel(); });
}

TrackExtraction::~TrackExtraction() {
    stopTimer();
}

void TrackExtraction::setTrackSource(TrackSource source) {
    trackSource() = std::move(source);
}

bool TrackExtraction::available() {
    return bool(trackSource().start);
}

void TrackExtraction::start(DC_DeviceRef drive, std::uint16_t track, bool audio, const QString& path) {
    progress_ = std::make_shared<ExtractionProgress>();
    sheet_->showStart();
    sheet_->present();
    // The drive is busy while it is read: other windows leave it alone until the end.
    running_ = true;
    setDriveStatus(drive, kDriveBusy);
    if (!worker_) worker_ = new appkit::Worker(this, busy_);
    auto result = std::make_shared<ExtractionResult>();
    worker_->start(
        [source = trackSource(), drive, track, audio, file = path.toStdString(), progress = progress_,
         result] { *result = runTrackExtraction(source, drive, track, audio, file, *progress); },
        [this, result, drive] { finish(*result, drive); });
    startTimer();
}

void TrackExtraction::cancel() {
    stopTimer();
    if (progress_) progress_->cancel.store(true, std::memory_order_release);
    sheet_->dismiss();
}

void TrackExtraction::startTimer() {
    if (timer_) return;
    startedMs_ = nowMs();
    timer_ = new appkit::RepeatingTimer(
        200, [this] { tick(); }, this);
}

void TrackExtraction::stopTimer() {
    if (!timer_) return;
    timer_->invalidate();
    delete timer_;
    timer_ = nullptr;
}

void TrackExtraction::tick() {
    sheet_->showSeconds(double((nowMs() - startedMs_) / 1000));
    if (!progress_) return;
    sheet_->showBlocks(progress_->blocksRead.load(std::memory_order_acquire),
                       progress_->blockCount.load(std::memory_order_acquire));
}

void TrackExtraction::finish(const ExtractionResult& result, DC_DeviceRef drive) {
    running_ = false;
    const bool cancelled = progress_ && progress_->cancel.load(std::memory_order_acquire);
    if (!cancelled) {
        if (result.outcome == ExtractionOutcome::finished) {
            const std::uint32_t count = progress_->blockCount.load();
            sheet_->showBlocks(count, count);
        }
        sheet_->dismiss();
        stopTimer();
    }
    setDriveStatus(drive, kDriveReady);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(drive);
    emit ended(drive);
    tellOutcome(result);
}

void TrackExtraction::tellOutcome(const ExtractionResult& result) {
    switch (result.outcome) {
        case ExtractionOutcome::readError: {
            // What failed, and where the blocks read before it are, if anywhere: never under the
            // chosen name, which stays for a whole track.
            QString title, text;
            appkit::ErrorManager::errorStrings(result.status, nullptr, &title, &text);
            QStringList lines;
            lines << (!result.failure.empty() ? QString::fromStdString(result.failure)
                      : text.isEmpty()        ? title
                                              : text);
            if (!result.keptAs.empty())
                lines << appkit::formatString(appkit::guiMsg("Partial Track Kept Format"),
                                              {int(result.blocksWritten), int(result.blockCount),
                                               QString::fromStdString(result.keptAs)});
            alertOn(window_, QMessageBox::Critical,
                    appkit::formatString(appkit::guiMsg("Track Not Read Whole Format"), {int(result.track)}),
                    lines.join('\n'));
            break;
        }
        case ExtractionOutcome::notReadable:
        case ExtractionOutcome::cannotWrite: {
            const bool read = result.outcome == ExtractionOutcome::notReadable;
            auto* a = new appkit::Alert(window_);
            a->setIcon(QMessageBox::Critical);
            a->setMessageKey(read ? "Track Not Readable" : "Cannot Write File");
            a->setInformativeKey(read ? "Check Disc In Drive" : "Check Disk Space And Permissions");
            a->setButtonKeys({QStringLiteral("OK")});
            a->beginSheet(window_);
            break;
        }
        case ExtractionOutcome::finished:
            // Saved whole, but not all of it as the disc holds it.
            if (result.unreadBlocks > 0)
                alertOn(window_, QMessageBox::Warning, appkit::guiMsg("Track Saved With Silence"),
                        unreadTailText(result.track, result.unreadBlocks));
            break;
        case ExtractionOutcome::cancelled:
            break;
    }
}

}  // namespace tvx::gui

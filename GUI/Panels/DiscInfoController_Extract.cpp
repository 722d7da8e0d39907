// The disc information panel's track extraction: the save sheet, the worker, the progress sheet
// with its timer, Cancel, and the end, which marks the drive ready again and tells what failed.
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "GUI/Common/UnreadTailText.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Panels/DiscInfoController.h"
#include "GUI/ReusableComponents/SheetPlacement.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"

namespace tvx::gui {

namespace {

// The source starts as the drives' own, set up on first use, and setTrackSource can replace it.
// Each extraction takes a copy, so a replacement affects later runs and not the one under way.
TrackSource& trackSource() {
    static TrackSource source = driveTrackSource();
    return source;
}

// Uses the steady clock so that setting the computer's clock cannot bend the elapsed time. The
// value has meaning only as a difference between two calls.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tells the drive list and every window that the drive's status changed.
void setDriveStatus(DC_DeviceRef drive, DeviceStatus status) {
    if (!g_updatedDeviceList) return;
    // The list is updated before the notification is posted, because observers look the status up
    // in the list.
    g_updatedDeviceList->updateStatus(drive, status);
    NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
}

}  // namespace

void DiscInfoController::setTrackSource(TrackSource source) {
    trackSource() = std::move(source);
}

// A source without a start function cannot read anything, so that one member decides whether
// extraction is offered.
bool DiscInfoController::canExtract() {
    return bool(trackSource().start);
}

// Builds the sheet and stores its bar, fields and Cancel button in members, which
// raiseProgressWindow resets and extractProgressFunction updates.
QDialog* DiscInfoController::makeExtractionSheet(QWidget* parent) {
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("extractTrackPanel"));
    // Blocks only the window the sheet belongs to; other windows stay usable during a long read.
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet ends only through Cancel or the worker's end.
    sheet->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 16, 20, 14);
    auto* title = new QLabel(appkit::guiMsg("Extract Progress Title"), sheet);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    extractProgressBar = new QProgressBar(sheet);
    extractProgressBar->setObjectName(QStringLiteral("extractProgressBar"));
    // The bar counts in percent, matching the value extractProgressFunction computes.
    extractProgressBar->setRange(0, 100);
    extractProgressBar->setMinimumWidth(360);
    auto* line = new QHBoxLayout;
    extractSectorsField = new QLabel(sheet);
    extractSectorsField->setObjectName(QStringLiteral("extractSectorsField"));
    extractTimeField = new QLabel(sheet);
    extractTimeField->setObjectName(QStringLiteral("extractTimeField"));
    line->addWidget(new QLabel(appkit::guiMsg("Blocks Label"), sheet));
    line->addWidget(extractSectorsField);
    line->addStretch(1);
    line->addWidget(new QLabel(appkit::guiMsg("Elapsed Label"), sheet));
    line->addWidget(extractTimeField);
    extractCancelButton = new QPushButton(appkit::guiMsg("Cancel"), sheet);
    extractCancelButton->setObjectName(QStringLiteral("extractCancel"));
    column->addWidget(title);
    column->addWidget(extractProgressBar);
    column->addLayout(line);
    column->addWidget(extractCancelButton, 0, Qt::AlignRight);
    connect(extractCancelButton, &QPushButton::clicked, this, [this] { extractCancel(); });
    // Escape cancels the extraction rather than leaving it running without its sheet.
    connect(sheet, &QDialog::rejected, this, [this] {
        // Escape rejects the dialog and ends here with the sheet already hidden. The Cancel button
        // closes it through done(1), which is the accepted result and does not emit rejected. The
        // cancel flag test keeps a second cancel from being issued.
        if (extracting_ && progress_ && !progress_->cancel.load()) extractCancel();
    });
    return sheet;
}

void DiscInfoController::extractTrack() {
    if (selectedTrack == -1 || !discInfo || extracting_ || !canExtract()) return;
    bool audio = false;
    // The selection is a track number, so the kind is looked up by number and not by index. If no
    // entry matches, the track is treated as data.
    for (std::uint16_t i = 0; i < discInfo->tracks; ++i)
        if (discInfo->track[i].track == selectedTrack)
            audio = discInfo->track[i].trackType == kGDT_TrackTypeAudio;
    selectedTrackIsAudio = audio;
    // Safe to narrow only because -1 was turned away at the top; it would become 65535 here.
    const auto track = std::uint16_t(selectedTrack);
    appkit::PanelRequest request;
    request.save = true;
    request.directory = QDir::homePath();
    request.proposedName = QString::fromStdString(proposedTrackFileName(track, audio));
    // The save panel answers later, when the controller may be gone; the QPointer is null then and
    // the answer is dropped. Track and kind travel by value, so they stay as they were when the
    // panel opened.
    QPointer<DiscInfoController> self(this);
    appkit::runPanel(window(), request, [self, track, audio](const QString& path) {
        if (self && !path.isEmpty()) self->savePanelDidEnd(path, track, audio);
    });
}

// Starts the extraction once a file is chosen: new progress, the sheet, the busy drive, the worker
// and last the timer. From here extractionEnded is the counterpart that undoes the busy state.
void DiscInfoController::savePanelDidEnd(const QString& path, std::uint16_t track, bool audio) {
    fileNamePath = path;
    // A new object for each run, so a cancel flag left from the last one cannot stop this one. It
    // is shared with the worker, which keeps it alive for as long as it reads.
    progress_ = std::make_shared<ExtractionProgress>();
    raiseProgressWindow();
    // The drive is busy while it is read: other windows leave it alone until the end.
    const DC_DeviceRef drive = deviceRef;
    // Set before the busy status is posted, so whoever reacts to that notification finds the
    // extraction already under way.
    extracting_ = true;
    extractButton->setEnabled(false);
    setDriveStatus(drive, kDriveBusy);
    // The worker is made at the first extraction and used again for later ones; as a child of the
    // controller it goes with it.
    if (!extractWorker_) extractWorker_ = new appkit::Worker(this, busyCounter());
    // Shared by the two callbacks below: the first writes it, the second reads it after the work
    // is done, and it outlives this method.
    auto result = std::make_shared<ExtractionResult>();
    // The work callback gets copies of all it needs, the path included as a std::string, and does
    // not touch this. The completion callback uses widgets and so belongs on the GUI thread. It
    // also carries the drive, so the drive that was made busy is the one released, whatever the
    // chooser shows by then.
    extractWorker_->start(
        [source = trackSource(), drive, track, audio, file = path.toStdString(), progress = progress_,
         result] { *result = runTrackExtraction(source, drive, track, audio, file, *progress); },
        [this, result, drive] { extractionEnded(*result, drive); });
    startExtractTimer();
}

// The same sheet serves every extraction, so the time, block count and bar left by the last run
// are cleared before it opens.
void DiscInfoController::raiseProgressWindow() {
    extractTimeField->setText(QString::fromStdString(::secondsToTimeString(0)));
    extractSectorsField->setText(QStringLiteral("0/0"));
    extractProgressBar->setValue(0);
    // Cancel stays disabled until openSheet has returned, so it cannot be pressed while the sheet
    // is still being put up.
    extractCancelButton->setEnabled(false);
    openSheet(extractTrackPanel, window());
    extractCancelButton->setEnabled(true);
}

void DiscInfoController::startExtractTimer() {
    // A running timer is left as it is, which also keeps its start time.
    if (extractTimer) return;
    // Despite its name this holds the moment of the start; extractProgressFunction subtracts it
    // from the present time.
    extractTotalTime = nowMs();
    extractTimer = new appkit::RepeatingTimer(
        200, [this] { extractProgressFunction(); }, this);
}

// Can be called repeatedly, as both the cancel and the normal end use it. Setting the pointer to
// null is what allows startExtractTimer to make a timer for the next run.
void DiscInfoController::stopExtractTimer() {
    if (!extractTimer) return;
    extractTimer->invalidate();
    delete extractTimer;
    extractTimer = nullptr;
}

void DiscInfoController::extractProgressFunction() {
    // The division is done in whole numbers before the conversion, so 2999 ms gives 2 seconds and
    // the display moves in full seconds.
    extractSeconds = double((nowMs() - extractTotalTime) / 1000);
    extractTime = QString::fromStdString(::secondsToTimeString(extractSeconds));
    extractTimeField->setText(extractTime);
    if (!progress_) return;
    // The worker writes these counters while this runs on the GUI side, hence the atomic reads.
    const std::uint32_t done = progress_->blocksRead.load(std::memory_order_acquire);
    const std::uint32_t count = progress_->blockCount.load(std::memory_order_acquire);
    extractSectorsField->setText(QStringLiteral("%1/%2").arg(done).arg(count));
    // The count is 0 until the worker has set it, and the bar then stays at 0 instead of dividing
    // by zero. The product is taken in 64 bits, since 32 would overflow beyond 42,949,672 blocks.
    // With 1500 of 4000 read, 150000 / 4000 shows 37.
    extractProgressBar->setValue(count == 0 ? 0 : int(std::uint64_t(done) * 100 / count));
}

// Asks for the end without waiting for it. The sheet and timer go at once, but extracting_ stays
// true and the drive stays busy until the worker has noticed the flag and extractionEnded runs.
void DiscInfoController::extractCancel() {
    stopExtractTimer();
    if (progress_) progress_->cancel.store(true, std::memory_order_release);
    // After Escape the sheet is already hidden, so done is skipped.
    if (extractTrackPanel && extractTrackPanel->isVisible()) extractTrackPanel->done(1);
}

// Runs once the worker is through, whatever the outcome. It closes the display, frees the drive,
// reads the disc again and only then tells what went wrong.
void DiscInfoController::extractionEnded(const ExtractionResult& result, DC_DeviceRef drive) {
    // Cleared first, because the status change and refresh below set the buttons and must not see
    // the extraction as still running.
    extracting_ = false;
    const bool cancelled = progress_ && progress_->cancel.load(std::memory_order_acquire);
    // After a cancel, extractCancel has already closed the sheet and stopped the timer.
    if (!cancelled) {
        if (result.outcome == ExtractionOutcome::finished) {
            const std::uint32_t count = progress_->blockCount.load();
            // The last timer tick may have come before the last blocks, so the full figures are
            // set by hand.
            extractProgressBar->setValue(100);
            extractSectorsField->setText(QStringLiteral("%1/%2").arg(count).arg(count));
        }
        if (extractTrackPanel && extractTrackPanel->isVisible()) extractTrackPanel->done(1);
        stopExtractTimer();
    }
    // The drive must be ready again before setupDiscInfoFields, as a drive listed as busy is not
    // asked for its disc.
    setDriveStatus(drive, kDriveReady);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(drive);
    setupDiscInfoFields();

    // For the outcomes whose texts are fixed and found by key; those that carry numbers or a file
    // name build their alerts themselves.
    auto alert = [this](const char* message, const char* informative) {
        auto* a = new appkit::Alert(window());
        a->setIcon(QMessageBox::Critical);
        a->setMessageKey(message);
        a->setInformativeKey(informative);
        a->setButtonKeys({QStringLiteral("OK")});
        a->beginSheet(window());
    };
    switch (result.outcome) {
        case ExtractionOutcome::readError: {
            // What failed, and where the blocks read before it are, if anywhere: never under the
            // chosen name, which stays for a whole track.
            QString title, text;
            appkit::ErrorManager::errorStrings(result.status, nullptr, &title, &text);
            QStringList lines;
            // Takes the most specific text there is: the extraction's own failure message, else
            // the explanation for the status, else just its title.
            lines << (!result.failure.empty() ? QString::fromStdString(result.failure)
                      : text.isEmpty()        ? title
                                              : text);
            if (!result.keptAs.empty())
                lines << appkit::formatString(appkit::guiMsg("Partial Track Kept Format"),
                                              {int(result.blocksWritten), int(result.blockCount),
                                               QString::fromStdString(result.keptAs)});
            auto* a = new appkit::Alert(window());
            a->setIcon(QMessageBox::Critical);
            a->setTexts(
                appkit::formatString(appkit::guiMsg("Track Not Read Whole Format"), {int(result.track)}),
                lines.join('\n'));
            a->setButtonKeys({QStringLiteral("OK")});
            a->beginSheet(window());
            break;
        }
        case ExtractionOutcome::notReadable:
            alert("Track Not Readable", "Check Disc In Drive");
            break;
        case ExtractionOutcome::cannotWrite:
            alert("Cannot Write File", "Check Disk Space And Permissions");
            break;
        case ExtractionOutcome::finished:
            // A finished extraction is silent unless blocks could not be read; that gets a warning
            // and not an error, because the file is there under its chosen name.
            if (result.unreadBlocks > 0) {
                // Saved whole, but not all of it as the disc holds it.
                auto* a = new appkit::Alert(window());
                a->setIcon(QMessageBox::Warning);
                a->setTexts(appkit::guiMsg("Track Saved With Silence"),
                            unreadTailText(result.track, result.unreadBlocks));
                a->setButtonKeys({QStringLiteral("OK")});
                a->beginSheet(window());
            }
            break;
        // No alert: the person asked for this end.
        case ExtractionOutcome::cancelled:
            break;
    }
}

}  // namespace tvx::gui

// The burn itself: the progress sheet from the start to the end, the result sheet and its OK, the
// window's timers (progress 0.2 s, cancel 1 s, wait-for-thread 1 s, wait-for-drive 1 s), and the
// wait for a blank disc. The window stays small, holding the progress sheet, until the result's OK.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/AudioArea/AudioLayoutModel.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BurnFlow/BlankDiscWaitSheet.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/BurnProgressSheet.h"
#include "GUI/BurnFlow/BurnResultSheet.h"
#include "GUI/Common/DesktopNotice.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/DataModels/BurnProgress.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/ImageFileSet.h"
#include "GUI/DataModels/PreBurnCheck.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/burn/BurnStatus.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/audio/AudioFileReader.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/core/Clock.h"

namespace tvx::gui {

namespace {

constexpr int kBurnTimerMs = 200;
constexpr int kCancelTimerMs = 1000;
constexpr int kWaitForDriveTimerMs = 1000;
constexpr int kWaitForThreadTimerMs = 1000;

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

// Whether a run to the image left part of it to keep; a standard image's empty partial file (the
// run ended before its first block) is removed at once.
bool holdsPartialImage(const std::string& imagePath) {
    const std::string partial = partialImageFile(imagePath);
    const QFileInfo info(QString::fromStdString(partial));
    if (!info.exists()) return false;
    if (partial == imagePath || info.size() > 0) return true;
    QFile::remove(info.filePath());
    return false;
}

}  // namespace

// ---- The start ----

void BaseLayoutWinCtlr::startProgress() {
    if (!burnAttempt_) return;
    const bool image = burnAttempt_->destination().isImageWriter();
    const DC_DeviceRef dst = burnAttempt_->destination().ref;
    originalFrame_ = window()->geometry();
    windowIsSmall_ = true;
    burnOptionSheet_->dismiss();
    // Audio blocks hold 2352 bytes, data blocks 2048.
    const int bytesPerBlock = traits_.trackList && !traits_.dataTree ? 2352 : 2048;
    // Each attempt counts its own time from here, whether or not a progress tick comes before its end.
    burnStartNanos_ = processClock().monotonicNow().count();
    burnTime_ = QString::fromStdString(secondsToTimeString(0));
    stopAsked_ = false;
    if (image) {
        const QString na = appkit::guiMsg("Not Available");
        progressSheet_->begin(appkit::guiMsg("CD Image Writer"), appkit::guiMsg("Max Speed"), na, na,
                              bytesPerBlock);
    } else {
        DeviceListManager* list = g_updatedDeviceList;
        const int index = list ? list->getIndexOfDeviceByRef(dst) : -1;
        progressSheet_->begin(list ? QString::fromStdString(list->titleOfDrive(dst, true)) : QString(),
                              QStringLiteral("%1x").arg(burnSpeed()), QStringLiteral("0 MB"),
                              list ? QString::fromStdString(list->driveCacheSize(index)) : QString(),
                              bytesPerBlock);
    }
    startBurnTimer();
    // The small frame keeps the top edge and its size until the result's OK. The sheet's texts (a
    // long drive title) can make it wider than its hint at the press: the window still holds it
    // whole, and is small before the sheet opens, which centres on it. Nor is it ever smaller than
    // its own contents need: squeezed below that, their texts would lie on top of each other.
    progressSheet_->adjustSize();
    const QSize small = smallFrame_.expandedTo(progressSheet_->size() + QSize(20, 30))
                            .expandedTo(window()->minimumSizeHint());
    window()->setFixedSize(small);
    window()->setGeometry(QRect(window()->geometry().topLeft(), small));
    progressSheet_->present();
    if (BPRef_ != 0) {
        burnAttempt_->setState(BurnAttemptState::Burning);
        if (!image) announceStatus(dst, kDriveBurning);
    }
}

void BaseLayoutWinCtlr::startBurnProcess() {
    if (!burnAttempt_ || BPRef_ == 0 || resultCode_ != 0) return;
    const tvx::Status s = burnProcessApi().burn(BPRef_);
    burnRuns_ = s == kNoErr;
    if (burnRuns_) return;
    // Nothing started: no thread will set a done flag, so the burn ends here as failed.
    burnAttempt_->status().errorCode.store(s, std::memory_order_release);
    burnCompleted(kBurnFailed);
}

void BaseLayoutWinCtlr::stopEngineRunForGood(std::uint32_t& ref) {
    if (ref == 0 || !burnAttempt_) return;
    BP_RuntimeSharedData& st = burnAttempt_->status();
    st.bForceQuit.store(true, std::memory_order_release);
    burnProcessApi().remove(ref);  // wakes the threads waiting on the run
    ref = 0;
    while (!st.bReadThreadDone.load(std::memory_order_acquire) ||
           !st.bWriteThreadDone.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// ---- Progress and result ----

void BaseLayoutWinCtlr::burnProgressFunction() {
    if (!burnAttempt_) return;
    const BP_RuntimeSharedData& st = burnAttempt_->status();
    if (const std::optional<BurnResult> r = finishedBurnResult(st)) {
        burnCompleted(int(*r));
        return;
    }
    const bool toDrive = !burnAttempt_->destination().isImageWriter();
    progressSheet_->showProgress(burnProgressView(st, settings_.bSimulate, toDrive), burnSeconds());
}

void BaseLayoutWinCtlr::cancelBurnProgressFunction() {
    if (!burnAttempt_ || !cancelledBurnEnded(burnAttempt_->status())) return;
    stopCancelBurnTimer();
    // A stop asked for while the session was closing finds the disc complete.
    burnCompleted(int(cancelledBurnResult(burnAttempt_->status())));
}

std::int64_t BaseLayoutWinCtlr::burnSeconds() const {
    const std::int64_t now = processClock().monotonicNow().count();
    return (now >= burnStartNanos_ ? now - burnStartNanos_ : burnStartNanos_ - now) / 1'000'000'000;
}

void BaseLayoutWinCtlr::PSburnCancel() {
    // Cancel, Escape and the close box ask the engine to stop; the sheet stays until it has.
    if (!burnAttempt_ || burnAttempt_->state() != BurnAttemptState::Burning) return;
    burnAttempt_->status().bForceQuit.store(true, std::memory_order_release);
    stopAsked_ = true;
    stopBurnTimer();
    progressSheet_->showCancelling();
    startCancelBurnTimer();
}

void BaseLayoutWinCtlr::burnCompleted(int result) {
    const bool watched = isWindowInFront(window());
    stopBurnTimer();
    stopCancelBurnTimer();
    progressSheet_->reset();
    burnRuns_ = false;
    // What the run wrote otherwise than it was given is asked before its record goes.
    const QStringList warnings = result == kBurnDone ? runWarnings(BPRef_) : QStringList();
    if (BPRef_ != 0) burnProcessApi().remove(BPRef_);
    BPRef_ = 0;
    if (window()->isMinimized()) window()->showNormal();
    progressSheet_->dismiss();
    // The time is read at the end, not only by the progress ticks: a burn may end before the first.
    burnTime_ = QString::fromStdString(secondsToTimeString(double(burnSeconds())));
    // A run that wrote silence in place of what it could not read is no plain success.
    const QString message =
        appkit::guiMsg(warnings.isEmpty() ? burnResultKey(result) : "Burn Complete With Warnings");
    QString detail;
    if (result == kBurnDone) {
        detail = appkit::formatString(appkit::guiMsg("Time Elapsed Format"),
                                      {appkit::guiMsg("Time Elapsed"), burnTime_});
        if (stopAsked_) detail += '\n' + appkit::guiMsg("Disc Complete");
        for (const QString& w : warnings) detail += '\n' + w;
    } else if (result == kBurnCancelled && burnAttempt_) {
        const BP_RuntimeSharedData& st = burnAttempt_->status();
        detail = appkit::formatString(appkit::guiMsg("Blocks Written Format"),
                                      {int(st.sectorsWritten.load(std::memory_order_relaxed)),
                                       int(st.totalSectors.load(std::memory_order_relaxed))});
    }
    // The user's own image holds only part of the disc: what the run left goes with OK unless kept
    // as partial. A copy's temporary image is the copy's to remove.
    cancelledImage_.clear();
    if (result != kBurnDone && burnAttempt_ && burnAttempt_->destination().isImageWriter() &&
        !bar_->imagePath().isEmpty() &&
        burnAttempt_->destination().imagePath == bar_->imagePath().toStdString() &&
        holdsPartialImage(bar_->imagePath().toStdString())) {
        cancelledImage_ = bar_->imagePath();
        detail +=
            (detail.isEmpty() ? QString() : QStringLiteral("\n")) + appkit::guiMsg("Partial Image Note");
    }
    const std::int32_t code =
        burnAttempt_ ? burnAttempt_->status().errorCode.load(std::memory_order_acquire) : 0;
    if (code != 0 && result != kBurnDone) {
        const QString files = unreadableTrackFiles();
        if (!files.isEmpty()) detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + files;
    }
    QString title = appkit::guiMsg("No Errors"), text, details = message + '\n' + detail;
    if (code != 0) {
        const MMC_SenseData& sense = burnAttempt_->status().curSense;
        const appkit::SenseBytes s{sense.key, sense.code, sense.qualifier};
        appkit::ErrorManager::errorStrings(std::int16_t(code), &s, &title, &text);
        details += '\n' + title + '\n' + text;
    }
    resultSheet_->showResult(message, detail, title, text, !warnings.isEmpty());
    resultSheet_->offerKeepPartial(!cancelledImage_.isEmpty());
    layoutBackAtRest();
    if (burnAttempt_) burnAttempt_->setState(BurnAttemptState::Result);
    resultSheet_->present();
    appkit::Alert::beep();
    if (!watched)
        noticeBurnEnded(document() ? document()->displayName() : window()->windowTitle(), message, details);
}

QString BaseLayoutWinCtlr::unreadableTrackFiles() const {
    // A track's file damaged after the pre-burn check: the reader says which, as that check would.
    if (!audio_) return {};
    QStringList lines;
    const AudioLayoutModel* model = audio_->editingArea()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::string path = model->pathAt(row);
        const QString name = QString::fromStdString(path);
        if (const tvx::Status s = trackReadStatus(path.c_str()); s != kNoErr) {
            lines << appkit::formatString(
                appkit::guiMsg("Track File Unreadable"),
                {name, appkit::localizedString(QStringLiteral("EngineErrorMsgs"), QString::number(s))});
            continue;
        }
        // A file cut short still opens: it holds less sound than the track it was added as.
        MP3Reader* reader = initAudioForCD(path.c_str());
        const std::uint32_t frames = isValidAudioFile(reader) ? GetMP3FrameCount(reader) : 0;
        termAudio(reader);
        const AudioTrackUserData* rec = model->recordAt(row);
        if (rec && frames < rec->frameCount)
            lines << appkit::formatString(appkit::guiMsg("Track File Shorter"), {name});
    }
    return lines.join('\n');
}

void BaseLayoutWinCtlr::settleCancelledImage(bool keep) {
    if (cancelledImage_.isEmpty()) return;
    const std::string path = cancelledImage_.toStdString();
    cancelledImage_.clear();
    // A standard image's unfinished file already has a name that says so, beside the chosen one.
    if (const std::string partial = partialImageFile(path); partial != path) {
        if (!keep) QFile::remove(QString::fromStdString(partial));
        return;
    }
    if (!keep) {
        removeImageFileSet(path);
        return;
    }
    renameImageFileSet(path, [](const std::string& stem, int n) {
        const QString name = QString::fromStdString(stem);
        const QString partial =
            n == 1 ? appkit::formatString(appkit::guiMsg("Partial Image Name"), {name})
                   : appkit::formatString(appkit::guiMsg("Partial Image Name Numbered"), {name, n});
        return partial.toStdString();
    });
}

void BaseLayoutWinCtlr::ASalertOk() {
    settleCancelledImage(resultSheet_->keepPartialAsked());
    resultSheet_->dismiss();
    bar_->popUp()->setEnabled(true);
    if (!windowIsSmall_) return;
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : bar_->ref();
    const QRect now = window()->geometry();
    window()->setMinimumSize(0, 0);
    window()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window()->setGeometry(QRect(now.x(), now.y(), originalFrame_.width(), originalFrame_.height()));
    windowIsSmall_ = false;
    endAttempt();
    if (isDrive(dst)) GDT_Eject(dst, nullptr);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(dst);
    resultDismissed();
    announceStatus(dst, kDriveReady);
    bar_->popUp()->setEnabled(true);
    resultSheet_->showResult(QString(), QString(), appkit::guiMsg("No Errors"), QString());
    // Mounting what was inserted is the desktop's automounter's work.
}

// ---- Timers ----

appkit::RepeatingTimer* BaseLayoutWinCtlr::armTimer(appkit::RepeatingTimer*& slot, const char* name, int ms,
                                                    std::function<void()> tick) {
    if (slot) return slot;
    slot = new appkit::RepeatingTimer(ms, std::move(tick), this);
    slot->setObjectName(QString::fromLatin1(name));
    return slot;
}

bool BaseLayoutWinCtlr::disarmTimer(appkit::RepeatingTimer*& slot) {
    if (!slot) return false;
    slot->invalidate();
    slot->setObjectName(QString());  // no longer found by its name while it waits to be deleted
    slot->deleteLater();
    slot = nullptr;
    return true;
}

void BaseLayoutWinCtlr::startBurnTimer() {
    armTimer(burnTimer_, "burnTimer", kBurnTimerMs, [this] { burnProgressFunction(); });
}

void BaseLayoutWinCtlr::stopBurnTimer() {
    disarmTimer(burnTimer_);
}

void BaseLayoutWinCtlr::startCancelBurnTimer() {
    armTimer(cancelTimer_, "cancelTimer", kCancelTimerMs, [this] { cancelBurnProgressFunction(); });
}

void BaseLayoutWinCtlr::stopCancelBurnTimer() {
    disarmTimer(cancelTimer_);
}

void BaseLayoutWinCtlr::startWaitForDriveTimer() {
    armTimer(waitForDriveTimer_, "waitForDriveTimer", kWaitForDriveTimerMs,
             [this] { waitForDriveProgressFunction(); });
}

void BaseLayoutWinCtlr::stopWaitForDriveTimer() {
    disarmTimer(waitForDriveTimer_);
}

void BaseLayoutWinCtlr::startWaitForThreadTimer() {
    if (waitForThreadTimer_) return;
    if (burnAttempt_) burnAttempt_->threadsFinished.store(false, std::memory_order_release);
    armTimer(waitForThreadTimer_, "waitForThreadTimer", kWaitForThreadTimerMs,
             [this] { waitForThreadTimerFunction(); });
}

void BaseLayoutWinCtlr::stopWaitForThreadTimer() {
    if (disarmTimer(waitForThreadTimer_) && burnAttempt_)
        burnAttempt_->threadsFinished.store(false, std::memory_order_release);
}

void BaseLayoutWinCtlr::waitForThreadTimerFunction() {
    if (!burnAttempt_ || !burnAttempt_->threadsFinished.load(std::memory_order_acquire)) return;
    stopWaitForThreadTimer();
    BSstartDiscBurn(this);
}

// ---- Waiting for a blank disc ----

void BaseLayoutWinCtlr::beginWaitForBlankDisc(const char* textKey) {
    waitSheet_->showWaitingFor(textKey);
    waitSheet_->present();
    startWaitForDriveTimer();
}

void BaseLayoutWinCtlr::waitForDriveProgressFunction() {
    MMC_SenseData sense{};
    const tvx::Status s = bar_->rereadDiscInfo(&sense);
    if (!bar_->discInfo() && s != kNoErr && !driveStillComing(s, sense)) {
        // The drive answered with an error, not "not ready": waiting on would never end.
        PSWaitCancel();
        const appkit::SenseBytes bytes{sense.key, sense.code, sense.qualifier};
        appkit::ErrorManager::displayError(
            std::int16_t(s == kDC_ErrCheckCondition ? tvx::Status(kBW_ErrDiscInfoWait) : s), window(),
            &bytes);
        return;
    }
    if (!bar_->discInfo()) {
        waitSheet_->showWaitingFor("Waiting For Blank Disc");
        return;
    }
    if (bar_->discInfo()->discStatus != 0 && !GDT_IsOverwritable(*bar_->discInfo())) {
        GDT_Eject(bar_->ref(), nullptr);
        waitSheet_->showWaitingFor("Insert Blank Media");
        return;
    }
    stopWaitForDriveTimer();
    waitSheet_->dismiss();
    acceptedFreeBlocks_ = bar_->discInfo()->freeBlocks;
    setupSpeedForMedium(*bar_->discInfo());
    burnOptionSheet_->setOn(BurnOptionsSheet::Switch::SAO, true);
    settings_.bSAO = true;
    BSToggleSmartSwitch();
    if (!bar_->discInfo()->isDVD) {
        burnOptionSheet_->makeBurnDiscDefault();
        setBurnButtonKeys(QKeySequence(), QKeySequence(Qt::CTRL | Qt::Key_S));
    }
    if (resultCode_ == 0) {
        showBurnOptionSheet();
    } else {
        const appkit::SenseBytes s{sense_.key, sense_.code, sense_.qualifier};
        appkit::ErrorManager::displayError(resultCode_, window(), &s);
    }
}

void BaseLayoutWinCtlr::PSWaitCancel() {
    stopWaitForDriveTimer();
    waitSheet_->dismiss();
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : bar_->ref();
    endAttempt();
    announceStatus(dst, kDriveReady);
    bar_->popUp()->setEnabled(true);
    deviceStatusDidChange(nullptr);
}

}  // namespace tvx::gui

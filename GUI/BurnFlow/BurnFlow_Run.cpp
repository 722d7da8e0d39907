// The burn itself: the progress sheet from the start to the end, the result sheet and its OK, the
// window's timers (progress 0.2 s, cancel 1 s, wait-for-thread 1 s, wait-for-drive 1 s), and the
// wait for a blank disc. The window stays small, holding the progress sheet, until the result's OK.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>
#include <chrono>
#include <memory>
#include <thread>

#include "GUI/BurnFlow/BlankDiscWaitSheet.h"
#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/BurnProgressSheet.h"
#include "GUI/BurnFlow/BurnResultSheet.h"
#include "GUI/BurnFlow/MissingFilesSheet.h"
#include "GUI/BurnFlow/ProcessingSheet.h"
#include "GUI/Common/CancelledAppendText.h"
#include "GUI/Common/DesktopNotice.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/BurnProgress.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/ImageFileSet.h"
#include "GUI/DataModels/PreBurnCheck.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "engine/burn/BurnStatus.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"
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

// ---- The sheets ----

void BurnFlow::makeSheets(QMainWindow* w) {
    optionsSheet_ = new BurnOptionsSheet(w);
    optionsSheet_->offerCDText(host_.traits().offersCDText);
    optionsSheet_->setOn(BurnOptionsSheet::Switch::SAO, settings_.bSAO);
    optionsSheet_->setCancelAction([this] { cancelOptions(); });
    connectOptionsSheet();

    progressSheet_ = new BurnProgressSheet(w);
    connect(progressSheet_, &BurnProgressSheet::cancelRequested, this, [this] { cancelBurn(); });

    resultSheet_ = new BurnResultSheet(w);
    connect(resultSheet_, &BurnResultSheet::dismissed, this, [this] { resultOk(); });

    processingSheet_ = new ProcessingSheet(w);
    connect(processingSheet_, &ProcessingSheet::cancelRequested, this, [this] { cancelFileCheck(); });

    waitSheet_ = new BlankDiscWaitSheet(w);
    connect(waitSheet_, &BlankDiscWaitSheet::cancelRequested, this, [this] { cancelBlankDiscWait(); });

    missingFilesSheet_ = new MissingFilesSheet(w);
    connect(missingFilesSheet_, &MissingFilesSheet::browseRequested, this,
            [this](std::size_t row) { missingFilesBrowse(row); });
    connect(missingFilesSheet_, &MissingFilesSheet::deleteRequested, this,
            [this](std::vector<std::size_t> rows) { missingFilesDelete(std::move(rows)); });
    connect(missingFilesSheet_, &MissingFilesSheet::finished, this, [this] { missingFilesCancel(); });
}

// ---- The start ----

void BurnFlow::startProgress() {
    if (!attempt_) return;
    const bool image = attempt_->destination().isImageWriter();
    const DC_DeviceRef dst = attempt_->destination().ref;
    originalFrame_ = window()->geometry();
    windowIsSmall_ = true;
    optionsSheet_->dismiss();
    // Audio blocks hold 2352 bytes, data blocks 2048.
    const int bytesPerBlock = burnKind() == kBP_KindAudio ? 2352 : 2048;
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
                              QStringLiteral("%1x").arg(speed()), QStringLiteral("0 MB"),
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
    if (burnRef_ != 0) {
        attempt_->setState(BurnAttemptState::Burning);
        if (!image) announceStatus(dst, kDriveBurning);
    }
}

void BurnFlow::startBurnProcess() {
    if (!attempt_ || burnRef_ == 0 || resultCode_ != 0 || takingDrives_) return;
    // Taking the drives unmounts their file systems and waits for a drive another program holds
    // (the engine's one wait before -1178): never on the window's thread. Meanwhile the record is
    // the worker's alone; the timers read only the status record, which says nothing has ended.
    takingDrives_ = true;
    BurnProcessApi& api = burnProcessApi();
    const std::uint32_t ref = burnRef_;
    auto prepared = std::make_shared<tvx::Status>(kNoErr);
    auto* worker = new appkit::Worker(this, busy_);
    // The attempt, whose status record the preparation writes, lives as long as the worker.
    worker->start(
        [&api, ref, prepared, attempt = attempt_] { *prepared = api.prepare(ref, nullptr, nullptr); },
        [this, worker, prepared] {
            worker->deleteLater();
            drivesTaken(*prepared);
        });
}

void BurnFlow::drivesTaken(tvx::Status prepared) {
    takingDrives_ = false;
    if (!attempt_ || burnRef_ == 0) return;
    BP_RuntimeSharedData& st = attempt_->status();
    if (prepared == kNoErr && !stopAsked_) {
        const tvx::Status s = burnProcessApi().burn(burnRef_);
        burnRuns_ = s == kNoErr;
        if (burnRuns_) return;
        prepared = s;
    }
    // Nothing started: no thread will set a done flag, so the record ends here as the engine ends
    // a run that cannot start. A Cancel pressed during the wait ends it with nothing written.
    if (!stopAsked_) st.errorCode.store(prepared, std::memory_order_release);
    st.bForceQuit.store(true, std::memory_order_release);
    st.bReadThreadDone.store(true, std::memory_order_release);
    st.bWriteThreadDone.store(true, std::memory_order_release);
    if (stopAsked_)
        cancelTick();
    else
        burnEnded(kBurnFailed);
}

void BurnFlow::stopEngineRunForGood(std::uint32_t& ref) {
    if (ref == 0 || !attempt_) return;
    BP_RuntimeSharedData& st = attempt_->status();
    st.bForceQuit.store(true, std::memory_order_release);
    burnProcessApi().remove(ref);  // wakes the threads waiting on the run
    ref = 0;
    while (!st.bReadThreadDone.load(std::memory_order_acquire) ||
           !st.bWriteThreadDone.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// ---- Progress and result ----

void BurnFlow::progressTick() {
    if (!attempt_) return;
    const BP_RuntimeSharedData& st = attempt_->status();
    // The record is the worker's until it has taken the drives: nothing ends before.
    if (const std::optional<BurnResult> r = finishedBurnResult(st); r && !takingDrives_) {
        burnEnded(int(*r));
        return;
    }
    const bool toDrive = !attempt_->destination().isImageWriter();
    progressSheet_->showProgress(burnProgressView(st, settings_.bSimulate, toDrive), burnSeconds());
}

void BurnFlow::cancelTick() {
    if (!attempt_) return;
    if (takingDrives_ || !cancelledBurnEnded(attempt_->status())) {
        // The time goes on while the drive finishes what it must.
        progressSheet_->showElapsed(burnSeconds());
        return;
    }
    stopCancelTimer();
    // A stop asked for while the session was closing finds the disc complete.
    burnEnded(int(cancelledBurnResult(attempt_->status())));
}

std::int64_t BurnFlow::burnSeconds() const {
    const std::int64_t now = processClock().monotonicNow().count();
    return (now >= burnStartNanos_ ? now - burnStartNanos_ : burnStartNanos_ - now) / 1'000'000'000;
}

void BurnFlow::cancelBurn() {
    // Cancel, Escape and the close box ask the engine to stop; the sheet stays until it has.
    if (!attempt_ || attempt_->state() != BurnAttemptState::Burning) return;
    attempt_->status().bForceQuit.store(true, std::memory_order_release);
    stopAsked_ = true;
    stopBurnTimer();
    progressSheet_->showCancelling(closesDisc());
    startCancelTimer();
}

bool BurnFlow::closesDisc() const {
    // Burn Session leaves a disc appendable; an image file has no disc to leave open.
    return !attempt_ || attempt_->destination().isImageWriter() || settings_.bCloseDisc;
}

void BurnFlow::burnEnded(int result) {
    showResult(result);
}

void BurnFlow::showResult(int result) {
    const bool watched = isWindowInFront(window());
    stopBurnTimer();
    stopCancelTimer();
    progressSheet_->reset();
    burnRuns_ = false;
    // What the run wrote otherwise than it was given is asked before its record goes.
    const QStringList warnings = result == kBurnDone ? runWarnings(burnRef_) : QStringList();
    const BP_CancelledAppend left = result == kBurnCancelled && burnRef_ != 0
                                        ? burnProcessApi().cancelledAppend(burnRef_)
                                        : BP_CancelledAppend();
    // A run its plan refused before it began says why in the engine's sentence, naming what is at
    // fault: a drive another program holds is found only when Burn takes the drives.
    const std::string refused =
        result == kBurnFailed && burnRef_ != 0 ? burnProcessApi().planRefusal(burnRef_) : std::string();
    if (burnRef_ != 0) burnProcessApi().remove(burnRef_);
    burnRef_ = 0;
    if (window()->isMinimized()) window()->showNormal();
    progressSheet_->dismiss();
    // The time is read at the end, not only by the progress ticks: a burn may end before the first.
    burnTime_ = QString::fromStdString(secondsToTimeString(double(burnSeconds())));
    // The layout's CD-Text that the drive could not write, or the disc could not take (it holds a
    // session already): told again with the result, which is then no plain success either.
    const bool noSessionAtOnce =
        optionFacts_.neverSessionAtOnce() && optionFacts_.cdTextOfList.value_or(false);
    const bool cdTextLeftOut = result == kBurnDone && (noSessionAtOnce || cdTextOntoAnAppendedSession());
    // A simulation that ran through wrote nothing: it says so, not that the disc was burned.
    const bool simulated =
        result == kBurnDone && settings_.bSimulate && attempt_ && !attempt_->destination().isImageWriter();
    // A run that wrote silence in place of what it could not read is no plain success.
    const QString message = appkit::guiMsg(simulated             ? "Simulation Complete"
                                           : !warnings.isEmpty() ? "Burn Complete With Warnings"
                                           : cdTextLeftOut       ? "Burn Complete Without CD-Text"
                                                                 : burnResultKey(result));
    QString detail;
    if (result == kBurnDone) {
        detail = appkit::formatString(appkit::guiMsg("Time Elapsed Format"),
                                      {appkit::guiMsg("Time Elapsed"), burnTime_});
        if (simulated) detail += '\n' + appkit::guiMsg("Simulation Wrote Nothing");
        if (stopAsked_) detail += '\n' + appkit::guiMsg(closesDisc() ? "Disc Complete" : "Session Complete");
        for (const QString& w : warnings) detail += '\n' + w;
    } else if (result == kBurnCancelled && attempt_) {
        const BP_RuntimeSharedData& st = attempt_->status();
        // A stop while the drives were taken (a wait for one another program holds, or for its
        // disc) came before the burn began.
        if (st.phase.load(std::memory_order_acquire) <= kBP_PhasePreparing)
            detail = appkit::guiMsg("Stopped Before Burn");
        else
            detail = appkit::formatString(appkit::guiMsg("Blocks Written Format"),
                                          {int(st.sectorsWritten.load(std::memory_order_relaxed)),
                                           int(st.totalSectors.load(std::memory_order_relaxed))});
        // An append closed with part of its blocks is the disc's last session now.
        if (const QString shows = cancelledAppendText(left); !shows.isEmpty()) detail += '\n' + shows;
    }
    // The user's own image holds only part of the disc: what the run left goes with OK unless kept
    // as partial. A copy's temporary image is the copy's to remove.
    cancelledImage_.clear();
    if (result != kBurnDone && attempt_ && attempt_->destination().isImageWriter() &&
        !bar_.imagePath().isEmpty() && attempt_->destination().imagePath == bar_.imagePath().toStdString() &&
        holdsPartialImage(bar_.imagePath().toStdString())) {
        cancelledImage_ = bar_.imagePath();
        detail +=
            (detail.isEmpty() ? QString() : QStringLiteral("\n")) + appkit::guiMsg("Partial Image Note");
    }
    const std::int32_t code = attempt_ ? attempt_->status().errorCode.load(std::memory_order_acquire) : 0;
    if (code != 0 && result != kBurnDone) {
        const QString files = unreadableTrackFiles();
        if (!files.isEmpty()) detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + files;
    }
    QString title = appkit::guiMsg(!cdTextLeftOut    ? "No Errors"
                                   : noSessionAtOnce ? "No CD-Text Without Session At Once"
                                                     : "No CD-Text On A Disc With A Session"),
            text, details = message + '\n' + detail;
    if (code != 0) {
        const MMC_SenseData& sense = attempt_->status().curSense;
        const appkit::SenseBytes s{sense.key, sense.code, sense.qualifier};
        appkit::ErrorManager::errorStrings(std::int16_t(code), &s, &title, &text);
        if (!refused.empty()) text = QString::fromStdString(refused);
        details += '\n' + title + '\n' + text;
    }
    resultSheet_->showResult(message, detail, title, text, !warnings.isEmpty() || cdTextLeftOut);
    resultSheet_->offerKeepPartial(!cancelledImage_.isEmpty());
    backAtRest();
    if (attempt_) attempt_->setState(BurnAttemptState::Result);
    resultSheet_->present();
    appkit::Alert::beep();
    if (!watched)
        noticeBurnEnded(host_.hostDocument() ? host_.hostDocument()->displayName() : window()->windowTitle(),
                        message, details);
}

QString BurnFlow::unreadableTrackFiles() const {
    // A source damaged after the pre-burn check: its part's reader says which, as that check would.
    QStringList lines;
    for (const ContentPart* part : parts_) lines << part->unreadableSources();
    return lines.join('\n');
}

void BurnFlow::settleCancelledImage(bool keep) {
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

void BurnFlow::resultOk() {
    settleCancelledImage(resultSheet_->keepPartialAsked());
    resultSheet_->dismiss();
    bar_.popUp()->setEnabled(true);
    if (!windowIsSmall_) return;
    const DC_DeviceRef dst = attempt_ ? attempt_->destination().ref : bar_.ref();
    const QRect now = window()->geometry();
    window()->setMinimumSize(0, 0);
    window()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window()->setGeometry(QRect(now.x(), now.y(), originalFrame_.width(), originalFrame_.height()));
    windowIsSmall_ = false;
    end();
    if (isDrive(dst)) GDT_Eject(dst, nullptr);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(dst);
    resultDismissed();
    announceStatus(dst, kDriveReady);
    bar_.popUp()->setEnabled(true);
    resultSheet_->showResult(QString(), QString(), appkit::guiMsg("No Errors"), QString());
    // Mounting what was inserted is the desktop's automounter's work.
}

// ---- Timers ----

appkit::RepeatingTimer* BurnFlow::armTimer(appkit::RepeatingTimer*& slot, const char* name, int ms,
                                           std::function<void()> tick) {
    if (slot) return slot;
    slot = new appkit::RepeatingTimer(ms, std::move(tick), this);
    slot->setObjectName(QString::fromLatin1(name));
    return slot;
}

bool BurnFlow::disarmTimer(appkit::RepeatingTimer*& slot) {
    if (!slot) return false;
    slot->invalidate();
    slot->setObjectName(QString());  // no longer found by its name while it waits to be deleted
    slot->deleteLater();
    slot = nullptr;
    return true;
}

void BurnFlow::startBurnTimer() {
    armTimer(burnTimer_, "burnTimer", kBurnTimerMs, [this] { progressTick(); });
}

void BurnFlow::stopBurnTimer() {
    disarmTimer(burnTimer_);
}

void BurnFlow::startCancelTimer() {
    armTimer(cancelTimer_, "cancelTimer", kCancelTimerMs, [this] { cancelTick(); });
}

void BurnFlow::stopCancelTimer() {
    disarmTimer(cancelTimer_);
}

void BurnFlow::startWaitForDriveTimer() {
    armTimer(waitForDriveTimer_, "waitForDriveTimer", kWaitForDriveTimerMs, [this] { waitForDriveTick(); });
}

void BurnFlow::stopWaitForDriveTimer() {
    disarmTimer(waitForDriveTimer_);
}

void BurnFlow::startWaitForThreadTimer() {
    if (waitForThreadTimer_) return;
    if (attempt_) attempt_->threadsFinished.store(false, std::memory_order_release);
    armTimer(waitForThreadTimer_, "waitForThreadTimer", kWaitForThreadTimerMs,
             [this] { waitForThreadTick(); });
}

void BurnFlow::stopWaitForThreadTimer() {
    if (disarmTimer(waitForThreadTimer_) && attempt_)
        attempt_->threadsFinished.store(false, std::memory_order_release);
}

void BurnFlow::waitForThreadTick() {
    if (!attempt_ || !attempt_->threadsFinished.load(std::memory_order_acquire)) return;
    stopWaitForThreadTimer();
    startBurn(nullptr);
}

// ---- Waiting for a blank disc ----

void BurnFlow::beginWaitForBlankDisc(const char* textKey) {
    waitSheet_->showWaitingFor(textKey);
    waitSheet_->present();
    startWaitForDriveTimer();
}

void BurnFlow::waitForDriveTick() {
    MMC_SenseData sense{};
    const tvx::Status s = bar_.rereadDiscInfo(&sense);
    if (!bar_.discInfo() && s != kNoErr && !driveStillComing(s, sense) && !driveHasNoDisc(s, sense)) {
        // The drive answered with an error, not "not ready" or "no disc": waiting on would never end.
        cancelBlankDiscWait();
        const appkit::SenseBytes bytes{sense.key, sense.code, sense.qualifier};
        appkit::ErrorManager::displayError(
            std::int16_t(s == kDC_ErrCheckCondition ? tvx::Status(kBW_ErrDiscInfoWait) : s), window(),
            &bytes);
        return;
    }
    if (!bar_.discInfo()) {
        waitSheet_->showWaitingFor("Waiting For Blank Disc");
        return;
    }
    if (bar_.discInfo()->discStatus != 0 && !GDT_IsOverwritable(*bar_.discInfo())) {
        GDT_Eject(bar_.ref(), nullptr);
        waitSheet_->showWaitingFor("Insert Blank Media");
        return;
    }
    stopWaitForDriveTimer();
    waitSheet_->dismiss();
    acceptedFreeBlocks_ = bar_.discInfo()->freeBlocks;
    setupSpeedForMedium(*bar_.discInfo());
    chooseSessionAtOnce();
    applySmartSwitch();
    if (!bar_.discInfo()->isDVD) {
        optionsSheet_->makeBurnDiscDefault();
        setBurnButtonKeys(QKeySequence(), QKeySequence(Qt::CTRL | Qt::Key_S));
    }
    if (resultCode_ == 0) {
        showOptionsSheet();
    } else {
        const appkit::SenseBytes s{sense_.key, sense_.code, sense_.qualifier};
        appkit::ErrorManager::displayError(resultCode_, window(), &s);
    }
}

void BurnFlow::cancelBlankDiscWait() {
    stopWaitForDriveTimer();
    waitSheet_->dismiss();
    const DC_DeviceRef dst = attempt_ ? attempt_->destination().ref : bar_.ref();
    end();
    announceStatus(dst, kDriveReady);
    bar_.popUp()->setEnabled(true);
    emit drivesChanged();
}

}  // namespace tvx::gui

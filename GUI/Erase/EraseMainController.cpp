/*
 * Carries one erase from reserving the drive to giving it back. startErase checks the medium and
 * sends a worker to reserve the drive and start the erase: a DVD+RW is blanked by a burn process
 * whose threads report through a shared status record, other discs by an erase command to the
 * drive. startDidEnd takes the worker's findings into the members and starts a timer, whose ticks
 * poll checkEnded for the outcome. A finished erase stays open until its sheet is dismissed. Each
 * ending sets ended_ and emits runEnded last, since the listener may then drop the run.
 */
#include "GUI/Erase/EraseMainController.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "GUI/Common/BurnProcessSeam.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Erase/EraseCompleteSheet.h"
#include "GUI/ReusableComponents/SheetPlacement.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

// READ DISC INFORMATION: byte 2 bit 4 is Erasable; bytes 9-11 the high bytes of the session count
// and of the first and last track of the last session (MMC, Disc Information Block).
constexpr std::size_t kDiscInfoStatusByte = 2;
constexpr std::uint8_t kDiscInfoErasableBit = 0x10;
constexpr std::size_t kDiscInfoSessionsMSB = 9;
constexpr std::size_t kDiscInfoFirstTrackMSB = 10;
constexpr std::size_t kDiscInfoLastTrackMSB = 11;
// DVD kind byte of the disc description for a DVD+RW.
constexpr std::uint8_t kDVDKindPlusRW = 5;

appkit::SenseBytes senseBytes(const MMC_SenseData& s) {
    return {s.key, s.code, s.qualifier};
}

// The list is updated before the post because observers such as the erase panel read the new
// status from it.
void setDriveStatus(DC_DeviceRef drive, DeviceStatus status) {
    if (g_updatedDeviceList) g_updatedDeviceList->updateStatus(drive, status);
    NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
}

// The progress window refuses to close while its run goes on.
class RunWindowGuard : public QObject {
  public:
    // The run is the guard's parent and deletes it, so run_ needs no null check.
    explicit RunWindowGuard(EraseMainController* run) : QObject(run), run_(run) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && run_->running()) {
            event->ignore();
            appkit::refuseBecauseBusy(run_);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    EraseMainController* run_;
};

}  // namespace

// What the worker's part of the start found.
struct EraseMainController::StartResult {
    bool reserved = false;
    std::int16_t reserveStatus = 0;
    bool dvdPlusRW = false;
    std::int16_t code = 0;
    MMC_SenseData sense{};
    // The burn process's reference, or 0 when none was made; startDidEnd moves it to BPRef.
    std::uint32_t burn = 0;
    bool trayLocked = false;
};

EraseMainController::EraseMainController(QObject* parent) {
    setParent(parent);
    // Holds a starting moment, not a duration; startEraseTimer sets it anew once the erase is
    // under way.
    eraseTotalTime = processClock().monotonicNow();
}

EraseMainController::~EraseMainController() {
    stopEraseTimer();
    unlockTray();
    // BPRef returns to 0 wherever the process is removed, so a nonzero value here is a blank write
    // whose end was never collected.
    if (BPRef != 0) {
        BurnProcessApi& api = burnProcessApi();
        if (runTimeSharedData->bReadThreadDone.load(std::memory_order_acquire) &&
            runTimeSharedData->bWriteThreadDone.load(std::memory_order_acquire)) {
            api.remove(BPRef);
        } else {
            // Threads still write the status record: stop them and leave the record to the process.
            runTimeSharedData->bForceQuit.store(true, std::memory_order_release);
            api.remove(BPRef);
            runTimeSharedData.release();
        }
    }
}

QMainWindow* EraseMainController::makeWindow() {
    auto* w = appkit::newPanelWindow();
    w->setObjectName(QStringLiteral("eraseProgressWindow"));
    w->setWindowTitle(appkit::guiMsg("Erase Progress Title"));
    auto* body = new QWidget(w);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    auto value = [&](const char* caption, const char* outlet) {
        auto* label = new QLabel(body);
        label->setObjectName(QString::fromUtf8(outlet));
        label->setTextFormat(Qt::PlainText);
        form->addRow(appkit::guiMsg(caption), label);
        return label;
    };
    recorderNameField = value("Erase Drive Label", "recorderNameField");
    typeOfEraseField = value("Erase Kind Label", "typeOfEraseField");
    timeElapsedField = value("Elapsed Label", "timeElapsedField");
    timeElapsedField->setText(QString::fromStdString(secondsToTimeString(0)));
    column->addLayout(form);
    eraseWaitField = new QLabel(appkit::guiMsg("Erase Waiting Drive"), body);
    eraseWaitField->setObjectName(QStringLiteral("eraseWaitField"));
    eraseWaitField->setTextFormat(Qt::PlainText);
    eraseWaitField->setWordWrap(true);
    column->addWidget(eraseWaitField);
    eraseProgressBar = new QProgressBar(body);
    eraseProgressBar->setObjectName(QStringLiteral("eraseProgressBar"));
    // A range of 0 to 1 keeps the bar still until startEraseTimer makes it indeterminate.
    eraseProgressBar->setRange(0, 1);
    eraseProgressBar->setTextVisible(false);
    eraseProgressBar->setMinimumWidth(320);
    column->addWidget(eraseProgressBar);
    stopWaitingButton = new QPushButton(appkit::guiMsg("Stop Waiting"), body);
    stopWaitingButton->setObjectName(QStringLiteral("stopWaitingButton"));
    stopWaitingButton->setVisible(false);
    column->addWidget(stopWaitingButton, 0, Qt::AlignRight);
    w->setCentralWidget(body);
    w->installEventFilter(new RunWindowGuard(this));
    connect(stopWaitingButton, &QPushButton::clicked, this, [this] { stopWaiting(); });

    eraseCompleteWindow = new EraseCompleteSheet(w);
    // OK, Escape and the close box end the run.
    connect(eraseCompleteWindow, &EraseCompleteSheet::dismissed, this, [this] { eraseCompleteOK(); });
    return w;
}

// The query's status is not looked at. The buffer is zeroed first, so a query that fills in
// nothing leaves the Erasable bit clear and counts as no erasable disc.
bool EraseMainController::erasableMediaInDrive() {
    buf.fill(0);
    GDT_GetMMCDiscInfo(deviceRef, buf.data(), std::uint16_t(buf.size()), nullptr);
    return (buf[kDiscInfoStatusByte] & kDiscInfoErasableBit) != 0;
}

void EraseMainController::placeAbove(QWidget* anchor) {
    QMainWindow* w = window();
    w->adjustSize();
    if (anchor) {
        const QRect a = anchor->frameGeometry();
        // Centres the window on the anchor with their tops level: an anchor at 100, 500 wide, puts
        // a window 340 wide at 100 + 160 / 2 = 180.
        w->move(a.left() + (a.width() - w->frameGeometry().width()) / 2, a.top());
        w->setProperty("tvxPlaced", true);
    }
}

void EraseMainController::startErase(DC_DeviceRef drive, bool quick, QWidget* anchor) {
    deviceRef = drive;
    if (!erasableMediaInDrive()) {
        appkit::Alert::beep();
        auto* alert = new appkit::Alert(anchor);
        alert->setMessageKey("Can't Erase");
        alert->setInformativeKey("Check Drive");
        alert->setButtonKeys({QStringLiteral("OK")});
        // The panel was just ordered out; the alert hangs on it shown again.
        if (anchor) anchor->show();
        alert->beginSheet(anchor);
        ended_ = true;
        // EraseController connects before calling startErase and drops the run with deleteLater,
        // so this object still exists when the emit returns.
        emit runEnded();
        return;
    }
    started_ = true;
    // Called for its effect: the window must be built before its labels can be filled.
    window();
    recorderNameField->setText(g_updatedDeviceList
                                   ? QString::fromStdString(g_updatedDeviceList->titleOfDrive(drive, true))
                                   : QString());
    typeOfEraseField->setText(appkit::guiMsg(quick ? "Quick Erase" : "Full Erase"));
    placeAbove(anchor);
    showWindow();

    const std::uint8_t blankType = quick ? kGDT_BlankQuick : kGDT_BlankFull;
    runTimeSharedData = std::make_unique<BP_RuntimeSharedData>();
    BP_RuntimeSharedData* status = runTimeSharedData.get();
    BurnProcessApi* api = &burnProcessApi();
    // Both lambdas share the result, so it lives until the later of them is gone.
    auto result = std::make_shared<StartResult>();
    worker_ = new appkit::Worker(this, busyCounter());
    // The worker's part does not capture `this`: it works on copies and reports through the result
    // and the status record, leaving members and widgets to startDidEnd.
    worker_->start(
        [drive, blankType, status, api, result] {
            StartResult& r = *result;
            r.reserveStatus = GDT_ReserveDrive(drive, 1);
            if (r.reserveStatus != 0) return;
            r.reserved = true;
            GDT_DiscInfo* info = nullptr;
            // If the disc cannot be described, dvdPlusRW stays false and the plain erase command
            // is tried.
            if (GDT_GetDiscInfo(drive, &info, nullptr) == 0 && info)
                r.dvdPlusRW = info->isDVD == 1 && info->dvdKind == kDVDKindPlusRW;
            std::free(info);
            if (r.dvdPlusRW) {
                r.burn = api->create(kBP_KindBlank, status);
                if (r.burn == 0) {
                    r.code = kErrNoMemory;
                    return;
                }
                BP_Settings settings;
                settings.dstDevice = drive;
                settings.threadCreatorCB = TC_ThreadCreateCB;
                r.code = api->setSettings(r.burn, settings);
                // The first failing step sets the code and the steps after it are skipped.
                if (r.code == 0) r.code = api->burn(r.burn);
                if (r.code != 0) r.sense = status->curSense;
                return;
            }
            // The tray stays locked while the drive erases: no other program ejects the disc
            // halfway. (A DVD+RW's blank write locks it itself.)
            MMC_SenseData locked{};
            // A failed lock does not stop the erase; it only records that there is nothing to
            // unlock later.
            r.trayLocked = GDT_Lock(drive, &locked) == 0;
            r.code = GDT_Erase(drive, blankType, 0, &r.sense);
        },
        [this, result] { startDidEnd(*result); });
}

void EraseMainController::startDidEnd(const StartResult& r) {
    resultCode = r.code;
    sense = r.sense;
    if (!r.reserved) {
        // The drive was never ours: say why and touch nothing of it.
        std::fprintf(stderr, "erase: the drive could not be reserved (%d)\n", int(r.reserveStatus));
        ended_ = true;
        appkit::ErrorManager::displayError(r.reserveStatus, nullptr, nullptr);
        window()->hide();
        emit runEnded();
        return;
    }
    // Taken over before the code is judged, because failStart and the destructor rely on these
    // members to undo what the worker did.
    reserved_ = true;
    trayLocked_ = r.trayLocked;
    erasingDVDRW = r.dvdPlusRW;
    BPRef = r.burn;
    if (resultCode != 0) {
        // With a thread still running, BPRef is kept and the destructor stops the process instead.
        if (BPRef != 0 && runTimeSharedData->bReadThreadDone.load(std::memory_order_acquire) &&
            runTimeSharedData->bWriteThreadDone.load(std::memory_order_acquire)) {
            burnProcessApi().remove(BPRef);
            BPRef = 0;
        }
        failStart(resultCode, sense);
        return;
    }
    startEraseTimer();
    // Any status but kDriveReady disables Start and Eject on the erase panel for this drive.
    setDriveStatus(deviceRef, kDriveErasing);
}

// Ends a run whose drive was reserved but whose erase did not start. The drive's status is left
// alone, as kDriveErasing is set only after a successful start.
void EraseMainController::failStart(std::int16_t code, const MMC_SenseData& s) {
    const appkit::SenseBytes bytes = senseBytes(s);
    appkit::ErrorManager::displayError(code, nullptr, &bytes);
    ended_ = true;
    window()->hide();
    unlockTray();
    GDT_Eject(deviceRef, nullptr);
    GDT_ReserveDrive(deviceRef, 0);
    reserved_ = false;
    emit runEnded();
}

void EraseMainController::unlockTray() {
    if (!trayLocked_) return;
    // Cleared first, so endRun, failStart and the destructor can each call this and the drive is
    // unlocked once.
    trayLocked_ = false;
    GDT_Unlock(deviceRef, nullptr);
}

void EraseMainController::startEraseTimer() {
    if (!eraseTimer)
        eraseTimer = new appkit::RepeatingTimer(
            kTickMs, [this] { eraseProgressFunction(); }, this);
    eraseTimer->setObjectName(QStringLiteral("eraseTimer"));
    eraseTotalTime = processClock().monotonicNow();
    if (eraseProgressBar) eraseProgressBar->setRange(0, 0);  // indeterminate: animated
}

// May run inside the timer's own callback, through checkEnded, so the timer is invalidated and
// deleted later rather than at once. Repeated calls are harmless: failRun stops it, then endRun
// does again.
void EraseMainController::stopEraseTimer() {
    if (eraseTimer) {
        eraseTimer->invalidate();
        eraseTimer->setObjectName(QString());
        eraseTimer->deleteLater();
        eraseTimer = nullptr;
    }
    if (eraseProgressBar) eraseProgressBar->setRange(0, 1);
}

// Returns true once an outcome has been handled, after which the caller must do nothing more in
// that tick; false keeps the polling going.
bool EraseMainController::checkEnded() {
    if (erasingDVDRW) {
        BP_RuntimeSharedData& st = *runTimeSharedData;
        if (!st.bReadThreadDone.load(std::memory_order_acquire) ||
            !st.bWriteThreadDone.load(std::memory_order_acquire))
            return false;
        if (BPRef != 0) burnProcessApi().remove(BPRef);
        BPRef = 0;
        // The user asked to stop, so whatever code the threads left is not shown as an error.
        if (giveUpWhenThreadsEnd_) {
            endRun();
            return true;
        }
        // Keeps the low 16 bits as a signed code: a low word of 0xFFFE becomes -2.
        const auto code = static_cast<std::int16_t>(st.errorCode.load() & 0xFFFF);
        if (code == 0)
            eraseCompleted();
        else
            failRun(code, st.curSense);
        return true;
    }
    // Filled with ones, not zeros, so bytes the drive leaves out cannot pass for an erased disc:
    // the high bytes would read 1, and 0x01 & 0x10 leaves the Erasable bit clear.
    buf.fill(1);
    bool erasing = false;
    MMC_SenseData answer{};
    if (const Status s = GDT_CheckErase(deviceRef, buf.data(), std::uint16_t(buf.size()), &erasing, &answer);
        s != kNoErr) {
        failRun(std::int16_t(s), answer);
        return true;
    }
    if (erasing) return false;
    if (buf[kDiscInfoSessionsMSB] == 0 && buf[kDiscInfoFirstTrackMSB] == 0 &&
        buf[kDiscInfoLastTrackMSB] == 0 && (buf[kDiscInfoStatusByte] & kDiscInfoErasableBit) != 0) {
        eraseCompleted();
        return true;
    }
    // The drive has stopped, yet its disc does not read as erased: nothing may come of waiting.
    eraseWaitField->setText(appkit::guiMsg("Erase Waiting Disc"));
    // Polling continues beside the offer, so a later check can still find the disc erased.
    offerStopWaiting();
    return false;
}

// The drive or its disc ended the run: the progress window goes with it, the alert stands alone.
void EraseMainController::failRun(std::int16_t code, const MMC_SenseData& s) {
    // Stopped before the alert, so no later tick reports the same end again.
    stopEraseTimer();
    // A drive gone has no word of its own to show.
    const appkit::SenseBytes bytes = senseBytes(s);
    appkit::ErrorManager::displayError(code, nullptr, s.key || s.code ? &bytes : nullptr);
    endRun();
}

void EraseMainController::offerStopWaiting() {
    // isHidden() tells whether the button itself was hidden, whatever the window's state, so
    // repeated calls act once.
    if (!stopWaitingButton->isHidden()) return;
    stopWaitingButton->setVisible(true);
    window()->adjustSize();
}

void EraseMainController::eraseProgressFunction() {
    if (!running() || !eraseTimer) return;
    // The drive is asked once in kTicksPerCheck ticks. Were that 4, a check would set the counter
    // to 1, three ticks would raise it to 4, and the fourth would check again.
    if (timeToNextQuery % kTicksPerCheck == 0) {
        timeToNextQuery = 1;
        if (checkEnded()) return;
    } else {
        ++timeToNextQuery;
    }
    const Nanos elapsed = processClock().monotonicNow() - eraseTotalTime;
    // Whole seconds, cut off and not rounded: 61.9 seconds counts as 61.
    eraseSeconds = double(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    eraseTime = QString::fromStdString(secondsToTimeString(eraseSeconds));
    timeElapsedField->setText(eraseTime);
    if (eraseSeconds >= kStopWaitingSeconds) offerStopWaiting();
}

// The run is not over yet: the drive stays reserved, and locked if it was, until eraseCompleteOK
// calls endRun.
void EraseMainController::eraseCompleted() {
    stopEraseTimer();
    eraseCompleteWindow->showMessage("Erase Completed");
    appkit::Alert::beep();
    openSheet(eraseCompleteWindow, window());
}

void EraseMainController::eraseCompleteOK() {
    if (eraseCompleteWindow) eraseCompleteWindow->dismiss();
    // A dismissal after the run has ended stops here, so the drive is not ejected and released
    // twice.
    if (!running()) return;
    endRun();
}

void EraseMainController::stopWaiting() {
    if (!running()) return;
    if (erasingDVDRW && BPRef != 0) {
        // The blank write's threads write the run's record: end them first, then the run.
        runTimeSharedData->bForceQuit.store(true, std::memory_order_release);
        giveUpWhenThreadsEnd_ = true;
        // A full count makes the next tick check the threads at once. The timer must keep running,
        // since checkEnded is what ends the run when both are done.
        timeToNextQuery = kTicksPerCheck;
        stopWaitingButton->setEnabled(false);
        return;
    }
    endRun();
}

// The order matters: the tray is unlocked so that it can open, the disc is ejected while the drive
// is still reserved, and only then is the drive released and reported ready.
void EraseMainController::endRun() {
    stopEraseTimer();
    ended_ = true;
    window()->hide();
    if (reserved_) {
        unlockTray();
        GDT_Eject(deviceRef, nullptr);
        GDT_ReserveDrive(deviceRef, 0);
        reserved_ = false;
    }
    setDriveStatus(deviceRef, kDriveReady);
    emit runEnded();
}

}  // namespace tvx::gui

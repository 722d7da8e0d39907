// Copies through a temporary image: one drive as source and destination (the disc is read, ejected,
// and the image written to the blank disc inserted next), and copies to disk first (the source is
// read, then the image written to the destination's blank disc). Every ending of a run deletes its
// image, and only an image the temporary-folder manager handed out is ever deleted.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>

#include "GUI/BaseLayout/BurnProgress.h"
#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/burn/threads/ThreadCreator.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

constexpr int kTempImageReadTimerMs = 300;

QKeySequence ctrl(Qt::Key k) {
    return QKeySequence(Qt::CTRL | k);
}

}  // namespace

bool CDCopyWinCtlr::singleDriveCopyFunction() {
    return startTempImageRead(srcDriveRef, true);
}

bool CDCopyWinCtlr::copyToHDFirstFunction() {
    return startTempImageRead(srcDriveRef, false);
}

bool CDCopyWinCtlr::startTempImageRead(DC_DeviceRef source, bool singleDrive) {
    if (!src_discInfo || layoutInUse()) return false;
    // The temporary image comes first: without room nothing is created and no drive changes.
    deleteTempImage();
    std::optional<std::string> path;
    if (tmpFolderMgr)
        path = tmpFolderMgr->getTempFilePathBySize(copyImageBytes(*src_discInfo),
                                                   temporaryImageExtension(*src_discInfo));
    if (!path) {
        refuseBurn("Not Enough Space", "Not Enough Space In Hard Drive");
        return false;
    }
    singleDriveTempPath = QFile::decodeName(QByteArray::fromStdString(*path));
    BurnDestination image;
    image.ref = kImageWriterRef;
    image.imagePath = *path;
    if (!acceptAttempt(image)) {
        deleteTempImage();
        return false;
    }
    const BurnAttemptPtr a = currentAttempt();
    BPRef = burnProcessApi().create(kBP_RouteDriveToImage | kBP_KindCopy, &a->status());
    if (BPRef == 0) {
        deleteTempImage();
        endAttempt();
        return false;
    }
    if (g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(source, kDriveBusy);
        if (!singleDrive) g_updatedDeviceList->updateStatus(dstDriveRef, kDriveBusy);
    }
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(false);
    announceStatus(0, kDriveBusy);
    validateBurningOptions();
    applyTempImageReadSettings(burnSetterCalls(), BPRef, copySettings(source, kImageWriterRef, *path),
                               singleDrive);
    const tvx::Status started = burnProcessApi().burn(BPRef);
    if (started != kNoErr) {
        // Nothing runs: no thread will mark itself done.
        a->status().errorCode.store(started, std::memory_order_release);
        burnProcessApi().remove(BPRef);
        BPRef = 0;
        failTempImageRead(singleDrive, started, MMC_SenseData{});
        return false;
    }
    (singleDrive ? startedSDCopyFirst : startedCopyToHDFirst) = true;
    if (singleDrive)
        startSingleDriveReadTimer();
    else
        startCopyToHDReadTimer();
    PStextField->clear();
    PSTitleField->setText(appkit::guiMsg("Copying Data To Disc"));
    PSprogressBar->setRange(0, 100);
    PSprogressBar->setValue(0);
    PSImageCancelButton->show();
    PSImageCancelButton->setEnabled(false);
    PSWindow->open();
    PSImageCancelButton->setEnabled(true);
    return true;
}

void CDCopyWinCtlr::startSingleDriveReadTimer() {
    if (singleDriveReadTimer) return;
    cancelSingleDriveRead = false;
    if (PSImageCancelButton) PSImageCancelButton->setEnabled(true);
    singleDriveReadTimer = new appkit::RepeatingTimer(
        kTempImageReadTimerMs, [this] { singleDriveProgressFunction(); }, this);
}

void CDCopyWinCtlr::stopSingleDriveReadTimer() {
    if (!singleDriveReadTimer) return;
    singleDriveReadTimer->invalidate();
    singleDriveReadTimer->deleteLater();
    singleDriveReadTimer = nullptr;
}

void CDCopyWinCtlr::startCopyToHDReadTimer() {
    if (copyToHDReadTimer) return;
    cancelCopyToHDRead = false;
    copyToHDReadTimer = new appkit::RepeatingTimer(
        kTempImageReadTimerMs, [this] { copyToHDFirstProgressFunction(); }, this);
}

void CDCopyWinCtlr::stopCopyToHDReadTimer() {
    if (!copyToHDReadTimer) return;
    copyToHDReadTimer->invalidate();
    copyToHDReadTimer->deleteLater();
    copyToHDReadTimer = nullptr;
}

void CDCopyWinCtlr::singleDriveProgressFunction() {
    tempImageTick(true);
}

void CDCopyWinCtlr::copyToHDFirstProgressFunction() {
    tempImageTick(false);
}

void CDCopyWinCtlr::PSImageCancel(QObject*) {
    cancelSingleDriveRead = cancelCopyToHDRead = true;
}

void CDCopyWinCtlr::tempImageTick(bool singleDrive) {
    const BurnAttemptPtr a = currentAttempt();
    if (!a) return;
    BP_RuntimeSharedData& st = a->status();
    const bool cancelled = singleDrive ? cancelSingleDriveRead : cancelCopyToHDRead;
    if (!cancelled && !st.ended()) {
        PSprogressBar->setValue(int(burnPercentage(st.sectorsWritten.load(), st.totalSectors.load())));
        return;
    }
    if (cancelled) {
        // The engine stops; its status record and the image stay until both threads are done.
        st.bForceQuit.store(true, std::memory_order_release);
        if (!st.bReadThreadDone.load(std::memory_order_acquire) ||
            !st.bWriteThreadDone.load(std::memory_order_acquire))
            return;
    }
    burnProcessApi().remove(BPRef);
    BPRef = 0;
    if (singleDrive)
        stopSingleDriveReadTimer();
    else
        stopCopyToHDReadTimer();
    if (PSWindow->isVisible()) PSWindow->done(1);
    endTempImageRead(singleDrive, cancelled);
}

void CDCopyWinCtlr::endTempImageRead(bool singleDrive, bool cancelled) {
    const BurnAttemptPtr a = currentAttempt();
    const std::int32_t code = a ? a->status().errorCode.load(std::memory_order_acquire) : 0;
    if (cancelled) {
        deleteTempImage();
        endAttempt();
        setDrivesIdle(singleDrive);
        endTwoPhaseRun();
        return;
    }
    if (code != 0) {
        failTempImageRead(singleDrive, code, a->status().curSense);
        return;
    }
    // Phase one read the disc: the image reader stands in for the source from now on.
    endAttempt();
    srcDriveRefBeforeHDCopy = srcDriveRef;
    srcDriveRef = kImageWriterRef;
    cdImageReaderPath = singleDriveTempPath;
    if (g_updatedDeviceList) sourceDriveButton->setCurrentIndex(g_updatedDeviceList->indexOfCDImageReader());
    if (singleDrive) {
        // The same drive waits for a blank disc; the attempt of phase two begins now.
        acceptAttempt();
        deviceStatusDidChange(nullptr);
        PSWaitTextField->setText(appkit::guiMsg("Insert Blank Disc"));
        PSWaitCancelButton->setEnabled(false);
        PSWaitWindow->open();
        PSWaitCancelButton->setEnabled(true);
        std::fprintf(stderr, "Should bring up sheet\n");
        startWaitForDriveTimer();
        return;
    }
    if (g_updatedDeviceList) g_updatedDeviceList->updateStatus(srcDriveRefBeforeHDCopy, kDriveReady);
    announceStatus(0, kDriveReady);
    acceptAttempt();
    deviceStatusDidChange(nullptr);
    if (discInfo) setupSpeedForMedium(*discInfo);
    // As for a copy straight across: the recommended speed to begin with.
    if (BSrecommendedSwitch) BSrecommendedSwitch->setChecked(true);
    BSupdateSpeed(nullptr);
    if (BSsaoSwitch) BSsaoSwitch->setChecked(true);
    useSAO = true;
    BSToggleSmartSwitch(this);
    const bool severalSessions = src_discInfo && src_discInfo->sessions >= 2;
    if (discInfo && !discInfo->isDVD) setBurnButtonKeys(QKeySequence(), ctrl(Qt::Key_S));
    if (severalSessions)
        setBurnButtonKeys(ctrl(Qt::Key_D), QKeySequence());
    else
        setBurnButtonKeys(QKeySequence(), ctrl(Qt::Key_D));
    showBurnOptionSheet();
}

void CDCopyWinCtlr::failTempImageRead(bool singleDrive, std::int32_t code, const MMC_SenseData& sense) {
    const appkit::SenseBytes s{sense.key, sense.code, sense.qualifier};
    appkit::ErrorManager::displayError(std::int16_t(code & 0xFFFF), window(), &s);
    deleteTempImage();
    endAttempt();
    setDrivesIdle(singleDrive);
    endTwoPhaseRun();
}

void CDCopyWinCtlr::setDrivesIdle(bool singleDrive) {
    if (g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(srcDriveRef, kDriveReady);
        if (!singleDrive) g_updatedDeviceList->updateStatus(dstDriveRef, kDriveReady);
    }
    announceStatus(0, kDriveReady);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(true);
}

void CDCopyWinCtlr::deleteTempImage() {
    if (!singleDriveTempPath.isEmpty() && tmpFolderMgr &&
        tmpFolderMgr->isOurTempFile(singleDriveTempPath.toStdString())) {
        QFile::remove(singleDriveTempPath);
        // A cue sheet's tracks and CD-Text lie beside it, under the same name.
        if (singleDriveTempPath.endsWith(QLatin1String(".cue"))) {
            const QString stem = singleDriveTempPath.chopped(4);
            for (const char* companion : {".bin", ".cdt"})
                if (tmpFolderMgr->isOurTempFile((stem + QLatin1String(companion)).toStdString()))
                    QFile::remove(stem + QLatin1String(companion));
        }
    }
    if (!singleDriveTempPath.isEmpty() && cdImageReaderPath == singleDriveTempPath) cdImageReaderPath.clear();
    singleDriveTempPath.clear();
}

void CDCopyWinCtlr::endTwoPhaseRun() {
    startedSDCopyFirst = startedCopyToHDFirst = false;
    srcDriveRefBeforeHDCopy = 0;
    deviceStatusDidChange(nullptr);
}

// Phase two ended (completed, cancelled, failed), or its options sheet was cancelled: the source
// chosen before the run comes back and the image goes.
void CDCopyWinCtlr::burnCompleted(int result) {
    if (startedSDCopyFirst || startedCopyToHDFirst) {
        startedSDCopyFirst = startedCopyToHDFirst = false;
        deleteTempImage();
        if (srcDriveRefBeforeHDCopy != 0) {
            srcDriveRef = srcDriveRefBeforeHDCopy;
            srcDriveRefBeforeHDCopy = 0;
            selectSourceRef(srcDriveRef);
            toggleSource(this);
        }
    }
    BaseLayoutWinCtlr::burnCompleted(result);
}

void CDCopyWinCtlr::BSCancelSheet(QObject* sender) {
    // A speed test in hand is not cancelled here: it ends on its own sheet.
    const bool run = startedSDCopyFirst || startedCopyToHDFirst;
    startedSDCopyFirst = startedCopyToHDFirst = false;
    if (run) deleteTempImage();
    const DC_DeviceRef restore = run ? srcDriveRefBeforeHDCopy : 0;
    srcDriveRefBeforeHDCopy = 0;
    BaseLayoutWinCtlr::BSCancelSheet(sender);
    if (restore != 0) {
        srcDriveRef = restore;
        selectSourceRef(restore);
        toggleSource(this);
    }
}

void CDCopyWinCtlr::PSWaitCancel(QObject* sender) {
    startedSDCopyFirst = startedCopyToHDFirst = false;
    srcDriveRefBeforeHDCopy = 0;
    BaseLayoutWinCtlr::PSWaitCancel(sender);
    deleteTempImage();
}

}  // namespace tvx::gui

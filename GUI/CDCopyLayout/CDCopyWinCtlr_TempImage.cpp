// Copies through a temporary image: one drive as source and destination (the disc is read, ejected,
// and the image written to the blank disc inserted next), and copies to disk first (the source is
// read, then the image written to the destination's blank disc). Every ending of a run deletes its
// image, and only an image the temporary-folder manager handed out is ever deleted.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>

#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/ProcessingSheet.h"
#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/DataModels/BurnProgress.h"
#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/ImageFileSet.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"

namespace tvx::gui {

namespace {

constexpr int kTempImageReadTimerMs = 300;

}  // namespace

bool CDCopyWinCtlr::startTempImageRead(DC_DeviceRef source, bool singleDrive) {
    if (!source_->discInfo() || layoutInUse()) return false;
    // The temporary image comes first: without room nothing is created and no drive changes.
    deleteTempImage();
    std::optional<std::string> path;
    if (tmpFolderMgr)
        path = tmpFolderMgr->getTempFilePathBySize(copyImageBytes(*source_->discInfo()),
                                                   temporaryImageExtension(*source_->discInfo()));
    if (!path) {
        refuseBurn("Not Enough Space", "Not Enough Space In Hard Drive");
        return false;
    }
    singleDriveTempPath_ = QFile::decodeName(QByteArray::fromStdString(*path));
    readDiscLine_ = source_->discLine();
    BurnDestination image;
    image.ref = kImageWriterRef;
    image.imagePath = *path;
    if (!flow().accept(image)) {
        deleteTempImage();
        return false;
    }
    const BurnAttemptPtr a = flow().attempt();
    readRef_ = burnProcessApi().create(kBP_RouteDriveToImage | kBP_KindCopy, &a->status());
    if (readRef_ == 0) {
        deleteTempImage();
        flow().end();
        return false;
    }
    if (g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(source, kDriveBusy);
        if (!singleDrive) g_updatedDeviceList->updateStatus(destinationRef(), kDriveBusy);
    }
    destinationPopUp()->setEnabled(false);
    flow().announceStatus(0, kDriveBusy);
    flow().readCachePreference();
    {
        // The read of the source into the temporary image: the copy's source, speed and protection,
        // the image writer as its destination; with one drive its disc comes out once read.
        BP_Settings read;
        read.srcDevice = source;
        addDestination(read, a->destination());
        addSpeed(read, flow().speed(), flow().cacheMultiplier());
        read.bBurnProof = flow().settings().bBurnProof;
        read.threadCreatorCB = TC_ThreadCreateCB;
        read.bEjectSrcAfterRead = singleDrive;
        flow().giveSettings(readRef_, read);
    }
    const tvx::Status started = burnProcessApi().burn(readRef_);
    if (started != kNoErr) {
        // Nothing runs: no thread will mark itself done.
        a->status().errorCode.store(started, std::memory_order_release);
        burnProcessApi().remove(readRef_);
        readRef_ = 0;
        failTempImageRead(singleDrive, started, MMC_SenseData{});
        return false;
    }
    (singleDrive ? startedSDCopyFirst_ : startedCopyToHDFirst_) = true;
    cancelSingleDriveRead_ = cancelCopyToHDRead_ = false;
    if (singleDrive)
        flow().armTimer(singleDriveReadTimer_, "singleDriveReadTimer", kTempImageReadTimerMs,
                        [this] { tempImageTick(true); });
    else
        flow().armTimer(copyToHDReadTimer_, "copyToHDReadTimer", kTempImageReadTimerMs,
                        [this] { tempImageTick(false); });
    flow().processingSheet()->beginSteps("Copying Data To Disc", 100);
    flow().processingSheet()->present();
    return true;
}

void CDCopyWinCtlr::cancelFileCheck() {
    // The read stops at the next tick; the sheet goes once both engine threads are done.
    cancelSingleDriveRead_ = cancelCopyToHDRead_ = true;
}

void CDCopyWinCtlr::tempImageTick(bool singleDrive) {
    const BurnAttemptPtr a = flow().attempt();
    if (!a) return;
    BP_RuntimeSharedData& st = a->status();
    const bool cancelled = singleDrive ? cancelSingleDriveRead_ : cancelCopyToHDRead_;
    if (!cancelled && !st.ended()) {
        flow().processingSheet()->showStep(
            int(burnPercentage(st.sectorsWritten.load(), st.totalSectors.load())));
        return;
    }
    if (cancelled) {
        // The engine stops; its status record and the image stay until both threads are done.
        st.bForceQuit.store(true, std::memory_order_release);
        if (!st.bReadThreadDone.load(std::memory_order_acquire) ||
            !st.bWriteThreadDone.load(std::memory_order_acquire))
            return;
    }
    // The blocks the read wrote as silence are told with the copy's result.
    phaseOneTails_ = cancelled ? std::vector<BP_UnreadTail>() : BP_GetUnreadTails(readRef_);
    burnProcessApi().remove(readRef_);
    readRef_ = 0;
    BurnFlow::disarmTimer(singleDrive ? singleDriveReadTimer_ : copyToHDReadTimer_);
    flow().processingSheet()->finish();
    endTempImageRead(singleDrive, cancelled);
}

void CDCopyWinCtlr::endTempImageRead(bool singleDrive, bool cancelled) {
    const BurnAttemptPtr a = flow().attempt();
    const std::int32_t code = a ? a->status().errorCode.load(std::memory_order_acquire) : 0;
    if (cancelled) {
        deleteTempImage();
        flow().end();
        setDrivesIdle(singleDrive);
        endTwoPhaseRun();
        return;
    }
    if (code != 0) {
        failTempImageRead(singleDrive, code, a->status().curSense);
        return;
    }
    // Phase one read the disc: the image reader stands in for the source from now on.
    flow().end();
    srcDriveRefBeforeHDCopy_ = source_->ref();
    source_->setImagePath(singleDriveTempPath_);
    source_->select(kImageWriterRef);
    if (singleDrive) {
        // The same drive waits for a blank disc; the attempt of phase two begins now.
        flow().accept();
        deviceStatusDidChange(nullptr);
        flow().beginWaitForBlankDisc("Insert Blank Disc");
        return;
    }
    if (g_updatedDeviceList) g_updatedDeviceList->updateStatus(srcDriveRefBeforeHDCopy_, kDriveReady);
    flow().announceStatus(0, kDriveReady);
    flow().accept();
    deviceStatusDidChange(nullptr);
    // As for a copy straight across: the recommended speed to begin with.
    if (discInfo()) flow().offerSpeedsForMedium(*discInfo());
    flow().optionsSheet()->setOn(BurnOptionsSheet::Switch::SAO, true);
    flow().settings().bSAO = true;
    flow().applySmartSwitch();
    const bool severalSessions = source_->discInfo() && source_->discInfo()->sessions >= 2;
    if (severalSessions)
        flow().setBurnButtonKeys(ctrlKey('D'), QKeySequence());
    else
        flow().setBurnButtonKeys(QKeySequence(), ctrlKey('D'));
    flow().showOptionsSheet();
}

void CDCopyWinCtlr::failTempImageRead(bool singleDrive, std::int32_t code, const MMC_SenseData& sense) {
    const appkit::SenseBytes s{sense.key, sense.code, sense.qualifier};
    appkit::ErrorManager::displayError(std::int16_t(code & 0xFFFF), window(), &s);
    deleteTempImage();
    flow().end();
    setDrivesIdle(singleDrive);
    endTwoPhaseRun();
}

void CDCopyWinCtlr::setDrivesIdle(bool singleDrive) {
    if (g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(source_->ref(), kDriveReady);
        if (!singleDrive) g_updatedDeviceList->updateStatus(destinationRef(), kDriveReady);
    }
    flow().announceStatus(0, kDriveReady);
    destinationPopUp()->setEnabled(true);
}

void CDCopyWinCtlr::deleteTempImage() {
    if (!singleDriveTempPath_.isEmpty() && tmpFolderMgr &&
        tmpFolderMgr->isOurTempFile(singleDriveTempPath_.toStdString())) {
        // A cue sheet's tracks and CD-Text lie beside it, under the same name.
        for (const std::string& f : imageFileSet(singleDriveTempPath_.toStdString()))
            if (tmpFolderMgr->isOurTempFile(f)) QFile::remove(QString::fromStdString(f));
    }
    if (!singleDriveTempPath_.isEmpty() && source_->imagePath() == singleDriveTempPath_)
        source_->setImagePath(QString());
    singleDriveTempPath_.clear();
}

void CDCopyWinCtlr::endTwoPhaseRun() {
    startedSDCopyFirst_ = startedCopyToHDFirst_ = false;
    srcDriveRefBeforeHDCopy_ = 0;
    deviceStatusDidChange(nullptr);
}

// Phase two ended (completed, cancelled, failed), or its options sheet was cancelled: the source
// chosen before the run comes back and the image goes.
void CDCopyWinCtlr::burnCompleted(int result) {
    if (startedSDCopyFirst_ || startedCopyToHDFirst_) {
        startedSDCopyFirst_ = startedCopyToHDFirst_ = false;
        deleteTempImage();
        if (srcDriveRefBeforeHDCopy_ != 0) {
            source_->select(srcDriveRefBeforeHDCopy_);
            srcDriveRefBeforeHDCopy_ = 0;
            toggleSource();
        }
    }
    LayoutWindow::burnCompleted(result);
}

void CDCopyWinCtlr::cancelOptions() {
    // A speed test in hand is not cancelled here: it ends on its own sheet.
    const bool run = startedSDCopyFirst_ || startedCopyToHDFirst_;
    startedSDCopyFirst_ = startedCopyToHDFirst_ = false;
    if (run) deleteTempImage();
    const DC_DeviceRef restore = run ? srcDriveRefBeforeHDCopy_ : 0;
    srcDriveRefBeforeHDCopy_ = 0;
    setSourceReady();
    LayoutWindow::cancelOptions();
    if (restore != 0) {
        source_->select(restore);
        toggleSource();
    }
}

void CDCopyWinCtlr::cancelBlankDiscWait() {
    startedSDCopyFirst_ = startedCopyToHDFirst_ = false;
    srcDriveRefBeforeHDCopy_ = 0;
    deleteTempImage();
    LayoutWindow::cancelBlankDiscWait();
}

}  // namespace tvx::gui

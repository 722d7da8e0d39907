#include "GUI/CDCopyLayout/CopyBurnFlow.h"

#include <QComboBox>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <cctype>
#include <cstdio>

#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/ProcessingSheet.h"
#include "GUI/CDCopyLayout/SourceSpeedQuestionSheet.h"
#include "GUI/CDCopyLayout/SourceSpeedTestSheet.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/Common/UnreadTailText.h"
#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"

namespace tvx::gui {

namespace {

constexpr int kTempImageReadTimerMs = 300;
constexpr int kSpeedTestTimerMs = 1000;

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

std::string fileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

CopyBurnFlow::CopyBurnFlow(LayoutHost& host, DestinationBar& bar, appkit::BusyCounter& busy, QObject* parent)
    : BurnFlow(host, layoutTraits(LayoutKind::CDCopy), bar, busy, parent),
      job_(burnProcessApi(), tmpFolderMgr) {}

CopyBurnFlow::~CopyBurnFlow() = default;

void CopyBurnFlow::setSourceSide(CopySourceSide& side) {
    side_ = &side;
    sourceBar_ = &side.sourceBar();
    // The copy's own temporary image of the disc it read stays named as that disc (its size as the
    // drive gave it), never by the cache file it passes through.
    sourceBar_->setImageNamer([this](const QString& path) -> std::optional<DestinationBar::ShownName> {
        const DC_DeviceRef read = job_.sourceBeforeImage();
        if (read == 0 || fileName(path) != job_.imagePath()) return std::nullopt;
        DeviceListManager* drives = g_updatedDeviceList;
        return DestinationBar::ShownName{
            readDiscLine_, drives ? QString::fromStdString(drives->titleOfDrive(read, true)) : QString()};
    });
}

void CopyBurnFlow::makeSheets(QMainWindow* w) {
    BurnFlow::makeSheets(w);
    speedTestSheet_ = new SourceSpeedTestSheet(w);
    connect(speedTestSheet_, &SourceSpeedTestSheet::cancelRequested, this, [this] { cancelSpeedTest(); });
    speedQuestionSheet_ = new SourceSpeedQuestionSheet(w);
    connect(speedQuestionSheet_, &SourceSpeedQuestionSheet::updateChosen, this,
            [this] { takeRecommendedSpeed(); });
    connect(speedQuestionSheet_, &SourceSpeedQuestionSheet::keepChosen, this, [this] { keepChosenSpeed(); });
    connect(speedQuestionSheet_, &SourceSpeedQuestionSheet::cancelled, this,
            [this] { giveUpAfterSpeedTest(); });
}

void CopyBurnFlow::windowGoing() {
    // A test still reading stops at its next block; its hand-backs are dropped with the window.
    cancelSpeedTest();
    // The drives this copy held are free again (the destination is announced as the attempt goes).
    if (inUse() && g_updatedDeviceList && sourceBar_) {
        if (isDrive(sourceBar_->ref())) g_updatedDeviceList->updateStatus(sourceBar_->ref(), kDriveReady);
        if (isDrive(destinationBar().ref()))
            g_updatedDeviceList->updateStatus(destinationBar().ref(), kDriveReady);
    }
    // A read to a temporary image still running stops and is waited for; its image goes.
    job_.end();
    disarmTimer(speedTestTimer_);
    disarmTimer(readTimer_);
    BurnFlow::windowGoing();
}

bool CopyBurnFlow::copying() const {
    return job_.running() || speedTest_ != nullptr;
}

// ---- The press and the start ----

bool CopyBurnFlow::refuseSource() {
    const DC_DeviceRef src = source().ref();
    if (isDrive(src) && g_updatedDeviceList && g_updatedDeviceList->statusOfDevice(src) != kDriveReady) {
        host().refuseBurn("Drive Busy", "Source Device In Use");
        return true;
    }
    if (src == kImageWriterRef && source().imagePath().isEmpty()) {
        host().refuseBurn("Choose Source Image", "Select Image");
        return true;
    }
    return src == kImageWriterRef && side_->refuseUnreadableImage(source().imagePath());
}

DC_DeviceRef CopyBurnFlow::cdWriter() const {
    const DC_DeviceRef dst = attempt() ? attempt()->destination().ref : destinationBar().ref();
    if (!isDrive(dst) || (destinationBar().discInfo() && destinationBar().discInfo()->isDVD)) return 0;
    return dst;
}

CopyWriteMode CopyBurnFlow::writeMode() const {
    const DC_DeviceRef writer = cdWriter();
    const bool writeContinue =
        writer != 0 && g_updatedDeviceList && g_updatedDeviceList->isSONYWriteContinueDrive(writer);
    return copyWriteMode(writer, writeContinue, sourceBar_ ? source().discInfo() : nullptr);
}

void CopyBurnFlow::fitOptionRules(BurnOptionRules& rules) {
    if (cdWriter() != 0) fitCopyOptionRules(rules, writeMode());
}

QString CopyBurnFlow::optionsNotice() {
    QStringList lines;
    if (const CopyWriteMode mode = writeMode(); mode.whyKey) {
        QStringList losses;
        for (const char* key : mode.lossKeys) losses << appkit::guiMsg(key);
        lines << appkit::formatString(appkit::guiMsg(mode.whyKey), {losses.join(QStringLiteral(", "))});
    }
    lines << planNotes_;
    return lines.join(QStringLiteral("\n"));
}

QString CopyBurnFlow::optionsRefusal() {
    return planRefusal_;
}

void CopyBurnFlow::learnPlanNotes() {
    planNotes_.clear();
    planRefusal_.clear();
    const BurnAttemptPtr a = attempt();
    if (!a) return;
    readCachePreference();
    const DC_DeviceRef src = isDrive(source().ref()) ? source().ref() : kImageWriterRef;
    const CopyPlanWords plan = copyPlanWords(copyProcessKind(src, a->destination().isImageWriter()),
                                             copySettings(settings(), src, fileName(source().imagePath()),
                                                          a->destination(), speed(), cacheMultiplier()));
    // The engine's words as sentences of the sheet.
    const auto sentence = [](const std::string& words) {
        QString line = QString::fromStdString(words);
        line[0] = line[0].toUpper();
        if (!line.endsWith('.')) line += '.';
        return line;
    };
    for (const std::string& note : plan.notes)
        if (!note.empty()) planNotes_ << sentence(note);
    if (plan.refusal == tvx::kNoErr) return;
    // Said as the burn would say it: the plan's own sentence, or the text of its error.
    QString why, unused;
    if (plan.refusalText.empty())
        appkit::ErrorManager::errorStrings(std::int16_t(plan.refusal), nullptr, &why, &unused);
    else
        why = sentence(plan.refusalText);
    planRefusal_ = appkit::formatString(appkit::guiMsg("Copy Will Be Refused"), {why});
}

void CopyBurnFlow::refuseWithDecision(const CopyDecision& d) {
    if (d.errorCode != 0) {
        appkit::Alert::beep();
        appkit::ErrorManager::displayError(d.errorCode, window(), nullptr);
        return;
    }
    host().refuseBurn(d.titleKey, d.messageKey);
    if (d.ejectDestination) destinationBar().eject();
}

bool CopyBurnFlow::pressContent(QObject*) {
    // What an earlier run's read could not take was told with its result, or is gone with it.
    phaseOneTails_.clear();
    const DC_DeviceRef dst = destinationBar().ref();
    const QString imagePath = destinationBar().imagePath();
    CopyFacts f;
    f.sourceIsDrive = isDrive(source().ref());
    f.destinationIsImageWriter = dst == kImageWriterRef;
    f.sameDrive = f.sourceIsDrive && source().ref() == dst;
    f.sameImageFile = !f.sourceIsDrive && f.destinationIsImageWriter &&
                      sameFile(fileName(source().imagePath()), fileName(imagePath));
    f.copyToDiskFirst = side_->copyToDiskFirst();
    f.source = source().discInfo();
    f.destination = destinationBar().discInfo();
    if (f.destinationIsImageWriter) {
        f.imageVolumeFreeBytes = TempFolderMgr::freeBytesAtPath(fileName(imagePath));
        f.destinationImage = discImageKindOfPath(fileName(imagePath).c_str());
    }
    const CopyDecision d = decideCopy(f);
    switch (d.road) {
        case CopyRoad::Refused:
            refuseWithDecision(d);
            return false;
        case CopyRoad::Nothing:
            return false;
        case CopyRoad::SingleDrive:
            return startTempImageRead(true);
        case CopyRoad::ImageNow:
            startImageCopy();
            return true;
        case CopyRoad::CopyToDiskFirst:
            return startTempImageRead(false);
        case CopyRoad::OptionsSheet:
            openCopyOptions();
            return true;
    }
    return false;
}

// To the image writer at once, once its path is confirmed. What the image file cannot keep of the
// source (its catalog number, ISRCs, track flags) is said first, and the copy waits for Continue.
void CopyBurnFlow::startImageCopy() {
    QPointer<CopyBurnFlow> self(this);
    destinationBar().confirmImage([self](bool ok) {
        if (!self || !ok || !self->accept()) return;
        self->learnPlanNotes();
        if (!self->planRefusal_.isEmpty()) {
            // Refused before anything is written, saying why: there is nothing to continue.
            appkit::Alert::beep();
            auto* refused = new appkit::Alert(self->window());
            refused->setObjectName(QStringLiteral("imageCopyRefusedSheet"));
            refused->setIcon(QMessageBox::Critical);
            refused->setTexts(self->planRefusal_, self->planNotes_.join(QStringLiteral("\n")));
            refused->setButtonKeys({QStringLiteral("OK")});
            refused->beginSheet(self->window(), [self](int) {
                if (self) self->giveUp();
            });
            return;
        }
        if (self->planNotes_.isEmpty()) {
            self->beginImageCopy();
            return;
        }
        auto* alert = new appkit::Alert(self->window());
        alert->setObjectName(QStringLiteral("imageCopyNotesSheet"));
        alert->setMessageKey("Image Copy Leaves Out");
        alert->setTexts(alert->text(), self->planNotes_.join(QStringLiteral("\n")));
        alert->setButtonKeys({QStringLiteral("Continue"), QStringLiteral("Cancel")});
        alert->beginSheet(self->window(), [self](int answer) {
            if (!self) return;
            // Cancel, Escape and the close box end the attempt before anything is written.
            if (answer == 0)
                self->beginImageCopy();
            else
                self->giveUp();
        });
    });
}

void CopyBurnFlow::beginImageCopy() {
    if (isDrive(source().ref())) announceStatus(source().ref(), kDriveBusy);
    startBurn(nullptr);
}

// Drive to drive, or an image to a drive: the options sheet first.
void CopyBurnFlow::openCopyOptions() {
    // The sheet's speeds, switches and plan are asked of both drives without taking either: the
    // drives are the copy's once Burn is pressed in the sheet.
    const DC_QuestionsOnly questions;
    offerSpeedsForMedium(*destinationBar().discInfo());
    if (!accept()) return;
    const DC_DeviceRef src = source().ref();
    if (g_updatedDeviceList && isDrive(src)) g_updatedDeviceList->updateStatus(src, kDriveBusy);
    announceStatus(destinationBar().ref(), kDriveBusy);
    destinationBar().popUp()->setEnabled(false);
    applySmartSwitch();
    const int kind =
        g_updatedDeviceList && isDrive(src) ? int(g_updatedDeviceList->DDI_getDiscTypeEnum(src)) : 0;
    const CopyBurnKeys keys =
        copyBurnKeys(!isDrive(src), kind, source().discInfo() ? int(source().discInfo()->sessions) : 0);
    setBurnButtonKeys(ctrlKey(char(std::toupper(keys.disc))), ctrlKey(char(std::toupper(keys.session))));
    learnPlanNotes();
    showOptionsSheet();
}

void CopyBurnFlow::startBurn(QObject* sender) {
    const BurnAttemptPtr a = attempt();
    if (!a) return;
    const bool toImage = a->destination().isImageWriter();
    takeCloseDiscMethod(sender);
    readCachePreference();
    // A press of the options sheet's burn button tests a slow source first; the test's timer starts
    // the burn again without a sender.
    if (sender && sender != this && isDrive(source().ref()) && !toImage && boolDefault(TVXTestSrcSpeedKey) &&
        !speedTestGate())
        return;
    if (!readyToBurn_) return;
    const DC_DeviceRef src = isDrive(source().ref()) ? source().ref() : kImageWriterRef;
    const std::uint32_t ref = burnProcessApi().create(copyProcessKind(src, toImage), &a->status());
    if (ref == 0) {
        std::fprintf(stderr, "BP_Create error: no burn process for this copy\n");
        // An options sheet stays for another try; a copy without one ends here.
        if (!optionsSheet()->isVisible()) {
            setSourceReady();
            giveUp();
        }
        return;
    }
    setBurnProcessRef(ref);
    giveSettings(ref, copySettings(settings(), src, fileName(source().imagePath()), a->destination(), speed(),
                                   cacheMultiplier()));
    startProgress();
    startBurnProcess();
}

void CopyBurnFlow::setSourceReady() {
    if (g_updatedDeviceList && isDrive(source().ref()))
        g_updatedDeviceList->updateStatus(source().ref(), kDriveReady);
}

void CopyBurnFlow::resultDismissed() {
    setSourceReady();
}

QStringList CopyBurnFlow::runWarnings(std::uint32_t ref) {
    std::vector<BP_UnreadTail> tails;
    tails.swap(phaseOneTails_);
    if (ref != 0)
        for (const BP_UnreadTail& t : BP_GetUnreadTails(ref)) tails.push_back(t);
    QStringList lines;
    for (const BP_UnreadTail& t : tails) lines << unreadTailText(t.track, t.blocks);
    return lines;
}

// ---- The source-drive speed test ----
// Before a drive-to-drive copy whose largest piece does not fit in the cache, the first tracks of
// the source are read for a while on a worker, and a write speed the read rate keeps fed is
// offered (or taken without asking).

bool CopyBurnFlow::speedTestGate() {
    readyToBurn_ = false;
    const GDT_DiscInfo* disc = source().discInfo();
    if (disc && !speedTestNeeded(copyCacheBlocks(cacheMultiplier(), speed()),
                                 criticalLength(*disc, settings().bSAO))) {
        readyToBurn_ = true;
        return true;
    }
    optionsSheet()->dismiss();
    armTimer(speedTestTimer_, "SDSTimer", kSpeedTestTimerMs, [this] { speedTestTick(); });
    startSpeedTest();
    return false;
}

void CopyBurnFlow::startSpeedTest() {
    source().rereadDiscInfo();
    const GDT_DiscInfo* disc = source().discInfo();
    std::shared_ptr<SourceSpeedTest> test = disc ? planSourceSpeedTest(source().ref(), *disc) : nullptr;
    if (!test) {
        markSpeedTestReady();
        return;
    }
    speedTestSheet_->begin();
    speedTest_ = test;
    speedTestSheet_->present();
    // The worker touches no widget: it reads, times on the process clock and hands its progress
    // back (dropped with the flow); one hand-back waits at a time.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    QPointer<CopyBurnFlow> self(this);
    auto progressed = [this, test, pending, self] {
        if (pending->exchange(true)) return;
        appkit::handBack(this, [self, test, pending] {
            pending->store(false);
            const double x = test->blocksPerX.load();
            if (self)
                self->speedTestSheet_->showProgress(int(test->percent.load()),
                                                    x > 0 ? QString::number(x, 'f', 6) : QString());
        });
    };
    auto* worker = new appkit::Worker(this, busyCounter());
    worker->start([test, progressed] { runSourceSpeedTest(*test, progressed); },
                  [this, test, worker] {
                      worker->deleteLater();
                      speedTestEnded(test);
                  });
}

void CopyBurnFlow::speedTestEnded(const std::shared_ptr<SourceSpeedTest>& test) {
    if (speedTest_ == test) speedTest_.reset();
    speedTestSheet_->finish();
    const GDT_DiscInfo* disc = source().discInfo();
    if (!disc) {
        markSpeedTestReady();
        return;
    }
    const SourceSpeedAnswer answer =
        answerSourceSpeedTest(*test, *disc, settings().bSAO, cacheMultiplier(), speed(),
                              intDefault(TVXTestSrcPromptKey), [this](int s) { return isSupportedSpeed(s); });
    switch (answer.outcome) {
        case SpeedTestOutcome::StartAtChosenSpeed:
            break;
        case SpeedTestOutcome::LowerWithoutAsking: {
            // A USB writer keeps its speed: its own link is the slower one.
            DeviceListManager* list = g_updatedDeviceList;
            const bool usb =
                list && list->driveInterface(list->getIndexOfDeviceByRef(destinationBar().ref())) == "USB";
            if (!usb && answer.recommendedSpeed != 0) setRecommendedSpeed(answer.recommendedSpeed);
            break;
        }
        case SpeedTestOutcome::Ask:
            newSpeed_ = answer.recommendedSpeed;
            if (newSpeed_ <= 0) break;
            speedQuestionSheet_->ask(newSpeed_, int(speed()));
            speedQuestionSheet_->present();
            speedQuestionSheet_->raise();
            return;
    }
    markSpeedTestReady();
}

void CopyBurnFlow::markSpeedTestReady() {
    readyToBurn_ = doneCheckingSpeed_ = true;
}

void CopyBurnFlow::cancelSpeedTest() {
    if (speedTest_) speedTest_->cancelled.store(true, std::memory_order_release);
}

void CopyBurnFlow::takeRecommendedSpeed() {
    setSpeed(std::uint32_t(newSpeed_));  // the copy's speed; the slider stays
    speedQuestionSheet_->dismiss();
    markSpeedTestReady();
}

void CopyBurnFlow::keepChosenSpeed() {
    speedQuestionSheet_->dismiss();
    markSpeedTestReady();
}

// Escape or the close box on the question: the copy is given up as the options sheet's Cancel gives
// it up, the drives ready again.
void CopyBurnFlow::giveUpAfterSpeedTest() {
    speedQuestionSheet_->dismiss();
    disarmTimer(speedTestTimer_);
    readyToBurn_ = true;
    doneCheckingSpeed_ = false;
    cancelOptions();
}

void CopyBurnFlow::speedTestTick() {
    if (!readyToBurn_ || !doneCheckingSpeed_) return;
    disarmTimer(speedTestTimer_);
    startBurn(nullptr);
}

// ---- Copies through a temporary image ----
// One drive as source and destination (the disc is read, ejected, and the image written to the
// blank disc inserted next), and copies to disk first (the source is read, then the image written
// to the destination's blank disc). Every ending of a run deletes its image, and only an image the
// temporary-folder manager handed out is ever deleted.

bool CopyBurnFlow::startTempImageRead(bool singleDrive) {
    const GDT_DiscInfo* disc = source().discInfo();
    if (!disc || inUse()) return false;
    const DC_DeviceRef src = source().ref();
    if (!job_.begin(src, *disc, singleDrive)) {
        host().refuseBurn("Not Enough Space", "Not Enough Space In Hard Drive");
        return false;
    }
    readDiscLine_ = source().discLine();
    BurnDestination image;
    image.ref = kImageWriterRef;
    image.imagePath = job_.imagePath();
    if (!accept(image)) {
        endJob();
        return false;
    }
    if (g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(src, kDriveBusy);
        if (!singleDrive) g_updatedDeviceList->updateStatus(destinationBar().ref(), kDriveBusy);
    }
    readCachePreference();
    switch (job_.startRead(attempt(), speed(), cacheMultiplier(), settings().bBurnProof)) {
        case CopyJob::ReadStart::Started:
            break;
        case CopyJob::ReadStart::NotCreated:
            // The drives were never announced busy: the attempt simply goes.
            if (g_updatedDeviceList) {
                g_updatedDeviceList->updateStatus(src, kDriveReady);
                if (!singleDrive) g_updatedDeviceList->updateStatus(destinationBar().ref(), kDriveReady);
            }
            endJob();
            end();
            return false;
        case CopyJob::ReadStart::Failed:
            destinationBar().popUp()->setEnabled(false);
            failTempImageRead(attempt()->status().errorCode.load(std::memory_order_acquire), MMC_SenseData{});
            return false;
    }
    destinationBar().popUp()->setEnabled(false);
    announceStatus(0, kDriveBusy);
    armTimer(readTimer_, singleDrive ? "singleDriveReadTimer" : "copyToHDReadTimer", kTempImageReadTimerMs,
             [this] { tempImageTick(); });
    processingSheet()->beginSteps("Copying Data To Disc", 100);
    processingSheet()->present();
    return true;
}

void CopyBurnFlow::cancelFileCheck() {
    // The read stops at the next tick; the sheet goes once both engine threads are done.
    job_.cancelRead();
}

void CopyBurnFlow::tempImageTick() {
    if (!attempt()) return;
    const CopyJob::ReadState r = job_.tickRead();
    if (!r.ended) {
        processingSheet()->showStep(r.percent);
        return;
    }
    disarmTimer(readTimer_);
    processingSheet()->finish();
    endTempImageRead(r);
}

void CopyBurnFlow::endTempImageRead(const CopyJob::ReadState& r) {
    if (r.cancelled) {
        const bool singleDrive = job_.singleDrive();
        endJob();
        end();
        setDrivesIdle(singleDrive);
        endTwoPhaseRun();
        return;
    }
    if (r.code != 0) {
        failTempImageRead(r.code, r.sense);
        return;
    }
    // The blocks the read wrote as silence are told with the copy's result.
    phaseOneTails_ = job_.takeReadTails();
    // Phase one read the disc: the image reader stands in for the source from now on.
    end();
    source().setImagePath(QString::fromStdString(job_.imagePath()));
    source().select(kImageWriterRef);
    if (job_.singleDrive()) {
        // The same drive waits for a blank disc; the attempt of phase two begins now.
        accept();
        emit drivesChanged();
        beginWaitForBlankDisc("Insert Blank Disc");
        return;
    }
    if (g_updatedDeviceList) g_updatedDeviceList->updateStatus(job_.sourceBeforeImage(), kDriveReady);
    announceStatus(0, kDriveReady);
    accept();
    emit drivesChanged();
    // As for a copy straight across: the recommended speed to begin with, written session at once.
    if (destinationBar().discInfo()) offerSpeedsForMedium(*destinationBar().discInfo());
    chooseSessionAtOnce();
    applySmartSwitch();
    const bool severalSessions = source().discInfo() && source().discInfo()->sessions >= 2;
    if (severalSessions)
        setBurnButtonKeys(ctrlKey('D'), QKeySequence());
    else
        setBurnButtonKeys(QKeySequence(), ctrlKey('D'));
    learnPlanNotes();
    showOptionsSheet();
}

void CopyBurnFlow::failTempImageRead(std::int32_t code, const MMC_SenseData& sense) {
    const appkit::SenseBytes s{sense.key, sense.code, sense.qualifier};
    appkit::ErrorManager::displayError(std::int16_t(code & 0xFFFF), window(), &s);
    const bool singleDrive = job_.singleDrive();
    endJob();
    end();
    setDrivesIdle(singleDrive);
    endTwoPhaseRun();
}

void CopyBurnFlow::setDrivesIdle(bool singleDrive) {
    if (g_updatedDeviceList) {
        g_updatedDeviceList->updateStatus(source().ref(), kDriveReady);
        if (!singleDrive) g_updatedDeviceList->updateStatus(destinationBar().ref(), kDriveReady);
    }
    announceStatus(0, kDriveReady);
    destinationBar().popUp()->setEnabled(true);
}

void CopyBurnFlow::endJob() {
    const QString image = QString::fromStdString(job_.imagePath());
    job_.end();
    if (!image.isEmpty() && source().imagePath() == image) source().setImagePath(QString());
}

void CopyBurnFlow::endTwoPhaseRun() {
    endJob();
    emit drivesChanged();
}

// Phase two ended (completed, cancelled, failed): the source chosen before the run comes back and
// the image goes.
void CopyBurnFlow::burnEnded(int result) {
    if (job_.running()) {
        const DC_DeviceRef restore = job_.sourceBeforeImage();
        endJob();
        if (restore != 0) side_->restoreSource(restore);
    }
    BurnFlow::burnEnded(result);
}

void CopyBurnFlow::cancelOptions() {
    // A speed test in hand is not cancelled here: it ends on its own sheet.
    const DC_DeviceRef restore = job_.running() ? job_.sourceBeforeImage() : 0;
    endJob();
    setSourceReady();
    BurnFlow::cancelOptions();
    if (restore != 0) side_->restoreSource(restore);
}

void CopyBurnFlow::cancelBlankDiscWait() {
    endJob();
    BurnFlow::cancelBlankDiscWait();
}

}  // namespace tvx::gui

// The disc copy window: its layout keys, the copy decision and the start of a copy's burn.
#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>

#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/CDCopyLayout/SourceSpeedQuestionSheet.h"
#include "GUI/CDCopyLayout/SourceSpeedTestSheet.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/Common/UnreadTailText.h"
#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/RepeatingTimer.h"

namespace tvx::gui {

namespace {

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

}  // namespace

CDCopyWinCtlr::CDCopyWinCtlr()
    : LayoutWindow(layoutTraits(LayoutKind::CDCopy)),
      source_(new DestinationBar(*this, DestinationBar::Side::Source, this)) {
    // The copy's own temporary image of the disc it read stays named as that disc (its size as the
    // drive gave it), never by the cache file it passes through.
    source_->setImageNamer([this](const QString& path) -> std::optional<DestinationBar::ShownName> {
        if (srcDriveRefBeforeHDCopy_ == 0 || path != singleDriveTempPath_) return std::nullopt;
        DeviceListManager* drives = g_updatedDeviceList;
        return DestinationBar::ShownName{readDiscLine_, drives ? QString::fromStdString(drives->titleOfDrive(
                                                                     srcDriveRefBeforeHDCopy_, true))
                                                               : QString()};
    });
}

CDCopyWinCtlr::~CDCopyWinCtlr() {
    // A test still reading stops at its next block; its hand-backs are dropped with the window.
    if (speedTest_) SDSCancel();
    // A read to a temporary image still running stops and is waited for; its image goes.
    if (readRef_ != 0) {
        flow().stopEngineRunForGood(readRef_);
        deleteTempImage();
    }
    // The drives this copy held are free again (the destination is announced as the attempt goes).
    if (layoutInUse() && g_updatedDeviceList) {
        if (isDrive(source_->ref())) g_updatedDeviceList->updateStatus(source_->ref(), kDriveReady);
        if (isDrive(destinationRef())) g_updatedDeviceList->updateStatus(destinationRef(), kDriveReady);
    }
    detachTrackModel();
    for (appkit::RepeatingTimer** t : {&SDSTimer_, &singleDriveReadTimer_, &copyToHDReadTimer_}) {
        if (*t) {
            (*t)->invalidate();
            delete *t;
            *t = nullptr;
        }
    }
}

void CDCopyWinCtlr::setImageReaderPath(const QString& path) {
    if (!path.isEmpty()) source_->setImagePath(path);
}

bool CDCopyWinCtlr::busy() const {
    return LayoutWindow::busy() || startedSDCopyFirst_ || startedCopyToHDFirst_ || speedTest_ != nullptr;
}

QWidget* CDCopyWinCtlr::makeLayoutArea(QWidget* parent) {
    QWidget* area = makeSourceArea(parent);
    speedTestSheet_ = new SourceSpeedTestSheet(parent->window());
    connect(speedTestSheet_, &SourceSpeedTestSheet::cancelRequested, this, [this] { SDSCancel(); });
    speedQuestionSheet_ = new SourceSpeedQuestionSheet(parent->window());
    connect(speedQuestionSheet_, &SourceSpeedQuestionSheet::updateChosen, this, [this] { SDSUpdateSpeed(); });
    connect(speedQuestionSheet_, &SourceSpeedQuestionSheet::keepChosen, this, [this] { SDSKeepSpeed(); });
    connect(speedQuestionSheet_, &SourceSpeedQuestionSheet::cancelled, this, [this] { SDSGiveUp(); });
    return area;
}

void CDCopyWinCtlr::setUpLayout() {
    if (!source_->imagePath().isEmpty() && g_updatedDeviceList) source_->select(kImageWriterRef);
    srcToHDFirstButton_->setEnabled(false);
    destinationChosen(this);
    toggleSource();
}

// ---- Layout keys ----

void CDCopyWinCtlr::loadLayout(const LayoutFileIO& record) {
    DeviceListManager* list = g_updatedDeviceList;
    if (list) {
        const auto vendor = record.SrcVendor(), model = record.SrcModel(), version = record.SrcVersion();
        const int index =
            list->indexOfDriveByMatch(vendor ? vendor->c_str() : nullptr, model ? model->c_str() : nullptr,
                                      version ? version->c_str() : nullptr, true);
        if (index >= 0 && index < source_->popUp()->count()) source_->popUp()->setCurrentIndex(index);
    }
    source_->setImagePath(QString::fromStdString(record.SrcCDImagePath().value_or(std::string())));
    restoreDestination(record);
    toggleSource();
}

void CDCopyWinCtlr::saveLayout(LayoutFileIO& record) {
    DeviceListManager* list = g_updatedDeviceList;
    if (!isDrive(source_->ref()) || !list) {
        record.SetSrcDevice(nullptr, nullptr, nullptr, source_->imagePath().toUtf8().constData());
    } else {
        const int i = list->getIndexOfDeviceByRef(source_->ref());
        record.SetSrcDevice(list->vendorOfDriveByIndex(i).c_str(), list->modelOfDriveByIndex(i).c_str(),
                            list->versionOfDriveByIndex(i).c_str(), "");
    }
    saveDestination(record);
}

// ---- The copy decision and the start ----

bool CDCopyWinCtlr::refuseSource() {
    if (isDrive(source_->ref()) && g_updatedDeviceList &&
        g_updatedDeviceList->statusOfDevice(source_->ref()) != kDriveReady) {
        refuseBurn("Drive Busy", "Source Device In Use");
        return true;
    }
    if (source_->ref() == kImageWriterRef && source_->imagePath().isEmpty()) {
        refuseBurn("Choose Source Image", "Select Image");
        return true;
    }
    return source_->ref() == kImageWriterRef && refuseUnreadableImage(source_->imagePath(), true);
}

bool CDCopyWinCtlr::acceptImageDestination(const QString& path) {
    if (isDrive(source_->ref()) || !sameImageFile(path, source_->imagePath())) return true;
    refuseBurn("Same Source And Destination", "Choose Another Image Path");
    return false;
}

// The copy's destination drive when it writes a CD; 0 for the image writer or a DVD.
DC_DeviceRef CDCopyWinCtlr::cdWriter() const {
    const BurnAttemptPtr& a = flow().attempt();
    const DC_DeviceRef dst = a ? a->destination().ref : destinationRef();
    if (!isDrive(dst) || (discInfo() && discInfo()->isDVD)) return 0;
    return dst;
}

bool CDCopyWinCtlr::copiedSessionAtOnce(DC_DeviceRef writer) const {
    const bool writeContinue = g_updatedDeviceList && g_updatedDeviceList->isSONYWriteContinueDrive(writer);
    return !writeContinue && writesSessionAtOnce(writer);
}

void CDCopyWinCtlr::fitOptionRules(BurnOptionRules& rules) {
    const DC_DeviceRef writer = cdWriter();
    if (writer == 0) return;
    // The switch cannot change the engine's choice: it shows it, out of reach.
    rules.switches.sao.enabled = false;
    rules.switches.sao.on = rules.flags.useSAO = copiedSessionAtOnce(writer);
}

QString CDCopyWinCtlr::optionsNotice() {
    const DC_DeviceRef writer = cdWriter();
    if (writer == 0 || copiedSessionAtOnce(writer)) return {};
    QStringList losses{appkit::guiMsg("Copy Loses Track Ends")};
    if (source_->discInfo() && source_->discInfo()->audioTracks > 1)
        losses << appkit::guiMsg("Copy Loses Gaps");
    if (source_->discInfo() && source_->discInfo()->audioTracks > 0)
        losses << appkit::guiMsg("Copy Loses CD-Text");
    if (source_->discInfo() && source_->discInfo()->sessions > 1)
        losses << appkit::guiMsg("Copy Loses Session Place");
    // Why the copy goes track at once: the drive takes copies so, or it did not say what it can.
    const char* why = g_updatedDeviceList && g_updatedDeviceList->isSONYWriteContinueDrive(writer)
                          ? "Copy Written Track At Once Write Continue"
                      : sessionAtOnceAnswer(writer) == SessionAtOnceAnswer::Unknown
                          ? "Copy Written Track At Once No Answer"
                          : "Copy Written Track At Once";
    return appkit::formatString(appkit::guiMsg(why), {losses.join(QStringLiteral(", "))});
}

void CDCopyWinCtlr::refuseWithDecision(const CopyDecision& d) {
    if (d.errorCode != 0) {
        appkit::Alert::beep();
        appkit::ErrorManager::displayError(d.errorCode, window(), nullptr);
        return;
    }
    refuseBurn(d.titleKey, d.messageKey);
    if (d.ejectDestination) eject();
}

bool CDCopyWinCtlr::pressBurn(QObject*) {
    phaseOneTails_.clear();
    const DC_DeviceRef dst = destinationRef();
    CopyFacts f;
    f.sourceIsDrive = isDrive(source_->ref());
    f.destinationIsImageWriter = dst == kImageWriterRef;
    f.sameDrive = f.sourceIsDrive && source_->ref() == dst;
    f.sameImageFile = !f.sourceIsDrive && f.destinationIsImageWriter &&
                      sameImageFile(source_->imagePath(), imageWriterPath());
    f.copyToDiskFirst = srcToHDFirstButton_->isChecked();
    f.source = source_->discInfo();
    f.destination = discInfo();
    if (f.destinationIsImageWriter) {
        f.imageVolumeFreeBytes = TempFolderMgr::freeBytesAtPath(imageWriterPath().toStdString());
        f.destinationImage = discImageKindOfPath(QFile::encodeName(imageWriterPath()).constData());
    }
    const CopyDecision d = decideCopy(f);
    switch (d.road) {
        case CopyRoad::Refused:
            refuseWithDecision(d);
            return false;
        case CopyRoad::Nothing:
            return false;
        case CopyRoad::SingleDrive:
            return startTempImageRead(source_->ref(), true);
        case CopyRoad::ImageNow:
            startImageCopy();
            return true;
        case CopyRoad::CopyToDiskFirst:
            return startTempImageRead(source_->ref(), false);
        case CopyRoad::OptionsSheet:
            openCopyOptions();
            return true;
    }
    return false;
}

// To the image writer at once, once its path is confirmed.
void CDCopyWinCtlr::startImageCopy() {
    QPointer<CDCopyWinCtlr> self(this);
    destination().confirmImage([self](bool ok) {
        if (!self || !ok || !self->flow().accept()) return;
        if (isDrive(self->source_->ref())) self->flow().announceStatus(self->source_->ref(), kDriveBusy);
        self->startDiscBurn(nullptr);
    });
}

// Drive to drive, or an image to a drive: the options sheet first.
void CDCopyWinCtlr::openCopyOptions() {
    flow().offerSpeedsForMedium(*discInfo());
    if (!flow().accept()) return;
    if (g_updatedDeviceList && isDrive(source_->ref()))
        g_updatedDeviceList->updateStatus(source_->ref(), kDriveBusy);
    flow().announceStatus(destinationRef(), kDriveBusy);
    destinationPopUp()->setEnabled(false);
    flow().applySmartSwitch();
    const int kind = g_updatedDeviceList && isDrive(source_->ref())
                         ? int(g_updatedDeviceList->DDI_getDiscTypeEnum(source_->ref()))
                         : 0;
    const CopyBurnKeys keys = copyBurnKeys(!isDrive(source_->ref()), kind,
                                           source_->discInfo() ? int(source_->discInfo()->sessions) : 0);
    flow().setBurnButtonKeys(ctrlKey(char(std::toupper(keys.disc))),
                             ctrlKey(char(std::toupper(keys.session))));
    flow().showOptionsSheet();
}

BP_Settings CDCopyWinCtlr::copySettings(DC_DeviceRef source, const BurnDestination& destination) const {
    // A copy takes the options sheet's switches, the destination's and the speed's shares; its
    // disc's format is the source's, whatever the window's.
    const BP_Settings& w = flow().settings();
    BP_Settings s;
    s.srcDevice = source;
    if (source == kImageWriterRef) s.srcImagePath = QFile::encodeName(source_->imagePath()).toStdString();
    s.bSimulate = w.bSimulate;
    s.bCloseDisc = w.bCloseDisc;
    s.bSAO = w.bSAO;
    s.bBurnProof = w.bBurnProof;
    addDestination(s, destination);
    addSpeed(s, flow().speed(), flow().cacheMultiplier());
    s.threadCreatorCB = TC_ThreadCreateCB;
    return s;
}

void CDCopyWinCtlr::startDiscBurn(QObject* sender) {
    const BurnAttemptPtr a = flow().attempt();
    if (!a) return;
    const bool toImage = a->destination().isImageWriter();
    flow().takeCloseDiscMethod(sender);
    flow().readCachePreference();
    // A press of the options sheet's burn button tests a slow source first; the test's timer starts
    // the burn again without a sender.
    if (sender && sender != &flow() && isDrive(source_->ref()) && !toImage &&
        boolDefault(TVXTestSrcSpeedKey) && !speedTestGate())
        return;
    if (!readyToBurn_) return;
    const DC_DeviceRef source = isDrive(source_->ref()) ? source_->ref() : kImageWriterRef;
    const std::uint32_t road = toImage                        ? kBP_RouteDriveToImage
                               : source == kDC_ImageDeviceRef ? kBP_RouteImageToDrive
                                                              : kBP_RouteDriveToDrive;
    const std::uint32_t ref = burnProcessApi().create(road | kBP_KindCopy, &a->status());
    if (ref == 0) {
        std::fprintf(stderr, "BP_Create error: no burn process for this copy\n");
        // An options sheet stays for another try; a copy without one ends here.
        if (!flow().optionsSheet()->isVisible()) {
            setSourceReady();
            flow().giveUp();
        }
        return;
    }
    flow().setBurnProcessRef(ref);
    flow().giveSettings(ref, copySettings(source, a->destination()));
    flow().startProgress();
    flow().startBurnProcess();
}

void CDCopyWinCtlr::setSourceReady() {
    if (g_updatedDeviceList && isDrive(source_->ref()))
        g_updatedDeviceList->updateStatus(source_->ref(), kDriveReady);
}

void CDCopyWinCtlr::resultDismissed() {
    setSourceReady();
}

QStringList CDCopyWinCtlr::runWarnings(std::uint32_t ref) {
    std::vector<BP_UnreadTail> tails;
    tails.swap(phaseOneTails_);
    if (ref != 0)
        for (const BP_UnreadTail& t : BP_GetUnreadTails(ref)) tails.push_back(t);
    QStringList lines;
    for (const BP_UnreadTail& t : tails) lines << unreadTailText(t.track, t.blocks);
    return lines;
}

}  // namespace tvx::gui

// The burn button's press and the attempt it begins: the shared refusals, the acceptance (the
// destination and the settings the burn is planned with), the layout in use while the attempt
// lives, and every way the attempt ends before or after its burn.
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <cstdio>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/BurnProgressSheet.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/DataArea/DataLayoutModel.h"
#include "GUI/DataArea/DataOptionsDrawer.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "platform/appkit/Alert.h"
#include "platform/notify/NotificationCenter.h"

namespace tvx::gui {

namespace {

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

}  // namespace

QKeySequence ctrlKey(char letter) {
    return letter ? QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + (letter - 'A'))) : QKeySequence();
}

void BaseLayoutWinCtlr::refuseBurn(const char* titleKey, const char* messageKey) {
    appkit::Alert::beep();
    auto* alert = new appkit::Alert(window());
    alert->setMessageKey(titleKey);
    alert->setInformativeKey(messageKey);
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window());
}

namespace {

const char* mp3FailureKey(audio::Mp3EncodeFailure why) {
    switch (why) {
        case audio::Mp3EncodeFailure::CannotOpen:
            return "MP3 Failure Cannot Open";
        case audio::Mp3EncodeFailure::NotAudio:
            return "MP3 Failure Not Audio";
        case audio::Mp3EncodeFailure::CannotRead:
            return "MP3 Failure Cannot Read";
        case audio::Mp3EncodeFailure::CannotWrite:
            return "MP3 Failure Cannot Write";
        case audio::Mp3EncodeFailure::EncoderFailed:
            return "MP3 Failure Encoder";
        case audio::Mp3EncodeFailure::None:
            break;
    }
    return "MP3 Failure Unknown";
}

}  // namespace

void BaseLayoutWinCtlr::refuseMp3Encoding(const audio::Mp3EncodeResult& r) {
    appkit::Alert::beep();
    auto* alert = new appkit::Alert(window());
    alert->setMessageKey("MP3 Encoding Failed");
    alert->setTexts(alert->text(), appkit::formatString(appkit::guiMsg("MP3 Encoding Failed File"),
                                                        {QString::fromStdString(r.failedName),
                                                         appkit::guiMsg(mp3FailureKey(r.failure))}));
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window());
}

void BaseLayoutWinCtlr::announceStatus(DC_DeviceRef ref, std::uint16_t status) {
    if (g_updatedDeviceList && isDrive(ref)) g_updatedDeviceList->updateStatus(ref, status);
    NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
}

bool BaseLayoutWinCtlr::BSburnDisc(QObject* sender) {
    // One attempt per window: a second press while one lives changes nothing; nor does a press while
    // the window's encoding sheet is up.
    if (layoutInUse() || mp3Encoder_->running()) return false;
    // A burn reads every source the layout names: those of a layout just opened are all seen first.
    if (DataLayoutModel* model = dataModel()) model->finishSourceCheck();
    if (traits_.trackList) ALStopAudioPlaying();
    if (data_) data_->closeDrawer();
    // The small frame holds the progress sheet and keeps the window's top-left corner. A sheet never
    // shown yet has no frame of its own: its size hint stands for it.
    smallFrame_ = progressSheet_->sizeHint().expandedTo(progressSheet_->size()) + QSize(20, 30);
    const auto refused = [this, sender] {
        // The MP3 layout's second pass (after its encoding) comes back to rest.
        if (!sender) layoutBackAtRest();
        return false;
    };
    if (g_updatedDeviceList && g_updatedDeviceList->statusOfDevice(bar_->ref()) != kDriveReady &&
        isDrive(bar_->ref())) {
        refuseBurn("Drive Busy", "Device In Use");
        return refused();
    }
    if (refuseSource()) return refused();
    bar_->rereadDiscInfo();
    if (isDrive(bar_->ref()) && !bar_->discInfo()) {
        refuseBurn("Media Not Found", "Insert Media");
        return refused();
    }
    const bool began = pressBurn(sender);
    // A press may begin an encoding, an attempt or nothing: Burn shows which.
    updateControlStates();
    return began;
}

bool BaseLayoutWinCtlr::acceptAttempt(std::optional<BurnDestination> destination) {
    if (layoutInUse()) return false;
    BurnDestination dst;
    dst.ref = bar_->ref();
    if (dst.isImageWriter()) dst.imagePath = bar_->imagePath().toStdString();
    if (destination) dst = std::move(*destination);
    // The value the burn is planned with: the destination's share, the format and its switches (the
    // data area's where the window holds one).
    BP_Settings s;
    addDestination(s, dst);
    const std::uint32_t format = data_ ? data_->format() : settings_.dataDiscFormat.code();
    s.dataDiscFormat = format != 0 ? DataFormat(format) : DataFormat();
    s.bXA = data_ ? data_->xa() : settings_.bXA;
    s.bAppleExt = data_ ? data_->appleExt() : settings_.bAppleExt;
    s.bSAO = settings_.bSAO;
    if (traits_.formatForced) {
        // Such a disc has its one format, without the CD-ROM XA mark, whatever the document says.
        s.dataDiscFormat = DataFormat(traits_.startFormat);
        s.bXA = false;
    }
    acceptedFreeBlocks_.reset();
    if (bar_->discInfo()) acceptedFreeBlocks_ = bar_->discInfo()->freeBlocks;
    burnAttempt_ = std::make_shared<BurnAttempt>(std::move(dst), traits_.typeCode, std::move(s));
    missingFiles_.clear();
    setLayoutInUse(true);
    return true;
}

bool BaseLayoutWinCtlr::beginDriveAttempt(FileCheckKind kind) {
    if (!acceptAttempt()) return false;
    announceStatus(bar_->ref(), kDriveBusy);
    bar_->popUp()->setEnabled(false);
    startFileCheck(kind);
    return true;
}

bool BaseLayoutWinCtlr::beginDataAttempt(QObject* sender) {
    if (!bar_->discInfo() && bar_->ref() == kImageWriterRef) {
        beginImageAttempt(FileCheckKind::Tree);
        return true;
    }
    if (!bar_->discInfo()) return false;
    if (bar_->discInfo()->discStatus == 1 && !GDT_IsOverwritable(*bar_->discInfo())) {
        refuseBurn("Media Is Closed", "Insert Writable Media");
        bar_->eject();
        return false;
    }
    offerSpeedsForMedium(*bar_->discInfo());
    // A CD may also be burned as a session; the disc's key burns and closes it.
    if (!bar_->discInfo()->isDVD)
        setBurnButtonKeys(ctrlKey(traits_.burnDiscKey), ctrlKey(traits_.burnSessionKey));
    return beginDriveAttempt(FileCheckKind::Tree);
}

void BaseLayoutWinCtlr::beginImageAttempt(FileCheckKind kind) {
    if (layoutInUse()) return;
    // A path nobody confirmed in this window never reaches the engine while something is there.
    QPointer<BaseLayoutWinCtlr> self(this);
    bar_->confirmImage([self, kind](bool ok) {
        if (!self || !ok || !self->acceptAttempt()) return;
        self->startFileCheck(kind);
        self->startWaitForThreadTimer();
    });
}

void BaseLayoutWinCtlr::setLayoutInUse(bool on) {
    // Burn and Change Image are not kept here: they follow the window's state.
    if (on) {
        popUpWasEnabled_ = bar_->popUp()->isEnabled();
        bar_->popUp()->setEnabled(false);
    } else {
        bar_->popUp()->setEnabled(popUpWasEnabled_);
    }
    // The content parts' controls, the data area's drawer and the audio area's table, buttons,
    // CD-Text sheet, preview and pauses follow too.
    for (ContentPart* part : contentParts()) part->setInUse(on);
    layoutInUseChanged(on);
    updateControlStates();
}

void BaseLayoutWinCtlr::endAttempt() {
    if (!burnAttempt_) return;
    burnAttempt_->end();
    const bool image = burnAttempt_->destination().isImageWriter();
    burnAttempt_.reset();
    if (image) stopWaitForThreadTimer();
    missingFiles_.clear();
    setLayoutInUse(false);
}

// Every way an attempt ends before the burn: the destination ready again and announced, the
// pop-up enabled, the missing list empty, an MP3 layout back at rest.
void BaseLayoutWinCtlr::giveUpAttempt() {
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : bar_->ref();
    endAttempt();
    announceStatus(dst, kDriveReady);
    bar_->popUp()->setEnabled(true);
    layoutBackAtRest();
}

void BaseLayoutWinCtlr::validateBurningOptions() {
    cacheMultiplier_ = std::uint32_t(intDefault(TVXCacheSizeKey));
}

void BaseLayoutWinCtlr::takeCloseDiscMethod(QObject* sender) {
    // Burn Disc closes the disc; Burn Session leaves it open. A start without a button keeps it.
    if (!sender || sender == this || !burnAttempt_ || burnAttempt_->destination().isImageWriter()) return;
    settings_.bCloseDisc = sender->property("tag").toInt() == int(BurnOptionsSheet::Burn::Disc);
}

BP_Settings BaseLayoutWinCtlr::burnSettingsFor(const BurnAttempt& a, bool data, bool audio) const {
    // What the attempt was accepted with, what the options sheet chose since, then the shares of the
    // destination, the speed and the content parts.
    BP_Settings s = a.settings();
    s.bSAO = settings_.bSAO;
    s.bSimulate = settings_.bSimulate;
    s.bCloseDisc = settings_.bCloseDisc;
    s.bBurnProof = settings_.bBurnProof;
    addDestination(s, a.destination());
    addSpeed(s, burnSpeed(), cacheMultiplier_);
    s.threadCreatorCB = TC_ThreadCreateCB;
    if (data && data_) {
        s.dataTree = DLgetDataTreeRef();
        s.isoIdentifiers = data_->isoIdentifiers();
    }
    if (audio && audio_) {
        s.audioList = ALgetAudioListRef();
        s.discCDText = audio_->discCDText();
        s.bEncodeCDText = settings_.bEncodeCDText;
    }
    return s;
}

void BaseLayoutWinCtlr::giveBurnSettings(std::uint32_t ref, const BP_Settings& settings) {
    BP_Settings given = settings;
    // The user's own image, should the run fail or be cancelled, leaves what it wrote beside its
    // name until the result sheet says whether to keep it.
    if (burnAttempt_ && ref == BPRef_) {
        const BurnDestination& d = burnAttempt_->destination();
        given.bKeepPartialImage =
            d.isImageWriter() && !d.imagePath.empty() && d.imagePath == bar_->imagePath().toStdString();
    }
    // A value the engine refuses leaves the record without settings: its start then fails and says so.
    if (const tvx::Status s = burnProcessApi().setSettings(ref, given); s != kNoErr)
        std::fprintf(stderr, "BP_SetSettings error....: %d\n", int(s));
}

std::uint32_t BaseLayoutWinCtlr::createBurnProcess(std::uint32_t kind) {
    if (!burnAttempt_) return 0;
    const bool image = burnAttempt_->destination().isImageWriter();
    BPRef_ = burnProcessApi().create(kind | (image ? kBP_RouteToImage : kBP_RouteToDrive),
                                     &burnAttempt_->status());
    if (BPRef_ == 0) {
        std::fprintf(stderr, "BP_Create error....: no burn process for this window's burn\n");
        // A drive's options sheet stays open for another try; an image attempt ends here.
        if (image) giveUpAttempt();
    }
    return BPRef_;
}

}  // namespace tvx::gui

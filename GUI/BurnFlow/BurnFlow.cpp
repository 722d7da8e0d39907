// The burn button's press and the attempt it begins: the shared refusals, the acceptance (the
// destination and the settings the burn is planned with), the layout in use while the attempt
// lives, and every way the attempt ends before or after its burn.
#include "GUI/BurnFlow/BurnFlow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <cstdio>

#include "GUI/BurnFlow/BurnOptionsSheet.h"
#include "GUI/BurnFlow/BurnProgressSheet.h"
#include "GUI/Common/BurnProcessSeam.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/burn/ThreadCreator.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/RepeatingTimer.h"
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

BurnProcessApi& BurnFlow::burnProcessApi() {
    return gui::burnProcessApi();
}

BurnFlow::BurnFlow(LayoutHost& host, const LayoutTraits& traits, DestinationBar& bar,
                   appkit::BusyCounter& busy, QObject* parent)
    : QObject(parent), host_(host), bar_(bar), busy_(busy) {
    // The window's choices start from its traits: no speed chosen, buffer-underrun protection off
    // until the option rules say otherwise.
    settings_.dataDiscFormat = DataFormat(traits.startFormat);
    settings_.bXA = traits.startXA;
    settings_.bSAO = traits.startSAO;
    settings_.bBurnProof = false;
    settings_.writeSpeed = WriteSpeed(0);
    cacheMultiplier_ = static_cast<std::uint32_t>(intDefault(TVXCacheSizeKey));
    burnTime_ = QStringLiteral("0:00");
}

BurnFlow::~BurnFlow() = default;

void BurnFlow::setParts(std::vector<ContentPart*> parts) {
    parts_ = std::move(parts);
}

LayoutContent BurnFlow::content() const {
    LayoutContent c;
    for (const ContentPart* part : parts_) part->addContent(c);
    c.lock = &host_.contentLock();
    return c;
}

std::uint32_t BurnFlow::burnKind() const {
    // Tracks make the disc theirs: beside a data tree it is a mixed-mode or CD Extra disc.
    std::uint32_t kind = kBP_KindData;
    for (const ContentPart* part : parts_)
        if (part->burnKind() != kBP_KindData) kind = part->burnKind();
    return kind;
}

bool BurnFlow::running() const {
    return attempt_ && attempt_->state() != BurnAttemptState::Result;
}

bool BurnFlow::showsOptions() const {
    return attempt_ && attempt_->state() == BurnAttemptState::Options;
}

void BurnFlow::windowGoing() {
    // Gone while its burn runs (the application taken down): the burn stops first.
    const bool stopped = attempt_ && burnRuns_;
    if (stopped) stopEngineRunForGood(burnRef_);
    // Closed while a finished burn's result was up, or with its burn stopped: its drive is free again.
    if (attempt_ && (stopped || attempt_->state() == BurnAttemptState::Result)) {
        const DC_DeviceRef dst = attempt_->destination().ref;
        attempt_->end();
        attempt_.reset();
        announceStatus(dst, kDriveReady);
    }
    for (appkit::RepeatingTimer** t :
         {&burnTimer_, &cancelTimer_, &waitForDriveTimer_, &waitForThreadTimer_}) {
        if (*t) {
            (*t)->invalidate();
            delete *t;
            *t = nullptr;
        }
    }
}

void BurnFlow::announceStatus(DC_DeviceRef ref, std::uint16_t status) {
    if (g_updatedDeviceList && isDrive(ref)) g_updatedDeviceList->updateStatus(ref, status);
    NotificationCenter::defaultCenter().post(kDeviceStatusChangedNotification);
}

bool BurnFlow::press(QObject* sender) {
    // One attempt per window: a second press while one lives changes nothing.
    if (inUse()) return false;
    // A burn reads every source the layout names as the layout stands: what a part holds in hand
    // is settled first.
    for (ContentPart* part : parts_) part->settleForPress();
    // The small frame holds the progress sheet and keeps the window's top-left corner. A sheet never
    // shown yet has no frame of its own: its size hint stands for it.
    smallFrame_ = progressSheet_->sizeHint().expandedTo(progressSheet_->size()) + QSize(20, 30);
    const auto refused = [this, sender] {
        // The MP3 layout's second pass (after its encoding) comes back to rest.
        if (!sender) backAtRest();
        return false;
    };
    if (g_updatedDeviceList && g_updatedDeviceList->statusOfDevice(bar_.ref()) != kDriveReady &&
        isDrive(bar_.ref())) {
        host_.refuseBurn("Drive Busy", "Device In Use");
        return refused();
    }
    if (refuseSource()) return refused();
    tvx::Status read = kNoErr;
    {
        // Asked, not taken: the drive is the burn's only once Burn is pressed in its sheet.
        const DC_QuestionsOnly questions;
        read = bar_.rereadDiscInfo();
    }
    if (read == kDC_ErrNoExclusive && isDrive(bar_.ref())) {
        // Another program holds the drive and lets no question through: its disc is unknown, not
        // missing. The drive area shows it busy.
        if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(bar_.ref());
        host_.refuseBurn("Drive Busy", "Device In Use");
        return refused();
    }
    if (isDrive(bar_.ref()) && !bar_.discInfo()) {
        host_.refuseBurn("Media Not Found", "Insert Media");
        return refused();
    }
    const bool began = pressContent(sender);
    emit pressHandled();
    return began;
}

bool BurnFlow::accept(std::optional<BurnDestination> destination) {
    if (inUse()) return false;
    BurnDestination dst;
    dst.ref = bar_.ref();
    if (dst.isImageWriter()) dst.imagePath = bar_.imagePath().toStdString();
    if (destination) dst = std::move(*destination);
    // The value the burn is planned with: the destination's share, the format and its switches (a
    // data tree's where the window holds one).
    BP_Settings s;
    addDestination(s, dst);
    s.dataDiscFormat = settings_.dataDiscFormat.code() != 0 ? settings_.dataDiscFormat : DataFormat();
    s.bXA = settings_.bXA;
    s.bAppleExt = settings_.bAppleExt;
    for (const ContentPart* part : parts_) part->addAcceptedSettings(s);
    s.bSAO = settings_.bSAO;
    if (host_.traits().formatForced) {
        // Such a disc has its one format, without the CD-ROM XA mark, whatever the document says.
        s.dataDiscFormat = DataFormat(host_.traits().startFormat);
        s.bXA = false;
    }
    acceptedFreeBlocks_.reset();
    if (bar_.discInfo()) acceptedFreeBlocks_ = bar_.discInfo()->freeBlocks;
    optionFacts_ = BurnOptionFacts{};  // learned again by this attempt's rules
    attempt_ = std::make_shared<BurnAttempt>(std::move(dst), int(sizingKind()), std::move(s));
    missingFiles_.clear();
    setInUse(true);
    return true;
}

bool BurnFlow::beginDriveAttempt(FileCheckKind kind) {
    if (!accept()) return false;
    announceStatus(bar_.ref(), kDriveBusy);
    bar_.popUp()->setEnabled(false);
    startFileCheck(kind);
    return true;
}

bool BurnFlow::beginDataAttempt() {
    if (!bar_.discInfo() && bar_.ref() == kImageWriterRef) {
        beginImageAttempt(FileCheckKind::Tree);
        return true;
    }
    if (!bar_.discInfo()) return false;
    if (bar_.discInfo()->discStatus == 1 && !GDT_IsOverwritable(*bar_.discInfo())) {
        host_.refuseBurn("Media Is Closed", "Insert Writable Media");
        bar_.eject();
        return false;
    }
    offerSpeedsForMedium(*bar_.discInfo());
    // A CD may also be burned as a session; the disc's key burns and closes it.
    if (!bar_.discInfo()->isDVD) setCDBurnKeys();
    return beginDriveAttempt(FileCheckKind::Tree);
}

void BurnFlow::beginImageAttempt(FileCheckKind kind) {
    if (inUse()) return;
    // A path nobody confirmed in this window never reaches the engine while something is there.
    QPointer<BurnFlow> self(this);
    bar_.confirmImage([self, kind](bool ok) {
        if (!self || !ok || !self->accept()) return;
        self->startFileCheck(kind);
        self->startWaitForThreadTimer();
    });
}

void BurnFlow::setInUse(bool on) {
    // Burn and Change Image are not kept here: they follow the window's state.
    if (on) {
        popUpWasEnabled_ = bar_.popUp()->isEnabled();
        bar_.popUp()->setEnabled(false);
    } else {
        bar_.popUp()->setEnabled(popUpWasEnabled_);
    }
    // The content parts' controls, the data area's drawer and the audio area's table, buttons,
    // CD-Text sheet, preview and pauses follow too.
    for (ContentPart* part : parts_) part->setInUse(on);
    emit inUseChanged(on);
}

void BurnFlow::end() {
    if (!attempt_) return;
    attempt_->end();
    const bool image = attempt_->destination().isImageWriter();
    attempt_.reset();
    if (image) stopWaitForThreadTimer();
    missingFiles_.clear();
    setInUse(false);
}

// Every way an attempt ends before the burn: the destination ready again and announced, the
// pop-up enabled, the missing list empty, an MP3 layout back at rest.
void BurnFlow::giveUp() {
    const DC_DeviceRef dst = attempt_ ? attempt_->destination().ref : bar_.ref();
    end();
    announceStatus(dst, kDriveReady);
    bar_.popUp()->setEnabled(true);
    backAtRest();
}

void BurnFlow::readCachePreference() {
    cacheMultiplier_ = std::uint32_t(intDefault(TVXCacheSizeKey));
}

void BurnFlow::takeCloseDiscMethod(QObject* sender) {
    // Burn Disc closes the disc; Burn Session leaves it open. A start without a button keeps it.
    if (!sender || sender == this || sender == parent() || !attempt_ ||
        attempt_->destination().isImageWriter())
        return;
    settings_.bCloseDisc = sender->property("tag").toInt() == int(BurnOptionsSheet::Burn::Disc);
}

BP_Settings BurnFlow::settingsFor(const BurnAttempt& a) const {
    // What the attempt was accepted with, what the options sheet chose since, then the shares of the
    // destination, the speed and the content parts.
    BP_Settings s = a.settings();
    s.bSAO = settings_.bSAO;
    s.bSimulate = settings_.bSimulate;
    s.bCloseDisc = settings_.bCloseDisc;
    s.bBurnProof = settings_.bBurnProof;
    addDestination(s, a.destination());
    addSpeed(s, speed(), cacheMultiplier_);
    s.threadCreatorCB = TC_ThreadCreateCB;
    for (const ContentPart* part : parts_) part->addSettings(s, settings_);
    return s;
}

void BurnFlow::giveSettings(std::uint32_t ref, const BP_Settings& settings) {
    // The user's own image, should the run fail or be cancelled, leaves what it wrote beside its
    // name until the result sheet says whether to keep it (a copy's temporary image never).
    BP_Settings value = settings;
    const std::string own = bar_.imagePath().toStdString();
    value.bKeepPartialImage = value.dstDevice == kImageWriterRef && !own.empty() && value.dstImagePath == own;
    // A value the engine refuses leaves the record without settings: its start then fails and says so.
    if (const tvx::Status s = burnProcessApi().setSettings(ref, value); s != kNoErr)
        std::fprintf(stderr, "BP_SetSettings error....: %d\n", int(s));
}

std::uint32_t BurnFlow::createBurnProcess(std::uint32_t kind) {
    if (!attempt_) return 0;
    const bool image = attempt_->destination().isImageWriter();
    burnRef_ =
        burnProcessApi().create(kind | (image ? kBP_RouteToImage : kBP_RouteToDrive), &attempt_->status());
    if (burnRef_ == 0) {
        std::fprintf(stderr, "BP_Create error....: no burn process for this window's burn\n");
        // A drive's options sheet stays open for another try; an image attempt ends here.
        if (image) giveUp();
    }
    return burnRef_;
}

}  // namespace tvx::gui

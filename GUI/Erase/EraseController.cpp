#include "GUI/Erase/EraseController.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>
#include <cstdlib>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Erase/EraseMainController.h"
#include "GUI/Panels/PanelKeys.h"
#include "GUI/ReusableComponents/DriveChooser.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/MMCCommands.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

tvx::gui::EraseController* g_eraseController = nullptr;

namespace tvx::gui {

namespace {

// More entries than the image reader and writer: at least one real drive is listed.
constexpr int kImagePseudoEntries = 2;

bool isRealDrive(DC_DeviceRef ref) {
    return ref != kDC_NoDevice && ref != kDC_ImageDeviceRef;
}

// READ DISC INFORMATION as far as the disc's identity reads it: the bytes up to the disc bar code.
constexpr std::uint16_t kDiscInformationBytes = 32;
constexpr std::size_t kDiscInformationStatusByte = 2;
constexpr std::uint8_t kDiscInformationErasableBit = 0x10;
// READ TOC/PMA/ATIP's ATIP format, and where its addresses begin (behind the header and the
// writing power, usage and disc type bytes).
constexpr std::uint8_t kTocFormatATIP = 4;
constexpr std::size_t kATIPFirstAddress = 8;
// READ FORMAT CAPACITIES: the header and the current or maximum capacity descriptor.
constexpr std::uint16_t kFormatCapacitiesBytes = 12;

void putNumber(std::vector<std::uint8_t>& out, std::uint32_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(n >> shift));
}

// The disc in a drive as bytes that differ when the disc does, from what the drive answers of it:
// the kind of medium (CD or DVD, the DVD kind, the disc type byte, the Erasable bit), its state
// (blank, appendable, closed), its free and used blocks, its sessions and every track's session,
// number, type, start and length; READ DISC INFORMATION's bytes 2-31 (the numbers of the sessions
// and of the last session's tracks, the disc identification and bar code where the drive keeps
// them, the last session's lead-in and the last possible start of the lead-out); then, added by
// lookAtDrive, what the drive says of the medium itself: a CD's ATIP (its maker's lead-in start and
// its capacity) and the capacity READ FORMAT CAPACITIES gives (a DVD's too), which tell discs of
// another make or size apart even when they are closed. A disc that gained or lost a session, was
// erased, or was swapped for a disc of another kind, make, size or track layout reads
// differently. Two discs alike in all of these (two blank discs of one make, or two written with
// the same tracks on discs of one make) read the same.
std::vector<std::uint8_t> discIdentity(const GDT_DiscInfo& info,
                                       const std::array<std::uint8_t, kDiscInformationBytes>& block) {
    std::vector<std::uint8_t> out{info.isDVD, info.dvdKind, info.discType, info.discStatus, info.erasable};
    putNumber(out, info.freeBlocks);
    putNumber(out, info.usedBlocks);
    putNumber(out, info.sessions);
    putNumber(out, info.tracks);
    for (std::uint16_t t = 0; t < info.tracks; ++t) {
        const GDT_TrackEntry& e = info.track[t];
        putNumber(out, std::uint32_t(e.session) << 16 | e.track);
        putNumber(out, e.trackType);
        putNumber(out, e.start);
        putNumber(out, e.length);
    }
    out.insert(out.end(), block.begin() + kDiscInformationStatusByte, block.end());
    return out;
}

}  // namespace

EraseController::EraseController() = default;

EraseController::~EraseController() {
    auto& center = NotificationCenter::defaultCenter();
    for (auto token : {listToken_, statusToken_, discToken_})
        if (token) center.removeObserver(token);
    for (const auto& run : runs_) delete run.data();
}

EraseController* EraseController::shared() {
    if (!g_eraseController) g_eraseController = new EraseController;
    return g_eraseController;
}

QMainWindow* EraseController::makeWindow() {
    auto* w = appkit::newPanelWindow();
    w->setObjectName(QStringLiteral("EraseDialog"));
    w->setWindowTitle(appkit::guiMsg("Erase Panel Title"));
    auto* body = new QWidget(w);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);

    srcDrivePopUpButton = makeDriveChooser(body, "srcDrivePopUpButton");
    srcDrivePopUpButton->setMinimumWidth(340);
    column->addWidget(srcDrivePopUpButton);
    discStatusField = new QLabel(body);
    discStatusField->setObjectName(QStringLiteral("discStatusField"));
    discStatusField->setTextFormat(Qt::PlainText);
    column->addWidget(discStatusField);

    auto* kinds = new QVBoxLayout;
    quickAndFullEraseSwitch = new QButtonGroup(body);
    quickAndFullEraseSwitch->setObjectName(QStringLiteral("quickAndFullEraseSwitch"));
    for (const auto& [key, tag] :
         {std::pair{"Quick Erase", kQuickEraseTag}, std::pair{"Full Erase", kFullEraseTag}}) {
        auto* radio = new QRadioButton(appkit::guiMsg(key), body);
        radio->setObjectName(tag == kQuickEraseTag ? QStringLiteral("quickEraseCell")
                                                   : QStringLiteral("fullEraseCell"));
        quickAndFullEraseSwitch->addButton(radio, tag);
        kinds->addWidget(radio);
    }
    quickAndFullEraseSwitch->button(quickErase ? kQuickEraseTag : kFullEraseTag)->setChecked(true);
    column->addLayout(kinds);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* key, const char* outlet) {
        auto* b = new QPushButton(appkit::guiMsg(key), body);
        b->setObjectName(QString::fromUtf8(outlet));
        return b;
    };
    ejectButton = button("Eject Button", "ejectButton");
    cancelDialogButton = button("Cancel", "cancelDialogButton");
    startEraseButton = button("Start Erase Button", "startEraseButton");
    startEraseButton->setDefault(true);
    buttons->addWidget(ejectButton);
    buttons->addStretch(1);
    buttons->addWidget(cancelDialogButton);
    buttons->addWidget(startEraseButton);
    column->addLayout(buttons);
    w->setCentralWidget(body);

    connect(srcDrivePopUpButton, &QComboBox::activated, this, [this](int) { updateSourceDrive(); });
    connect(quickAndFullEraseSwitch, &QButtonGroup::idClicked, this, [this](int) { setEraseMode(); });
    connect(startEraseButton, &QPushButton::clicked, this, [this] { startErase(); });
    connect(cancelDialogButton, &QPushButton::clicked, this, [this] { cancelDialog(); });
    connect(ejectButton, &QPushButton::clicked, this, [this] { ejectDisc(); });
    addPanelCloseKeys(w);
    return w;
}

void EraseController::windowDidLoad() {
    auto& center = NotificationCenter::defaultCenter();
    listToken_ = center.addObserver(kDeviceListUpdatedNotification, nullptr,
                                    [this](const Notification&) { deviceListDidChange(); });
    statusToken_ = center.addObserver(kDeviceStatusChangedNotification, nullptr,
                                      [this](const Notification&) { sourceDriveStatusChange(); });
    discToken_ = center.addObserver(kDriveInfoUpdatedNotification, nullptr,
                                    [this](const Notification&) { sourceDriveStatusChange(); });
    deviceListDidChange();
}

void EraseController::setDeviceRef(DC_DeviceRef ref) {
    window();
    if (ref != kDC_NoDevice) deviceRef = ref;
    setupDiscStatusField();
}

void EraseController::sourceDriveStatusChange() {
    setupDiscStatusField();
}

void EraseController::deviceListDidChange() {
    if (!isWindowLoaded()) return;
    const DC_DeviceRef chosen = rebuildDriveChooser(srcDrivePopUpButton, deviceRef, true);
    // With only the two image entries listed, the panel keeps the drive it was given.
    if (g_updatedDeviceList && g_updatedDeviceList->numberOfAllDrives() > kImagePseudoEntries)
        deviceRef = chosen;
    setupDiscStatusField();
}

void EraseController::updateSourceDrive() {
    if (g_updatedDeviceList && g_updatedDeviceList->numberOfAllDrives() > kImagePseudoEntries)
        deviceRef = gui::chosenDrive(srcDrivePopUpButton);
    setupDiscStatusField();
}

void EraseController::setEraseMode() {
    const int tag = quickAndFullEraseSwitch->checkedId();
    if (tag == -1) return;
    quickErase = tag == kQuickEraseTag;
}

void EraseController::setupDiscStatusField() {
    if (!isWindowLoaded()) return;
    const int item = srcDrivePopUpButton->findData(QVariant::fromValue<quint32>(deviceRef));
    if (item >= 0) srcDrivePopUpButton->setCurrentIndex(item);
    DeviceListManager* list = g_updatedDeviceList;
    if (list && list->statusOfDevice(deviceRef) != kDriveReady) {
        startEraseButton->setEnabled(false);
        ejectButton->setEnabled(false);
        discStatusField->setText(appkit::guiMsg("Drive Busy"));
        return;
    }
    ejectButton->setEnabled(isRealDrive(deviceRef));
    if (!list || !isRealDrive(deviceRef) || list->DDI_getDiscTypeEnum(deviceRef) == kDiscNone) {
        discStatusField->setText(appkit::guiMsg("No Disc"));
        startEraseButton->setEnabled(false);
        return;
    }
    if (!list->DDI_getRewritable(deviceRef)) {
        discStatusField->setText(
            appkit::formatString(appkit::guiMsg("Disc Status Format"),
                                 {appkit::guiMsg("Disc Is"), appkit::guiMsg("Not Rewritable Disc")}));
        startEraseButton->setEnabled(false);
        return;
    }
    // What the disc holds is what an erase takes: a written disc says its used size (its free
    // space alone would read "0 bytes free" on a closed disc), a blank one its free space.
    const std::uint64_t used = list->DDI_getUsedSpace(deviceRef);
    const std::uint64_t free = list->DDI_getFreeSpace(deviceRef);
    const QString usedText = QString::fromStdString(list->DDI_getUsedSpaceText(deviceRef));
    const QString freeText = QString::fromStdString(list->DDI_getFreeSpaceText(deviceRef));
    const QString disc = appkit::guiMsg("Disc Is");
    const QString rewritable = appkit::guiMsg("Rewritable Disc");
    if (used > 0 && free > 0)
        discStatusField->setText(appkit::formatString(
            appkit::guiMsg("Rewritable Disc Used And Free Format"),
            {disc, rewritable, usedText, appkit::guiMsg("Used"), freeText, appkit::guiMsg("Free")}));
    else
        discStatusField->setText(appkit::formatString(
            appkit::guiMsg("Rewritable Disc Status Format"),
            {disc, rewritable, used > 0 ? usedText : freeText, appkit::guiMsg(used > 0 ? "Used" : "Free")}));
    startEraseButton->setEnabled(true);
}

EraseController::DriveLook EraseController::lookAtDrive() const {
    DriveLook look;
    if (!isRealDrive(deviceRef)) return look;
    // A window of this program marks the drive it uses until its result is put away.
    if (g_updatedDeviceList && g_updatedDeviceList->statusOfDevice(deviceRef) != kDriveReady) {
        look.use = DriveUse::InUseHere;
        return look;
    }
    // Asked, not taken: a drive another program holds answers at once, and nothing is unmounted.
    const DC_QuestionsOnly questions;
    std::array<std::uint8_t, kDiscInformationBytes> block{};
    const tvx::Status read = GDT_GetMMCDiscInfo(deviceRef, block.data(), kDiscInformationBytes, nullptr);
    GDT_DiscInfo* info = nullptr;
    const tvx::Status described =
        read == kDC_ErrNoExclusive ? read : GDT_GetDiscInfo(deviceRef, &info, nullptr);
    if (read == kDC_ErrNoExclusive || described == kDC_ErrNoExclusive) {
        look.use = DriveUse::HeldElsewhere;
    } else if (read == kNoErr && described == kNoErr && info) {
        look.disc = discIdentity(*info, block);
        look.erasable = (block[kDiscInformationStatusByte] & kDiscInformationErasableBit) != 0;
        std::array<std::uint8_t, kGDT_ATIPAnswerSize> atip{};
        const bool atipRead = !info->isDVD && MMC_GetTOC(deviceRef, atip.data(), std::uint16_t(atip.size()),
                                                         kTocFormatATIP, 0, 0, nullptr) == kNoErr;
        look.disc.push_back(atipRead);
        if (atipRead) look.disc.insert(look.disc.end(), atip.begin() + kATIPFirstAddress, atip.end());
        std::array<std::uint8_t, kFormatCapacitiesBytes> capacity{};
        const bool capacityRead = MMC_ReadFormatCapacities(deviceRef, capacity.data(),
                                                           std::uint16_t(capacity.size()), nullptr) == kNoErr;
        look.disc.push_back(capacityRead);
        if (capacityRead) look.disc.insert(look.disc.end(), capacity.begin(), capacity.end());
    }
    std::free(info);
    return look;
}

bool EraseController::refuseBusyDrive(const DriveLook& look) {
    switch (look.use) {
        case DriveUse::Free:
            return false;
        case DriveUse::InUseHere:
            refuseErase("Erase Drive In Use");
            return true;
        case DriveUse::HeldElsewhere:
            refuseErase("Erase Drive Held");
            return true;
    }
    return false;
}

void EraseController::refuseErase(const char* why) {
    appkit::Alert::beep();
    auto* alert = new appkit::Alert(window());
    alert->setObjectName(QStringLiteral("eraseRefusedSheet"));
    alert->setMessageKey("Can't Erase");
    alert->setInformativeKey(why);
    const QString reason = appkit::guiMsg(why);
    if (reason.contains(QStringLiteral("%@")))
        alert->setTexts(alert->text(), appkit::formatString(reason, {srcDrivePopUpButton->currentText()}));
    alert->setButtonKeys({QStringLiteral("OK")});
    startEraseButton->setEnabled(false);
    QPointer<EraseController> self(this);
    alert->beginSheet(window(), [self](int) {
        if (self) self->setupDiscStatusField();
    });
}

void EraseController::startErase() {
    const DriveLook now = lookAtDrive();
    if (refuseBusyDrive(now)) return;
    askToErase(now, false);
}

void EraseController::askToErase(const DriveLook& look, bool discChanged) {
    // The question speaks of the disc as the drive describes it now, whatever the line showed. The
    // words are read after `look`: a disc changed in between is worded as the new one but named by
    // the old one's identity, so the answer finds it changed and asks again, never the other way.
    if (g_updatedDeviceList && isRealDrive(deviceRef)) {
        const DC_QuestionsOnly questions;
        g_updatedDeviceList->checkDiskStatusProgress(deviceRef);
    }
    setupDiscStatusField();
    askedDrive_ = deviceRef;
    askedDisc_ = look.disc;
    // Everything on the disc goes: the question names what and where, and Cancel, Escape and the
    // close box leave it untouched.
    auto* question = new appkit::Alert(window());
    question->setObjectName(QStringLiteral("eraseConfirmSheet"));
    question->setMessageKey(discChanged ? "Erase Disc Changed Message" : "Erase Confirm Message",
                            {srcDrivePopUpButton->currentText()});
    question->setTexts(question->text(),
                       appkit::formatString(appkit::guiMsg("Erase Confirm Detail"),
                                            {appkit::guiMsg(quickErase ? "Quick Erase" : "Full Erase"),
                                             discStatusField->text()}));
    question->setButtonKeys({QStringLiteral("Erase Confirm Button"), QStringLiteral("Cancel")});
    startEraseButton->setEnabled(false);
    QPointer<EraseController> self(this);
    question->beginSheet(window(), [self](int answer) {
        if (self) self->eraseAnswered(answer);
    });
}

// While the question was up, the drive may have been taken (another window's burn ran to its
// result, another program opened it) or its disc changed: the answer holds only for the drive and
// the disc the question named, so both are looked at again before anything is sent.
void EraseController::eraseAnswered(int answer) {
    setupDiscStatusField();
    if (answer != 0) return;
    const DriveLook now = lookAtDrive();
    if (refuseBusyDrive(now)) return;
    if (deviceRef == askedDrive_ && now.disc == askedDisc_) {
        beginErase();
        return;
    }
    if (!now.erasable) {
        // Nothing erasable is left to ask about (no disc, or one that cannot be erased).
        if (g_updatedDeviceList && isRealDrive(deviceRef)) {
            const DC_QuestionsOnly questions;
            g_updatedDeviceList->checkDiskStatusProgress(deviceRef);
        }
        setupDiscStatusField();
        refuseErase("Check Drive");
        return;
    }
    askToErase(now, deviceRef == askedDrive_);
}

void EraseController::beginErase() {
    auto* run = new EraseMainController(this);
    eraseMainController = run;
    runs_.emplace_back(run);
    connect(run, &EraseMainController::runEnded, this, [this, run] {
        std::erase_if(runs_, [run](const QPointer<EraseMainController>& r) { return !r || r == run; });
        run->deleteLater();
    });
    window()->hide();
    run->startErase(deviceRef, quickErase, window());
}

void EraseController::cancelDialog() {
    if (isWindowLoaded()) window()->close();
}

void EraseController::ejectDisc() {
    if (!isRealDrive(deviceRef)) return;
    const int tray = GDT_TrayStatus(deviceRef);
    if (tray == 0 || tray == -1)
        GDT_Eject(deviceRef, nullptr);
    else
        GDT_Load(deviceRef, nullptr);
    // The cached disc state follows the tray; its notification redraws the line.
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(deviceRef);
    setupDiscStatusField();
}

EraseMainController* EraseController::busyRun() const {
    for (const auto& run : runs_)
        if (run && run->running()) return run;
    return nullptr;
}

}  // namespace tvx::gui

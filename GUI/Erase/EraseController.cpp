#include "GUI/Erase/EraseController.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Erase/EraseMainController.h"
#include "GUI/Panels/PanelKeys.h"
#include "GUI/ReusableComponents/DriveChooser.h"
#include "engine/burn/queries/DriveActions.h"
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

void EraseController::startErase() {
    // Everything on the disc goes: the question names what and where, and Cancel, Escape and the
    // close box leave it untouched.
    auto* question = new appkit::Alert(window());
    question->setObjectName(QStringLiteral("eraseConfirmSheet"));
    question->setMessageKey("Erase Confirm Message", {srcDrivePopUpButton->currentText()});
    question->setTexts(question->text(),
                       appkit::formatString(appkit::guiMsg("Erase Confirm Detail"),
                                            {appkit::guiMsg(quickErase ? "Quick Erase" : "Full Erase"),
                                             discStatusField->text()}));
    question->setButtonKeys({QStringLiteral("Erase Confirm Button"), QStringLiteral("Cancel")});
    startEraseButton->setEnabled(false);
    QPointer<EraseController> self(this);
    question->beginSheet(window(), [self](int answer) {
        if (!self) return;
        self->setupDiscStatusField();
        if (answer == 0) self->beginErase();
    });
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

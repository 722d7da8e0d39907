#include "GUI/Panels/DeviceInfoController.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/DataModels/DatabaseUpdate.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/Panels/PanelKeys.h"
#include "GUI/ReusableComponents/DriveChooser.h"
#include "platform/appkit/Strings.h"

tvx::gui::DeviceInfoController* g_deviceInfoController = nullptr;

namespace tvx::gui {

DeviceInfoController::DeviceInfoController(bdb::Locations database) : database_(std::move(database)) {}

DeviceInfoController::~DeviceInfoController() {
    auto& center = NotificationCenter::defaultCenter();
    if (listToken_) center.removeObserver(listToken_);
    if (statusToken_) center.removeObserver(statusToken_);
}

QMainWindow* DeviceInfoController::makeWindow() {
    auto* w = appkit::newPanelWindow();
    w->setObjectName(QStringLiteral("DeviceInfo"));
    w->setWindowTitle(appkit::guiMsg("Drive Info Title"));
    auto* body = new QWidget(w);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);

    auto* top = new QHBoxLayout;
    deviceDriveButton = makeDriveChooser(body, "deviceDriveButton");
    deviceDriveButton->setMinimumWidth(300);
    refreshButton = new QPushButton(appkit::guiMsg("Refresh Button"), body);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    top->addWidget(deviceDriveButton, 1);
    top->addWidget(refreshButton);
    column->addLayout(top);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setHorizontalSpacing(14);
    deviceStatusField = addValueRow(form, "Drive Status Label", "deviceStatusField");
    deviceModelField = addValueRow(form, "Drive Model Label", "deviceModelField");
    deviceInterfaceField = addValueRow(form, "Drive Interface Label", "deviceInterfaceField");
    deviceFirmwareField = addValueRow(form, "Drive Firmware Label", "deviceFirmwareField");
    deviceCacheSizeField = addValueRow(form, "Drive Buffer Label", "deviceCacheSizeField");
    deviceBufferUnderrunField = addValueRow(form, "Drive Underrun Label", "deviceBufferUnderrunField");
    deviceCDRWriteSpeeds = addValueRow(form, "CD-R Speeds Label", "deviceCDRWriteSpeeds");
    deviceCDRWWriteSpeeds = addValueRow(form, "CD-RW Speeds Label", "deviceCDRWWriteSpeeds");
    deviceDVDRWriteSpeeds = addValueRow(form, "DVD-R Speeds Label", "deviceDVDRWriteSpeeds");
    deviceDVDRWWriteSpeeds = addValueRow(form, "DVD-RW Speeds Label", "deviceDVDRWWriteSpeeds");
    column->addLayout(form);

    auto* bottom = new QHBoxLayout;
    auto* bdbCaption = new QLabel(appkit::guiMsg("BDB Version Label"), body);
    bdbVersionField = new QLabel(body);
    bdbVersionField->setObjectName(QStringLiteral("bdbVersionField"));
    bdbVersionField->setTextFormat(Qt::PlainText);
    closeButton = new QPushButton(appkit::guiMsg("Close Button"), body);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    bottom->addWidget(bdbCaption);
    bottom->addWidget(bdbVersionField);
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    column->addSpacing(8);
    column->addLayout(bottom);
    w->setCentralWidget(body);

    connect(deviceDriveButton, &QComboBox::activated, this, [this](int) { changedDeviceDrive(); });
    connect(refreshButton, &QPushButton::clicked, this, [this] { refreshDeviceList(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { closeDeviceInfo(); });
    addPanelCloseKeys(w);
    return w;
}

void DeviceInfoController::windowDidLoad() {
    auto& center = NotificationCenter::defaultCenter();
    listToken_ = center.addObserver(kDeviceListUpdatedNotification, nullptr,
                                    [this](const Notification&) { deviceListDidChange(); });
    statusToken_ = center.addObserver(kDeviceStatusChangedNotification, nullptr,
                                      [this](const Notification&) { deviceStatusDidChange(); });
    bdbVersion = getCurrentBDBVersion();
    showVersion();
    deviceListDidChange();
}

void DeviceInfoController::showVersion() {
    if (!bdbVersionField) return;
    bdbVersionField->setText(bdbVersion ? QString::number(*bdbVersion) : appkit::guiMsg("Not Available"));
}

std::optional<std::int32_t> DeviceInfoController::getCurrentBDBVersion() const {
    return trustedDatabaseVersion(database_);
}

void DeviceInfoController::setCurrentBDBVersion(std::int32_t version) {
    bdbVersion = version;
    showVersion();
}

void DeviceInfoController::deviceListDidChange() {
    if (!isWindowLoaded()) return;
    deviceRef = rebuildDriveChooser(deviceDriveButton, deviceRef, false);
    setupDeviceInfoFields();
}

void DeviceInfoController::changedDeviceDrive() {
    deviceRef = chosenDrive(deviceDriveButton);
    setupDeviceInfoFields();
}

void DeviceInfoController::refreshDeviceList() {
    deviceListDidChange();
}

void DeviceInfoController::closeDeviceInfo() {
    if (isWindowLoaded()) window()->close();
}

void DeviceInfoController::deviceStatusDidChange() {
    if (!isWindowLoaded()) return;
    deviceStatusField->setText(driveStatusText(deviceRef));
}

void DeviceInfoController::setupDeviceInfoFields() {
    if (!isWindowLoaded()) return;
    deviceStatusDidChange();
    DeviceListManager* list = g_updatedDeviceList;
    // With no drive shown the fields stay empty: the pseudo-drives carry no drive data.
    const int index = list && deviceRef != 0 ? list->getIndexOfDeviceByRef(deviceRef) : -1;
    auto text = [](const std::string& s) { return QString::fromStdString(s); };
    if (index < 0) {
        for (QLabel* f : {deviceModelField, deviceInterfaceField, deviceFirmwareField, deviceCacheSizeField,
                          deviceBufferUnderrunField, deviceCDRWriteSpeeds, deviceCDRWWriteSpeeds,
                          deviceDVDRWriteSpeeds, deviceDVDRWWriteSpeeds})
            f->clear();
        return;
    }
    deviceModelField->setText(text(list->titleOfDriveByIndex(index, false)));
    deviceInterfaceField->setText(text(list->driveInterface(index)));
    deviceFirmwareField->setText(text(list->driveFirmware(index)));
    deviceCacheSizeField->setText(text(list->driveCacheSize(index)));
    deviceBufferUnderrunField->setText(
        appkit::guiMsg(list->driveSupportBurnProof(index) ? "Yes String" : "No String"));
    deviceCDRWriteSpeeds->setText(text(list->driveCDRSpeedString(index)));
    deviceCDRWWriteSpeeds->setText(text(list->driveCDRWSpeedString(index)));
    deviceDVDRWriteSpeeds->setText(text(list->driveDVDRSpeedString(index)));
    deviceDVDRWWriteSpeeds->setText(text(list->driveDVDRWSpeedString(index)));
}

}  // namespace tvx::gui

// The drive information panel: for one supported drive at a time, what the drive list knows of it
// (status, title, interface, firmware, buffer, underrun protection, write speeds), and the version
// of the supported-drive database the program uses. One instance per process; closing the window
// hides it and keeps its state.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"
#include "platform/notify/NotificationCenter.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tvx::gui {

class DeviceInfoController : public appkit::WindowController {
    Q_OBJECT
  public:
    // `database`: where the drive list finds the database (the resolver's folders).
    explicit DeviceInfoController(bdb::Locations database = bdb::defaultLocations());
    ~DeviceInfoController() override;

    void setupDeviceInfoFields();
    void deviceListDidChange();
    void deviceStatusDidChange();

    // The version of the database the program reads now, read afresh; nothing when there is no
    // database or its header is cut short.
    std::optional<std::int32_t> getCurrentBDBVersion() const;
    // Shown at once (when the window is loaded), without reading the file.
    void setCurrentBDBVersion(std::int32_t version);

    void changedDeviceDrive();
    void refreshDeviceList();
    void closeDeviceInfo();

    DC_DeviceRef shownDrive() const { return deviceRef; }

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    void showVersion();

    bdb::Locations database_;
    QComboBox* deviceDriveButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QLabel* deviceStatusField = nullptr;
    QLabel* deviceModelField = nullptr;
    QLabel* deviceInterfaceField = nullptr;
    QLabel* deviceFirmwareField = nullptr;
    QLabel* deviceCacheSizeField = nullptr;
    QLabel* deviceBufferUnderrunField = nullptr;
    QLabel* deviceCDRWriteSpeeds = nullptr;
    QLabel* deviceCDRWWriteSpeeds = nullptr;
    QLabel* deviceDVDRWriteSpeeds = nullptr;
    QLabel* deviceDVDRWWriteSpeeds = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* bdbVersionField = nullptr;
    DC_DeviceRef deviceRef = 0;
    std::optional<std::int32_t> bdbVersion;
    NotificationCenter::Token listToken_ = 0;
    NotificationCenter::Token statusToken_ = 0;
};

}  // namespace tvx::gui

extern tvx::gui::DeviceInfoController* g_deviceInfoController;

// What the application shell asks of the drive list: rebuild it when drives come or go, examine a
// drive's disc, and walk its entries at quit. makeAppDriveList() is the one seam between the shell
// and the drive list model.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/device/DeviceConnection.h"

namespace tvx::gui {

class AppDriveList {
  public:
    virtual ~AppDriveList() = default;
    virtual void updateDeviceList() = 0;
    // 0: every idle drive.
    virtual void checkDiskStatusProgress(DC_DeviceRef ref) = 0;
    virtual int numberOfAllDrives() = 0;
    virtual DC_DeviceRef getDeviceRefByIndex(int index) = 0;
};

// The drive list of the connected drives, its texts from the GUIMsgs lookup.
std::unique_ptr<AppDriveList> makeAppDriveList(std::function<std::string(const std::string&)> text);

}  // namespace tvx::gui

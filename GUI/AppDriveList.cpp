#include "GUI/AppDriveList.h"

#include <cstdlib>
#include <vector>

namespace tvx::gui {

namespace {

// The connected drives in reference order, then the disc-image reader and writer, as the full
// drive list orders them.
class ConnectedDrives final : public AppDriveList {
  public:
    ConnectedDrives() { updateDeviceList(); }
    void updateDeviceList() override {
        refs_.clear();
        DC_Device* list = nullptr;
        const short n = DC_GetConnectedDeviceList(&list);
        for (short i = 0; i < n; ++i) refs_.push_back(list[i].deviceRef);
        std::free(list);
        refs_.push_back(kDC_ImageDeviceRef);
        refs_.push_back(kDC_ImageDeviceRef);
    }
    void checkDiskStatusProgress(DC_DeviceRef) override {}
    int numberOfAllDrives() override { return static_cast<int>(refs_.size()); }
    DC_DeviceRef getDeviceRefByIndex(int index) override {
        return index >= 0 && index < numberOfAllDrives() ? refs_[static_cast<std::size_t>(index)]
                                                         : kDC_NoDevice;
    }

  private:
    std::vector<DC_DeviceRef> refs_;
};

}  // namespace

std::unique_ptr<AppDriveList> makeAppDriveList(std::function<std::string(const std::string&)>) {
    return std::make_unique<ConnectedDrives>();
}

}  // namespace tvx::gui

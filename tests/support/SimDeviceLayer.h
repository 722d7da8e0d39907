// The device layer started over a simulated registry, on this thread's run loop, in fake time,
// with one simulated MMC drive ("sr0") whose medium a test chooses.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine/device/DeviceConnection.h"
#include "platform/core/Clock.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/SimMmcDrive.h"
#include "tests/support/DeviceRefs.h"

namespace tvx::test {

class SimDeviceLayer {
  public:
    SimDeviceLayer() {
        backend = std::make_shared<tvx::device::SimBackend>(fake);
        DC_SetBackend(backend);
        DC_Init(nullptr);
    }
    ~SimDeviceLayer() {
        if (ref != kDC_NoDevice) DC_LockDevice(ref, 0);  // unlocking an unlocked drive is harmless
        DC_Term();
        tvx::RunLoop::current().pumpUntilIdle();
        DC_SetBackend(nullptr);
    }
    SimDeviceLayer(const SimDeviceLayer&) = delete;
    SimDeviceLayer& operator=(const SimDeviceLayer&) = delete;

    // What the registry talks to in place of the drive (a test seam over it), or the drive itself.
    using Wrap =
        std::function<std::shared_ptr<tvx::device::ScsiTarget>(std::shared_ptr<tvx::simdrive::SimMmcDrive>)>;

    // Plugs a writer holding `medium` and answers its reference.
    DC_DeviceRef insert(const tvx::simdrive::SimMedium& medium, tvx::simdrive::SimDriveSpec spec = {},
                        const Wrap& wrap = nullptr) {
        tvx::device::SimDriveConfig c;
        c.deviceName = "sr0";
        c.properties.authoring = true;
        c.properties.vendor = spec.vendor;
        c.properties.product = spec.product;
        drive = std::make_shared<tvx::simdrive::SimMmcDrive>(spec, fake);
        drive->insertMedium(medium, false);
        c.target = wrap ? wrap(drive) : drive;
        path = backend->plugDrive(c);
        tvx::RunLoop::current().pumpUntilIdle();
        ref = listedRefOf(path);
        return ref;
    }

    tvx::FakeClock fake;
    tvx::ScopedClock scope{fake};
    std::shared_ptr<tvx::device::SimBackend> backend;
    std::shared_ptr<tvx::simdrive::SimMmcDrive> drive;
    std::string path;
    DC_DeviceRef ref = kDC_NoDevice;
};

}  // namespace tvx::test

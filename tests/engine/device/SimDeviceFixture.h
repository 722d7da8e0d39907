// A device layer started over a simulated registry, on the test thread's run loop, in fake time.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/device/DeviceConnection.h"
#include "engine/device/DeviceConnectionInternal.h"
#include "platform/core/Clock.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/DeviceRefs.h"

// Gives each test a device layer that talks to scripted drives instead of hardware. SetUp installs
// the simulated backend before it starts the layer, plug adds a drive and lets the run loop deal
// with its arrival, and listed and refOf read back what the layer then reports. The derived
// fixture goes one step further and leaves a drive with a medium in it.
class SimDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = std::make_shared<tvx::device::SimBackend>(fake);
        DC_SetBackend(backend);
        DC_Init(nullptr);
    }
    void TearDown() override {
        for (const auto& d : listed()) DC_LockDevice(d.deviceRef, 0);
        DC_Term();
        // Work still queued after DC_Term runs here, while the backend is still installed.
        pump();
        DC_SetBackend(nullptr);
    }

    static void pump() { tvx::RunLoop::current().pumpUntilIdle(); }

    struct Plugged {
        std::string path;
        std::shared_ptr<tvx::device::ScriptedTarget> target;
    };

    Plugged plug(const std::string& name, bool authoring = true, std::string vendor = "TVXSIM") {
        tvx::device::SimDriveConfig c;
        c.deviceName = name;
        c.properties.authoring = authoring;
        c.properties.interconnect = "ATAPI";
        c.properties.vendor = vendor;
        c.properties.product = "Simulated Writer";
        c.properties.revision = "1.00";
        auto target = std::make_shared<tvx::device::ScriptedTarget>();
        // The config and the returned Plugged share this target, so a test can go on scripting the
        // drive after it is plugged.
        c.target = target;
        Plugged p{backend->plugDrive(c), target};
        pump();
        return p;
    }

    static std::vector<DC_Device> listed() {
        DC_Device* list = nullptr;
        const short n = DC_GetConnectedDeviceList(&list);
        std::vector<DC_Device> out(list, list + n);
        std::free(list);
        return out;
    }

    static DC_DeviceRef refOf(const std::string& path) { return tvx::test::listedRefOf(path); }

    tvx::FakeClock fake;
    // Declared after fake, so it is destroyed first and does not outlive the clock it was given.
    tvx::ScopedClock scope{fake};
    std::shared_ptr<tvx::device::SimBackend> backend;
};

// One ready writer with a medium, its command log cleared.
class SimReadyDriveTest : public SimDeviceTest {
  protected:
    void SetUp() override {
        SimDeviceTest::SetUp();
        drive = plug("sr0");
        drive.target->insertMedium({});
        pump();
        ref = refOf(drive.path);
        // Last, so that the log holds nothing from plugging the drive and inserting the medium.
        backend->clearCommandLog();
    }

    DC_DeviceRef ref = kDC_NoDevice;
    Plugged drive;
};

// The panels' world in a test: the simulated drives of a machine description on a fake clock, the
// device layer over them, the application's drive list (g_updatedDeviceList) and a supported-drive
// database of the test's own in a temporary folder.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "GUI/DataModels/DeviceListManager.h"
#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Strings.h"
#include "platform/core/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/simdrive/DriveDescription.h"
#include "tests/support/DeviceRefs.h"
#include "tests/support/TempFolder.h"

namespace tvx::test {

class PanelWorld {
  public:
    // The order matters: the database is written before the drive list that is given its folders,
    // and the backend is set before DC_Init. The pump then delivers what the start queued, before
    // the list is made.
    explicit PanelWorld(const std::string& description = TVX_SOURCE_DIR
                        "/platform/simdrive/examples/machine.json")
        : where{tmp.mkdir("shipped"), tmp.mkdir("user")} {
        std::string error;
        if (!tvx::simdrive::loadDriveDescriptionFile(description, machine, &error, fake))
            QFAIL(("machine: " + error).c_str());
        ship(defaultRecords(), 41);
        DC_SetBackend(machine.backend);
        DC_Init(nullptr);
        pump();
        DeviceListManager::Options o;
        o.text = [](const std::string& key) { return tvx::appkit::guiMsg(key.c_str()).toStdString(); };
        o.database = where;
        g_updatedDeviceList = new DeviceListManager(std::move(o));
    }
    // Takes things down in reverse: the list goes while the device layer is still up, and the last
    // pump drains what DC_Term queued before the backend is taken away.
    ~PanelWorld() {
        delete g_updatedDeviceList;
        g_updatedDeviceList = nullptr;
        DC_Term();
        pump();
        DC_SetBackend(nullptr);
    }

    static std::vector<tvx::bdb::Record> defaultRecords() {
        std::vector<tvx::bdb::Record> r(3);
        r[0].vendor = "TVXSIM", r[0].model = "DVD-RW SIMWRITER";
        r[1].vendor = "SONY", r[1].model = "CD-RW  CRX140E";
        r[2].vendor = "TVXSIM", r[2].model = "DVD+RW SIMWRITER";
        return r;
    }
    void ship(const std::vector<tvx::bdb::Record>& records, std::uint32_t version) {
        tmp.write("shipped/Zava32.bdb", tvx::bdb::encodeDatabase(version, records));
    }
    // Delivers what the device layer and the notification centre queued.
    void pump() {
        // Two queues are emptied in turn, and handling one may fill the other, hence several
        // rounds.
        for (int i = 0; i < 3; ++i) {
            tvx::RunLoop::current().pumpUntilIdle();
            QCoreApplication::processEvents();
        }
    }
    std::string pathOf(const char* device) const {
        // Matches the end of the path. The length check comes first because the subtraction is
        // unsigned and would wrap for a path shorter than the name. No match gives an empty
        // string.
        for (const auto& p : machine.paths)
            if (p.size() >= std::strlen(device) &&
                p.compare(p.size() - std::strlen(device), std::string::npos, device) == 0)
                return p;
        return {};
    }
    DC_DeviceRef refOf(const char* device) const { return listedRefOf(pathOf(device)); }

    // Members are built in this order and destroyed in reverse. The clock must precede the scope
    // that installs it, and tmp must precede where, which is filled from its folders.
    tvx::FakeClock fake;
    tvx::ScopedClock scope{fake};
    TempFolder tmp{"tvx-panels"};
    tvx::bdb::Locations where;
    tvx::simdrive::LoadedDrives machine;
};

}  // namespace tvx::test

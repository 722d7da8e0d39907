// tvx-drives: lists the drives the device layer finds (the Linux registry, or the simulated drives
// of the description file named by TVX_SIMULATED_DRIVES). A developer tool.
//
//   tvx-drives        the device layer's list
//   tvx-drives list   the program's drive list: every entry with its capabilities from the
//                     supported-drive database, then the number of supported entries
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GUI/DataModels/DeviceListManager.h"
#include "engine/device/DeviceConnection.h"
#include "engine/device/MMCCommands.h"
#include "platform/device/DriveBackend.h"
#include "platform/runloop/RunLoop.h"

namespace {

const char* yesNo(bool b) {
    return b ? "yes" : "no";
}

void printDriveList() {
    DeviceListManager drives;
    const int n = drives.numberOfAllDrives();
    for (int i = 0; i < n; ++i) {
        const char* role = drives.isCDImageReader(i)   ? " (image reader)"
                           : drives.isCDImageWriter(i) ? " (image writer)"
                                                       : "";
        const auto entry = drives.entryAtIndex(i);
        std::printf("%s%s\n", drives.titleOfDriveByIndex(i, true).c_str(), role);
        std::printf("   supported %s, status \"%s\", kind %u\n", yesNo(drives.isSupportedDrive(i)),
                    deviceStatusKey(drives.statusOfDevice(drives.getDeviceRefByIndex(i))),
                    entry ? entry->kind : 0u);
        std::printf("   BURN-Proof %s, JustLink %s, SAO %s\n", yesNo(drives.driveSupportBurnProof(i)),
                    yesNo(drives.driveSupportJustLink(i)), yesNo(drives.driveSupportSAO(i)));
        std::printf("   CD-R: %s\n   CD-RW: %s\n   DVD-R: %s\n   DVD-RW: %s\n",
                    drives.driveCDRSpeedString(i).c_str(), drives.driveCDRWSpeedString(i).c_str(),
                    drives.driveDVDRSpeedString(i).c_str(), drives.driveDVDRWSpeedString(i).c_str());
        std::printf("   firmware \"%s\", cache %s, write continue %s\n", drives.driveFirmware(i).c_str(),
                    drives.driveCacheSize(i).c_str(),
                    yesNo(entry && entry->deviceRef != kDC_ImageDeviceRef &&
                          drives.isSONYWriteContinueDrive(entry->deviceRef)));
    }
    std::printf("supported drives: %d\n", drives.numberOfSupportedDrives());
}

}  // namespace

int main(int argc, char** argv) {
    const bool drivesList = argc == 2 && std::string(argv[1]) == "list";
    if (argc > 1 && !drivesList) {
        std::fprintf(stderr, "usage: tvx-drives [list]\n");
        return 2;
    }
    auto backend = tvx::device::makeDefaultBackend();
    DC_SetBackend(backend);
    DC_Init(nullptr);
    tvx::RunLoop::current().pumpUntilIdle();
    if (drivesList) {
        printDriveList();
        DC_Term();
        return 0;
    }

    DC_Device* list = nullptr;
    const short n = DC_GetConnectedDeviceList(&list);
    std::printf("Drive back-end: %s; %d drive%s\n", backend->name(), n, n == 1 ? "" : "s");
    for (short i = 0; i < n; ++i) {
        const DC_Device& d = list[i];
        std::string path;
        DC_GetDevicePath(d.deviceRef, &path);
        const bool ready = d.kind == 2 && MMC_TestUnitReady(d.deviceRef, nullptr) == 0;
        std::printf("  [%u] %-8s %-16s %-4s  %s, kind %u, buffer %u KB, %s\n    %s\n", d.deviceRef,
                    d.vendorName, d.productName, d.revisionLevel, d.interconnect[0] ? d.interconnect : "?",
                    d.kind, d.bufferSizeKB,
                    d.kind == 1 ? "read-only"
                    : ready     ? "medium ready"
                                : "no medium ready",
                    path.c_str());
    }
    std::free(list);
    DC_Term();
    return 0;
}

// tvx-drives: lists the drives the device layer finds (the Linux registry, or the simulated drives
// of the description file named by TVX_SIMULATED_DRIVES). A developer tool.
//
//   tvx-drives        the device layer's list
//   tvx-drives list   the program's drive list: every entry with its capabilities from the
//                     supported-drive database and its disc, then the number of supported entries
//   tvx-drives disc|cdtext|speed|eject|load N, erase N quick|full, export N DIR, image-info FILE
//                     (FILE: a disc image, .kcd, .iso or .cue)
//                     the disc queries and drive actions on entry N of the list (DiscCommands.cpp)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GUI/DataModels/DeviceListManager.h"
#include "engine/burn/answers/DriveAnswers.h"
#include "engine/device/DeviceConnection.h"
#include "engine/device/MMCCommands.h"
#include "platform/device/DriveBackend.h"
#include "platform/runloop/RunLoop.h"
#include "tools/drives/DiscCommands.h"

namespace {

// The medium as a person names it: the drive's current profile and the disc's status.
std::string mediumOf(DC_DeviceRef ref) {
    std::uint8_t config[8] = {};
    std::uint16_t profile = 0;
    if (MMC_GetConfiguration(ref, 1, 0, config, sizeof config, nullptr) != 0 ||
        !parseCurrentProfile(config, sizeof config, &profile))
        return "no medium";
    namespace pr = tvx::mmc::profile;
    const char* name = profile == pr::kCDROM                                                ? "CD-ROM"
                       : profile == pr::kCDR                                                ? "CD-R"
                       : profile == pr::kCDRW                                               ? "CD-RW"
                       : profile == pr::kDVDROM                                             ? "DVD-ROM"
                       : profile == pr::kDVDRSequential                                     ? "DVD-R"
                       : profile == pr::kDVDRWRestricted || profile == pr::kDVDRWSequential ? "DVD-RW"
                       : profile == pr::kDVDPlusRW                                          ? "DVD+RW"
                       : profile == pr::kDVDPlusR                                           ? "DVD+R"
                       : profile == 0                                                       ? nullptr
                                                                                            : "other medium";
    if (!name) return "no medium";
    std::uint8_t info[34] = {};
    if (MMC_GetDiscInfo(ref, info, sizeof info, nullptr) != 0) return name;
    static const char* const kStatus[] = {"blank", "appendable", "complete", "other"};
    return std::string(name) + ", " + kStatus[info[2] & 3];
}

const char* yesNo(bool b) {
    return b ? "yes" : "no";
}

// False, with a line on standard error, when the database cannot be found or read: the list would
// call every drive unsupported.
bool printDriveList() {
    DeviceListManager drives;
    drives.checkDiskStatusProgress(kDC_NoDevice);
    const int n = drives.numberOfAllDrives();
    for (int i = 0; i < n; ++i) {
        const auto entry = drives.entryAtIndex(i);
        // The pseudo-drives have no identity of their own; the windows name them as here.
        if (drives.isCDImageReader(i) || drives.isCDImageWriter(i))
            std::printf("%d. %s\n", i + 1, drives.isCDImageReader(i) ? "CD Image Reader" : "CD Image Writer");
        else
            std::printf("%s\n", drives.titleOfDriveByIndex(i, true).c_str());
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
        if (entry && entry->deviceRef != kDC_ImageDeviceRef) {
            const DiscInDriveInfo& d = entry->discInfo;
            if (d.busyElsewhere)
                std::printf("   disc unknown: the drive is at work on it for another program\n");
            else
                std::printf(
                    "   disc \"%s\", tray %s, status %u, type 0x%02X, rewritable %s, free %u, used %u\n",
                    discTypeEnumKey(d.discTypeEnum), d.trayStatus ? "open or no disc" : "closed",
                    d.discStatus, d.discType, yesNo(d.rewritable), d.freeBlocks, d.usedBlocks);
        }
    }
    std::printf("supported drives: %d\n", drives.numberOfSupportedDrives());
    if (!tvx::bdb::resolveDatabase(tvx::bdb::defaultLocations())) {
        std::fprintf(stderr, "tvx-drives: no usable supported-drive database\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool drivesList = argc == 2 && std::string(argv[1]) == "list";
    const bool discCommand = argc > 1 && isDiscCommand(argv[1]);
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
        return usageOfDiscCommands(nullptr);
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::printf("tvx-drives (Torvane X) %s\n", TVX_PROJECT_VERSION);
        return 0;
    }
    if (argc > 1 && !drivesList && !discCommand) {
        const std::string why = std::string(argv[1]) == "list" ? "list takes nothing more"
                                                               : "unknown command " + std::string(argv[1]);
        return usageOfDiscCommands(why.c_str());
    }
    std::string backendError;
    auto backend = tvx::device::makeDefaultBackend(&backendError);
    if (!backendError.empty()) {
        // Listing no drive would read as a machine without drives.
        std::fprintf(stderr, "tvx-drives: %s\n", backendError.c_str());
        return 1;
    }
    DC_SetBackend(backend);
    if (const tvx::Status s = DC_Init(nullptr); s != tvx::kNoErr) {
        std::fprintf(stderr, "tvx-drives: %s (back-end %s, error %d)\n", tvx::statusText(s), backend->name(),
                     int(s));
        return 1;
    }
    tvx::RunLoop::current().pumpUntilIdle();
    if (drivesList) {
        const bool listed = printDriveList();
        DC_Term();
        return listed ? 0 : 1;
    }
    if (discCommand) {
        const int status = runDiscCommand(argc, argv, backend);
        DC_Term();
        return status;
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
                    d.kind == 1                    ? "read-only"
                    : ready                        ? "medium ready"
                    : MMC_DriveIsBusy(d.deviceRef) ? "busy with its disc"
                                                   : "no medium ready",
                    path.c_str());
        if (d.kind == 2) std::printf("    medium: %s\n", mediumOf(d.deviceRef).c_str());
    }
    std::free(list);
    DC_Term();
    return 0;
}

// tvx-drives: lists the drives the device layer finds (the Linux registry, or the simulated drives
// of the description file named by TVX_SIMULATED_DRIVES). A developer tool.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/device/DeviceConnection.h"
#include "engine/device/MMCCommands.h"
#include "platform/device/DriveBackend.h"
#include "platform/runloop/RunLoop.h"

int main() {
    auto backend = tvx::device::makeDefaultBackend();
    DC_SetBackend(backend);
    DC_Init(nullptr);
    tvx::RunLoop::current().pumpUntilIdle();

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

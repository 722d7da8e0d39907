// The registry back-end the application runs on. A drive description file named by
// TVX_SIMULATED_DRIVES gives simulated drives (none when the file cannot be loaded, so a broken
// demo set-up never reaches the real drives); otherwise the machine's own drives through udev.
#include <cstdlib>

#include "platform/core/Log.h"
#include "platform/device/DriveBackend.h"
#include "platform/device/linux/LinuxBackend.h"
#include "platform/device/sim/SimBackend.h"
#include "platform/simdrive/DriveDescription.h"

namespace tvx::device {

std::shared_ptr<DriveBackend> makeDefaultBackend() {
    std::string error;
    auto backend = makeDefaultBackend(&error);
    if (!error.empty()) tvx::logf(tvx::LogLevel::Error, "%s", error.c_str());
    return backend;
}

std::shared_ptr<DriveBackend> makeDefaultBackend(std::string* error) {
    const char* file = std::getenv("TVX_SIMULATED_DRIVES");
    if (file && *file) {
        simdrive::LoadedDrives drives;
        std::string why;
        if (simdrive::loadDriveDescriptionFile(file, drives, &why)) return drives.backend;
        if (error) *error = std::string("simulated drives not loaded from ") + file + ": " + why;
        return std::make_shared<SimBackend>();
    }
    return std::make_shared<LinuxBackend>();
}

}  // namespace tvx::device

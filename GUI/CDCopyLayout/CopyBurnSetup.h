// The burn-process settings of a disc copy, in the window's order: a copy on its road (drive to
// drive, to an image file, image file to drive), and the read of a disc into a temporary image.
#pragma once

#include <cstdint>
#include <string>

#include "GUI/BaseLayout/BurnSetterCalls.h"
#include "engine/device/DeviceConnection.h"

namespace tvx::gui {

struct CopyBurnSettings {
    DC_DeviceRef source = 0;       // kDC_ImageDeviceRef: the image reader
    DC_DeviceRef destination = 0;  // kDC_ImageDeviceRef: the image writer
    std::string sourceImagePath;
    std::string destinationImagePath;
    bool simulate = false;
    int closeDiscMethod = 0;  // 1: close the disc after the copy
    bool sao = true;
    std::uint32_t speed = 0;
    std::uint32_t cacheKB = 0;
    bool burnProof = false;
    BP_ThreadCreatorProc threadCreator = nullptr;
};

// 0x30A to an image file, 0x40A from an image file to a drive, 0x50A drive to drive.
std::uint32_t copyBurnType(DC_DeviceRef source, DC_DeviceRef destination);

// A copy's setters. An image file is never a test write (the later call wins).
void applyCopyBurnSettings(BurnSetterCalls& calls, std::uint32_t ref, const CopyBurnSettings& s);

// The read of the source drive into the temporary image at `s.destinationImagePath`; with
// `ejectAfterRead` the engine ejects the disc once it is read.
void applyTempImageReadSettings(BurnSetterCalls& calls, std::uint32_t ref, const CopyBurnSettings& s,
                                bool ejectAfterRead);

}  // namespace tvx::gui

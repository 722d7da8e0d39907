// The burn-process settings of a data layout's burn, in the order the window gives them, through the
// setters' interface (BurnSetterCalls).
#pragma once

#include <cstdint>
#include <string>

#include "GUI/BaseLayout/BurnSetterCalls.h"
#include "engine/burn/BurnProcess.h"
#include "engine/device/DeviceConnection.h"

namespace tvx::gui {

// What a data layout window burns with.
struct DataBurnSettings {
    DC_DeviceRef writer = 0;  // kDC_ImageDeviceRef: an image file
    FS_Tree* tree = nullptr;
    bool simulate = false;
    std::string imagePath;
    int closeDiscMethod = 0;  // 1: close the disc after the burn
    std::uint32_t speed = 0;
    std::uint32_t format = 2;
    std::uint32_t cacheKB = 0;
    bool xa = false;
    bool appleExt = true;
    ISO9660Identifiers identifiers;
    bool sao = false;
    bool burnProof = false;
    BP_ThreadCreatorProc threadCreator = nullptr;
};

// 0x101 to an image file, 0x201 to a drive.
std::uint32_t dataBurnType(DC_DeviceRef writer);

// The setters in the window's order. An image file is never a test write (the later call wins);
// a drive's disc is closed only when asked, the engine's default leaving it open.
void applyDataBurnSettings(BurnSetterCalls& calls, std::uint32_t ref, const DataBurnSettings& s);

}  // namespace tvx::gui

#include <cstdlib>

#include "engine/burn/cdtext/CDText.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"

std::uint32_t getCDTEXTDataFromDevice(std::uint32_t deviceRef, void** raw) {
    if (raw == nullptr) return 0;
    *raw = nullptr;
    if (deviceRef == kDC_NoDevice || deviceRef == kDC_ImageDeviceRef) return 0;
    // Cleared first: bytes the drive did not send read as zero, never as stale memory.
    auto* answer = static_cast<std::uint8_t*>(std::calloc(1, kCDTextTOCAnswerSize));
    if (answer == nullptr) return 0;
    MMC_SenseData sense{};
    // READ TOC/PMA/ATIP format 5 (CD-Text), MSF, through the platform while the drive is free and
    // as a command of our own while it is held exclusively.
    tvx::Status s = DC_MacX_ReadTOC(deviceRef, 1, 5, 0, answer, std::uint16_t(kCDTextTOCAnswerSize), &sense);
    if (s == kDC_ErrAskByCommand)
        s = MMC_GetTOC(deviceRef, answer, std::uint16_t(kCDTextTOCAnswerSize), 5, 0, 1, &sense);
    std::uint32_t size = 0;
    if (s == 0) size = ConvertTOCAnswerToRawCDTextData(answer, kCDTextTOCAnswerSize, raw);
    std::free(answer);
    return size;
}

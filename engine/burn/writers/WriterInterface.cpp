#include "engine/burn/writers/WriterInterface.h"

#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/writers/DriveWriter.h"
#include "engine/burn/writers/ImageWriter.h"
#include "platform/core/HandleTable.h"

namespace {

// Never destroyed: a writer thread may still look its writer up while the program's static storage
// goes (an exit() from elsewhere).
tvx::HandleTable<myBurnEng_Pack>& writers() {
    static auto* table = new tvx::HandleTable<myBurnEng_Pack>;
    return *table;
}

enum class Target { None, Image, Drive };

Target targetOf(std::uint32_t handle) {
    auto w = findWriter(handle);
    if (!w || w->deviceRef == kDC_NoDevice) return Target::None;
    return w->deviceRef == kDC_ImageDeviceRef ? Target::Image : Target::Drive;
}

}  // namespace

myBurnEng_Pack::myBurnEng_Pack() = default;
myBurnEng_Pack::~myBurnEng_Pack() = default;

std::shared_ptr<myBurnEng_Pack> findWriter(std::uint32_t handle) {
    return handle == 0 ? nullptr : writers().find(handle);
}

std::uint32_t addWriter(std::shared_ptr<myBurnEng_Pack> record) {
    return writers().add(std::move(record));
}

void removeWriter(std::uint32_t handle) {
    writers().remove(handle);
}

extern "C" {

tvx::Status CDWriterEx_CloseCD(std::uint32_t handle, std::uint8_t) {
    switch (targetOf(handle)) {
        case Target::Image:
            return image_CDWriterEx_CloseCD(handle);
        case Target::Drive:
            return device_CDWriterEx_CloseCD(handle);
        default:
            return tvx::kErrBadArgument;
    }
}

tvx::Status CDWriterEx_AbandonCD(std::uint32_t handle) {
    if (targetOf(handle) == Target::Image) return image_CDWriterEx_AbandonCD(handle);
    return CDWriterEx_CloseCD(handle, 0);
}

tvx::Status CDWriterEx_StopCD(std::uint32_t handle, std::uint8_t) {
    return targetOf(handle) == Target::None ? tvx::kErrBadArgument : tvx::kNoErr;
}

tvx::Status CDWriterEx_CreateSession(std::uint32_t handle, std::uint8_t sessionFormat,
                                     std::uint8_t firstTrackMode, std::int32_t startAddress,
                                     const void* cueSheet, std::uint32_t cueSheetLength, const void* cdText,
                                     std::uint32_t cdTextLength, std::uint8_t) {
    switch (targetOf(handle)) {
        case Target::Image:
            return image_CDWriterEx_CreateSession(handle, sessionFormat, firstTrackMode, startAddress, cdText,
                                                  cdTextLength);
        case Target::Drive:
            return device_CDWriterEx_CreateSession(handle, sessionFormat, firstTrackMode, startAddress,
                                                   cueSheet, cueSheetLength);
        default:
            return tvx::kErrBadArgument;
    }
}

tvx::Status CDWriterEx_CloseSession(std::uint32_t handle) {
    switch (targetOf(handle)) {
        case Target::Image:
            return image_CDWriterEx_CloseSession(handle);
        case Target::Drive:
            return device_CDWriterEx_CloseSession(handle);
        default:
            return tvx::kErrBadArgument;
    }
}

tvx::Status CDWriterEx_CreateTrack(std::uint32_t handle, std::uint8_t trackNumber, std::uint8_t trackMode,
                                   std::uint16_t blockSize, std::uint16_t pregap, const char* trackText,
                                   std::int32_t startAddress, std::uint8_t control) {
    switch (targetOf(handle)) {
        case Target::Image:
            return image_CDWriterEx_CreateTrack(handle, trackNumber, trackMode, blockSize, pregap, trackText,
                                                startAddress);
        case Target::Drive:
            return device_CDWriterEx_CreateTrack(handle, trackNumber, trackMode, pregap, control);
        default:
            return tvx::kErrBadArgument;
    }
}

tvx::Status CDWriterEx_CloseTrack(std::uint32_t handle) {
    switch (targetOf(handle)) {
        case Target::Image:
            return image_CDWriterEx_CloseTrack(handle);
        case Target::Drive:
            return device_CDWriterEx_CloseTrack(handle);
        default:
            return tvx::kErrBadArgument;
    }
}

tvx::Status CDWriterEx_WriteCD(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                               std::uint16_t blockSize, const std::atomic<bool>* abortFlag) {
    return CDWriterEx_WriteCDCounted(handle, buffer, blockCount, blockSize, abortFlag, nullptr);
}

tvx::Status CDWriterEx_WriteCDEmptySectors(std::uint32_t handle, const void*, std::uint32_t, std::uint16_t,
                                           std::uint16_t) {
    return targetOf(handle) == Target::None ? tvx::kErrBadArgument : tvx::kNoErr;
}

tvx::Status CDWriterEx_GetCurrentSense(std::uint32_t handle, MMC_SenseData* out) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    if (out) *out = w->curSense;
    return tvx::kNoErr;
}

}  // extern "C"

std::uint32_t CDWriterEx_CreateCD(const CDWriterEx_Options& options, MMC_SenseData* sense, tvx::Status* why) {
    if (sense) *sense = MMC_SenseData{};
    if (why) *why = kBP_ErrOpenTarget;
    if (options.deviceRef == kDC_ImageDeviceRef) {
        if (options.imagePath.empty()) return 0;
        return image_CDWriterEx_CreateCD(options);
    }
    if (options.deviceRef == kDC_NoDevice) return 0;
    return device_CDWriterEx_CreateCD(options, sense, why);
}

void CDWriterEx_TakeNotes(std::uint32_t handle, std::vector<std::string>* notes) {
    auto w = findWriter(handle);
    if (!w || !notes) return;
    for (std::string& n : w->notes) notes->push_back(std::move(n));
    w->notes.clear();
}

tvx::Status CDWriterEx_WriteCDCounted(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                                      std::uint16_t blockSize, const std::atomic<bool>* abortFlag,
                                      std::uint32_t* written) {
    switch (targetOf(handle)) {
        case Target::Image:
            return image_CDWriterEx_WriteCD(handle, buffer, blockCount, written);
        case Target::Drive:
            return device_CDWriterEx_WriteCD(handle, buffer, blockCount, blockSize, abortFlag, written);
        default:
            if (written) *written = 0;
            return tvx::kErrBadArgument;
    }
}

tvx::Status CDWriterEx_SetImageCatalog(std::uint32_t handle, const std::string& catalog) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    if (w->imageFile) w->imageFile->SetCatalog(catalog);
    return tvx::kNoErr;
}

tvx::Status CDWriterEx_SetImageTrackCodes(std::uint32_t handle, const ImageTrackCodes& codes) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    if (w->imageFile) w->imageFile->SetNextTrackCodes(codes);
    return tvx::kNoErr;
}

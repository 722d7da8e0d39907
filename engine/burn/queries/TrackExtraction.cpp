#include "engine/burn/queries/TrackExtraction.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "engine/burn/producers/DPM_DeviceFileTrack.h"
#include "engine/burn/producers/DPM_DeviceTrack.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/HandleTable.h"

namespace {

struct Extraction {
    std::mutex lock;  // held by a continue while it reads, and by the end while it closes
    std::unique_ptr<DPM_Base> reader;
    DC_DeviceRef drive = kDC_NoDevice;
    bool reserved = false;  // an authoring drive reserved by the start
};

// Never destroyed: an extraction's thread may still look it up while the program's static storage
// goes (an exit() from elsewhere).
tvx::HandleTable<Extraction>& extractions() {
    static auto* table = new tvx::HandleTable<Extraction>;
    return *table;
}

// A read-only drive's track, read through the raw device the system names for its disc.
std::unique_ptr<DPM_Base> rawTrack(DC_DeviceRef ref, std::uint16_t track) {
    GDT_DiscInfo* info = nullptr;
    std::string path;
    if (discInfoFromPureReader(ref, &info, nullptr, &path) != tvx::kNoErr || info == nullptr) return nullptr;
    std::unique_ptr<DPM_Base> reader;
    if (!path.empty() && track <= info->tracks) {
        const GDT_TrackEntry& e = info->track[track - 1];
        reader = std::make_unique<DPM_DeviceFileTrack>(path.c_str(), e.start, e.length);
    }
    std::free(info);
    return reader;
}

}  // namespace

GDT_ExtractHandle GDT_ExtractTrack_Start(DC_DeviceRef ref, std::uint16_t track, std::uint16_t* blockSize,
                                         std::uint32_t* blockCount) {
    if (ref == kDC_NoDevice || blockSize == nullptr || blockCount == nullptr || track == 0) return 0;
    const bool authoring = ref == kDC_ImageDeviceRef || !DC_MacX_IsPureReader(ref);
    auto e = std::make_shared<Extraction>();
    e->drive = ref;
    if (authoring)
        e->reader = std::make_unique<DPM_DeviceTrack>(ref, track);
    else
        e->reader = rawTrack(ref, track);
    if (!e->reader) return 0;
    *blockSize = 0;
    *blockCount = e->reader->PrepareAll(blockSize, nullptr, nullptr);
    if (*blockSize == 0 || *blockCount == 0) return 0;
    const GDT_ExtractHandle handle = extractions().add(e);
    if (handle == 0) return 0;
    if (authoring) {
        GDT_ReserveDrive(ref, 1);
        e->reserved = true;
    }
    return handle;
}

tvx::Status GDT_ExtractTrack_Continue(GDT_ExtractHandle handle, std::uint32_t count, void* buffer,
                                      std::uint32_t bufferLength, std::uint32_t* blocksRead) {
    if (blocksRead) *blocksRead = 0;
    auto e = extractions().find(handle);
    if (!e || count == 0 || buffer == nullptr || blocksRead == nullptr) return tvx::kErrBadArgument;
    std::lock_guard<std::mutex> g(e->lock);
    if (!e->reader) return tvx::kErrBadArgument;  // ended meanwhile
    const std::uint32_t blockSize = e->reader->BlockSize();
    if (blockSize == 0 || bufferLength < blockSize) return tvx::kErrBadArgument;
    const std::uint32_t fits = bufferLength / blockSize;
    return e->reader->NextBlocks(buffer, count < fits ? count : fits, blocksRead);
}

std::uint32_t GDT_ExtractTrack_UnreadBlocks(GDT_ExtractHandle handle) {
    auto e = extractions().find(handle);
    if (!e) return 0;
    std::lock_guard<std::mutex> g(e->lock);
    return e->reader ? e->reader->UnreadBlocks() : 0;
}

std::string GDT_ExtractTrack_Failure(GDT_ExtractHandle handle) {
    auto e = extractions().find(handle);
    if (!e) return {};
    std::lock_guard<std::mutex> g(e->lock);
    if (!e->reader) return {};
    const DPM_Refusal& r = e->reader->Refusal();
    return r.item.empty() ? r.reason : r.item + ": " + r.reason;
}

tvx::Status GDT_ExtractTrack_End(GDT_ExtractHandle handle, bool release) {
    auto e = extractions().remove(handle);
    if (!e) return tvx::kNoErr;
    std::lock_guard<std::mutex> g(e->lock);
    e->reader.reset();
    if (release && e->reserved) GDT_ReserveDrive(e->drive, 0);
    return tvx::kNoErr;
}

#include "engine/burn/queries/TrackExtraction.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/burn/producers/DPM_Blank.h"
#include "engine/burn/producers/DPM_DeviceFileTrack.h"
#include "engine/burn/producers/DPM_DeviceTrack.h"
#include "engine/burn/producers/DPM_Sequence.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/HandleTable.h"

namespace {

struct Extraction {
    std::mutex lock;  // held by a continue while it reads, and by the end while it closes
    std::unique_ptr<DPM_Base> reader;
    std::vector<std::unique_ptr<DPM_Base>> parts;  // what a reader of several parts reads
    DC_DeviceRef drive = kDC_NoDevice;
    bool reserved = false;  // an authoring drive reserved by the start
    GDT_ExtractPregaps pregaps;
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

constexpr std::uint32_t kAudioBlock = 2352;

// A track of a CD as the authoring drive reports it: its session, kind, first block and blocks.
struct CDTrack {
    std::uint8_t session = 0;
    bool audio = false;
    std::uint32_t start = 0, blocks = 0;
    std::uint32_t end() const { return start + blocks; }
};
std::optional<CDTrack> cdTrack(DPM_DeviceTrack& t) {
    CDTrack c;
    c.blocks = t.PrepareAll(nullptr, nullptr, nullptr);
    if (c.blocks == 0 || t.IsDVD() ||
        t.GetTrackParams(&c.session, &c.audio, nullptr, &c.start, nullptr) != tvx::kNoErr)
        return std::nullopt;
    return c;
}

// The pregap before `track` (first block `start`) when it holds sound, as a reader of its blocks,
// or null: from where its INDEX 00 begins by the Q sub-channel, looked for back to `from`, else
// from the end of the track before (`reportedEnd`), as a copy finds it.
std::unique_ptr<DPM_DeviceTrack> pregapSound(DC_DeviceRef ref, std::uint16_t track, std::uint32_t from,
                                             std::uint32_t start, std::uint32_t reportedEnd) {
    const std::uint32_t first = deviceTrackPregapStart(ref, track, from, start, reportedEnd)
                                    .value_or(std::min(std::max(from, reportedEnd), start));
    if (first >= start || first < from) return nullptr;
    auto gap = std::make_unique<DPM_DeviceTrack>(ref, track);
    gap->PrepareAll(nullptr, nullptr, nullptr);
    gap->ReadPregap(first, start - first);
    if (gap->BlockSize() != kAudioBlock || !gap->HoldsSound()) return nullptr;
    return gap;
}

// An audio track of a CD read with the sound of the pregaps that go with it: the next audio
// track's at its end, and its own at its start where no audio track comes before it in its
// session (a later session's first track has only the silent gap every session has).
void addPregapSound(Extraction& e, DC_DeviceRef ref, std::uint16_t number) {
    auto* track = static_cast<DPM_DeviceTrack*>(e.reader.get());
    const std::optional<CDTrack> self = cdTrack(*track);
    if (!self || !self->audio) return;
    std::optional<CDTrack> before;
    if (number > 1) {
        DPM_DeviceTrack reader(ref, std::uint16_t(number - 1));
        before = cdTrack(reader);
        if (before && before->session != self->session) before.reset();
    }
    std::vector<DPM_Base*> parts;
    if (before && before->audio) {
        if (auto own = pregapSound(ref, number, before->start + 1, self->start, before->end()))
            e.pregaps.inTrackBefore = self->start - std::min(before->end(), self->start - own->TotalBlocks());
    } else if (before || number == 1) {
        const std::uint32_t from = before ? before->start + 1 : 0;
        if (auto own = pregapSound(ref, number, from, self->start, before ? before->end() : 0)) {
            e.pregaps.before = own->TotalBlocks();
            parts.push_back(own.get());
            e.parts.push_back(std::move(own));
        }
    }
    parts.push_back(track);
    // The next track's pregap, behind this track's reported end: blocks between the two (a
    // run-out) as silence, the pregap's own as the disc holds them.
    DPM_DeviceTrack reader(ref, std::uint16_t(number + 1));
    const std::optional<CDTrack> next = number < 99 ? cdTrack(reader) : std::nullopt;
    if (next && next->audio && next->session == self->session) {
        if (auto gap =
                pregapSound(ref, std::uint16_t(number + 1), self->start + 1, next->start, self->end())) {
            const std::uint32_t first = next->start - gap->TotalBlocks();
            if (first < self->end())
                track->SetTotalBlocks(first - self->start);  // it reached into the pregap
            if (first > self->end()) {
                auto silence = std::make_unique<DPM_Blank>(kAudioBlock, first - self->end());
                silence->PrepareAll(nullptr, nullptr, nullptr);
                parts.push_back(silence.get());
                e.parts.push_back(std::move(silence));
            }
            e.pregaps.nextTrack = std::uint16_t(number + 1);
            e.pregaps.after = next->start - std::min(self->end(), first);
            parts.push_back(gap.get());
            e.parts.push_back(std::move(gap));
        }
    }
    if (parts.size() == 1) return;
    auto whole = std::make_unique<DPM_Sequence>(std::move(parts));
    e.parts.push_back(std::move(e.reader));
    e.reader = std::move(whole);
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
    if (authoring && ref != kDC_ImageDeviceRef) addPregapSound(*e, ref, track);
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

GDT_ExtractPregaps GDT_ExtractTrack_Pregaps(GDT_ExtractHandle handle) {
    auto e = extractions().find(handle);
    if (!e) return {};
    std::lock_guard<std::mutex> g(e->lock);
    return e->pregaps;
}

std::string GDT_ExtractPregapsText(std::uint16_t track, const GDT_ExtractPregaps& p) {
    const auto blocks = [](std::uint32_t n) { return std::to_string(n) + (n == 1 ? " block" : " blocks"); };
    std::vector<std::string> parts;
    if (p.before != 0)
        parts.push_back("begins with the " + blocks(p.before) +
                        " of its pregap, which hold sound (no audio track " + "before it keeps them)");
    if (p.nextTrack != 0)
        parts.push_back("ends with the " + blocks(p.after) + " up to track " + std::to_string(p.nextTrack) +
                        ", whose pregap holds sound (that track's own file begins at its first block)");
    std::string text;
    if (!parts.empty()) text = "the file of track " + std::to_string(track) + " " + parts.front();
    if (parts.size() > 1) text += ", and " + parts.back();
    if (p.inTrackBefore != 0)
        text += (text.empty() ? "the sound of track " + std::to_string(track) + "'s pregap"
                              : "; the sound of its pregap") +
                std::string(" (") + blocks(p.inTrackBefore) + ") is at the end of track " +
                std::to_string(track - 1) + "'s file";
    return text;
}

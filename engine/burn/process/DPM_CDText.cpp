/*
 * Feeds raw CD-Text to the lead-in as a block producer, and gathers a track list's texts for
 * building that raw data or reporting texts cut or changed. The producer copies its data at
 * construction, PrepareAll rewinds it, and successive NextBlocks calls continue from one another
 * until the fixed block count is used up. The list functions share one helper, whose result points
 * into the nodes' user data, so the list must stay unchanged while they run.
 */
#include "engine/burn/process/DPM_CDText.h"

#include <algorithm>

#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/burn/cdtext/CDText.h"
#include "engine/burn/process/BurnProcessInternal.h"
#include "engine/content/FS_List.h"

DPM_CDText::DPM_CDText(std::uint32_t blocks, const void* raw, std::uint32_t size) {
    fBlockSize = kCDTextLeadInBlockSize;
    fTotalBlocks = blocks;
    if (raw != nullptr && size > 0) {
        const auto* b = static_cast<const std::uint8_t*>(raw);
        raw_.assign(b, b + size);
    }
}

std::uint32_t DPM_CDText::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    // Without raw data it reports 0 blocks and leaves the caller's block size untouched.
    if (raw_.empty()) return 0;
    if (blockSize) *blockSize = std::uint16_t(kCDTextLeadInBlockSize);
    readOffset_ = 0;
    delivered_ = 0;
    return fTotalBlocks;
}

tvx::Status DPM_CDText::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (buffer == nullptr || count == 0 || delivered == nullptr) return tvx::kErrBadArgument;
    // Clamped to what is left: with 10 blocks in total and 8 delivered, a request for 5 yields 2,
    // and the next one yields 0 with kNoErr, which marks the end.
    const std::uint32_t n = std::min(count, fTotalBlocks - delivered_);
    *delivered = 0;
    if (n == 0 || raw_.empty()) return tvx::kNoErr;
    const tvx::Status s =
        FillCDTextLeadInBlocks(raw_.data(), std::uint32_t(raw_.size()), &readOffset_, buffer, n);
    // On failure the count stays where it was and the caller sees 0 blocks delivered.
    if (s != tvx::kNoErr) return s;
    delivered_ += n;
    *delivered = n;
    return tvx::kNoErr;
}

namespace {

// Each track's texts in list order, null for a track without them.
std::vector<const AudioCDText*> trackTexts(const FS_List* list) {
    // Capped because node indexes and the track counts passed on are 16 bits wide.
    const std::uint32_t n = std::min<std::uint32_t>(list->SizeOfList(), 0xFFFF);
    std::vector<const AudioCDText*> tracks(n, nullptr);
    for (std::uint32_t i = 0; i < n; ++i) {
        const FS_Node* node = list->NodeAtIdx(std::uint16_t(i));
        // The cast is unchecked: user data in this list has to be AudioTrackUserData.
        if (node && node->UsrData())
            tracks[i] = &static_cast<const AudioTrackUserData*>(node->UsrData())->cdText;
    }
    return tracks;
}

}  // namespace

std::vector<CDTextCut> cdTextCutsOfList(const FS_List* list, const AudioCDText& disc,
                                        std::uint16_t leadingTracks) {
    if (list == nullptr) return {};
    const std::vector<const AudioCDText*> tracks = trackTexts(list);
    return CDTextCutTexts(tracks.data(), std::uint16_t(tracks.size()), disc, leadingTracks);
}

std::vector<CDTextChange> cdTextChangesOfList(const FS_List* list, const AudioCDText& disc,
                                              std::uint16_t leadingTracks) {
    if (list == nullptr) return {};
    const std::vector<const AudioCDText*> tracks = trackTexts(list);
    return CDTextLatin1Changes(tracks.data(), std::uint16_t(tracks.size()), disc, leadingTracks);
}

tvx::Status generateCDTEXTRawData(myBP_Pack* record, std::uint16_t leadingTracks) {
    if (record == nullptr || record->settings.audioList == nullptr || record->plan.sessions.empty())
        return tvx::kErrBadArgument;
    const std::vector<const AudioCDText*> tracks = trackTexts(record->settings.audioList);
    const AudioCDText& d = record->settings.discCDText;
    std::uint32_t size = 0;
    void* raw = CreateCDTextData(kCDTextLanguageEnglish, tracks.data(), std::uint16_t(tracks.size()),
                                 d.cdTextTitle, d.cdTextPerformer, d.cdTextSongwriter, d.cdTextComposer,
                                 d.cdTextArranger, size, leadingTracks);
    // The record takes over the new data. A null result still returns kNoErr with size 0, so
    // callers must look at cdTextData to know whether there is CD-Text.
    record->plan.cdTextData.reset(raw);
    record->plan.cdTextSize = raw ? size : 0;
    return tvx::kNoErr;
}

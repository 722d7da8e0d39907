// Fuzzes copy planning without a drive: the first byte chooses the planner. 0: a valid image
// header patched by the input (3 bytes a patch: offset into the session and track records, value)
// through KCDDecodeHeader into the image planner; 1: the input as a full TOC for the raw-device
// planner; 2: a disc summary, track answers and a full TOC for the MMC planner. Each is planned
// session at once and track at once, and every plan that is accepted must keep its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/process/BurnPlan.h"
#include "engine/burn/process/CopyPlanning.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "platform/core/ByteOrder.h"

namespace {

// Each input is turned into a plan by one of three planners, with blank producers in place of
// track data, so no drive or image file is opened. The image route patches a copy of the header
// built here, while the other two supply track factories that answer from arithmetic or from input
// bytes. The whole run happens once per write mode on a fresh pack, and expectBounds then aborts
// on an accepted plan that breaks its limits.
std::vector<std::uint8_t> headerTemplate(std::uint64_t* fileSize) {
    KCDHeader h;
    h.magic = kKCDMagic;
    h.sessionCount = 2;
    h.trackCount = 3;
    std::uint32_t at = kKCDHeaderSize;
    const std::uint32_t sizes[3] = {2352, 2352, 2336};
    const std::uint16_t kinds[3] = {0, 0, 3};
    // Track 2 starts at 1152: 1000 blocks of track 1, then 152 for the run-out and pregap.
    const std::int32_t starts[3] = {0, 1152, 13000};
    for (int i = 0; i < 3; ++i) {
        KCDTRACK& t = h.tracks[i];
        t.number = std::uint16_t(i + 1);
        t.kind = kinds[i];
        t.blockSize = sizes[i];
        t.fileOffset = at;
        t.length = sizes[i] * 1000;
        t.startAddress = starts[i];
        t.pregap = 150;
        at += t.length;
    }
    h.sessions[0] = KCDSESSION{1, 2, 1, 1, 0, 0, 0};
    h.sessions[1] = KCDSESSION{3, 1, 1, 1, 2, 1, 13000};
    std::vector<std::uint8_t> bytes(kKCDHeaderSize);
    // Only the header exists in memory; the size reported also counts the track data, 1000 * (2352
    // + 2352 + 2336) = 7,040,000 bytes.
    KCDEncodeHeader(h, bytes.data());
    *fileSize = at;
    return bytes;
}

void expectBounds(tvx::Status s, const myBP_Pack& r) {
    // A refusal is a valid outcome; only accepted plans are held to the limits.
    if (s != tvx::kNoErr) return;
    if (checkCopyPlan(r) != tvx::kNoErr) std::abort();
    // The end is summed in 64 bits so it cannot wrap: a start of 0x7FFFFFFF with one block gives
    // 0x80000000 and aborts.
    for (const mySession& session : r.plan.sessions)
        for (const myTrack& t : session.tracks)
            if (t.blockCount == 0 || t.blockSize == 0 ||
                std::int64_t(t.startAddress) + t.blockCount > 0x7FFFFFFF)
                std::abort();
}

std::unique_ptr<DPM_Base> blank(std::uint16_t size, std::uint32_t count) {
    auto b = std::make_unique<DPM_Blank>(size, count);
    b->PrepareAll(nullptr, nullptr, nullptr);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t which = data[0] % 3;
    ++data, --size;
    for (bool sao : {true, false}) {
        myBP_Pack r;
        r.plan.bSAO = sao;
        tvx::Status s = tvx::kNoErr;
        if (which == 0) {
            // Must be static like the template: headerTemplate runs only once, and later inputs
            // still need the size it stored.
            static std::uint64_t fileSize = 0;
            static const std::vector<std::uint8_t> base = headerTemplate(&fileSize);
            std::vector<std::uint8_t> h = base;
            const std::uint32_t span = kKCDOffTracks + 3 * kKCDTrackRecordSize - kKCDOffSessionCount;
            // The modulo keeps each patch between the session count and the end of the third track
            // record; an offset equal to span wraps to the session count. One or two leftover
            // bytes are ignored.
            for (std::size_t i = 0; i + 3 <= size; i += 3)
                h[kKCDOffSessionCount + (tvx::getBE16(data + i) % span)] = data[i + 2];
            KCDHeader header;
            if (KCDDecodeHeader(h.data(), h.size(), fileSize, &header) != tvx::kNoErr) return 0;
            s = planFromImageHeader(header, nullptr, r);
        } else if (which == 1) {
            // Answers depend on the start alone: 150 gives audio of 2352-byte blocks, 151 gives
            // data of 2048.
            const RawTrackFactory tracks = [](std::uint32_t start, std::uint32_t count) {
                CopyTrackProbe p;
                p.audio = start % 2 == 0;
                p.trackType = p.audio ? 0 : 8;
                p.blockSize = p.audio ? 2352 : 2048;
                p.blocks = count;
                p.mode = std::uint8_t(start % 3);
                p.producer = blank(p.blockSize, count);
                return p;
            };
            s = planFromRawTOC(data, size, tracks, r);
        } else {
            if (size < 3) return 0;
            DiscSummary summary;
            summary.firstTrack = std::uint8_t(data[0] % 100);
            summary.sessions = std::uint8_t(data[1] % 100);
            summary.tracks = data[2];
            summary.countsKnown = true;
            const std::uint8_t* answers = data + 3;
            // Answers take up to 792 bytes, 8 for each of 99 slots, and the TOC gets the rest, so
            // it stays empty until the answers are full.
            const std::size_t answerBytes = std::min<std::size_t>(size - 3, 8 * 99);
            const MMCTrackFactory tracks = [&](std::uint16_t number, bool sessionAtOnce) {
                CopyTrackProbe p;
                // Track 1 reads slot 1 and track 99 slot 0.
                const std::size_t at = std::size_t(number % 99) * 8;
                // A track without a full slot gets the probe as constructed, with no producer set.
                if (at + 8 > answerBytes) return p;
                const std::uint8_t* a = answers + at;
                p.session = a[0];
                p.trackType = a[1] % 3 == 0 ? 0 : a[1] % 3 == 1 ? 8 : 9;
                p.audio = p.trackType == 0;
                p.start = tvx::getBE32(a + 2);
                p.blockSize = blockSizeOfWriteMode(p.trackType, sessionAtOnce);
                // May be zero, which the planner has to refuse or expectBounds aborts.
                p.blocks = tvx::getBE16(a + 6);
                p.producer = blank(p.blockSize, p.blocks);
                return p;
            };
            s = planFromMMCAnswers(summary, answers + answerBytes, size - 3 - answerBytes, tracks, r);
        }
        expectBounds(s, r);
    }
    return 0;
}

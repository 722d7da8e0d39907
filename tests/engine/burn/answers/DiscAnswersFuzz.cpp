// Fuzzes the decoders of drive answers: the same bytes as a full TOC, the system's TOC copy,
// disc and track information, sub-channel codes and Q blocks, CD-Text, ATIP and the capabilities
// page, each in a buffer of the size its query allocates (or of the input's size where the
// answer's length is the caller's).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/burn/answers/DiscAnswers.h"

namespace {

// The input in a buffer of `size` bytes, cleared behind it, as the queries hand answers on.
std::vector<std::uint8_t> buffer(const std::uint8_t* data, std::size_t n, std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    std::memcpy(b.data(), data, std::min(n, size));
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t types[kGDT_MaxSessions];
    std::memset(types, 0xFF, sizeof types);
    const auto toc = buffer(data, size, kGDT_FullTOCAnswerSize);
    GDT_SessionDiscTypes(toc.data(), toc.size(), types);

    // The system's copy: exactly the input's bytes.
    GDT_DiscInfo* info = nullptr;
    std::vector<std::uint8_t> copy(data, data + size);
    if (tocToDiscInfo(copy.data(), copy.size(), &info) == 0) {
        if (info->tracks > 99) __builtin_trap();
        std::free(info);
    }

    // Disc information and one answer repeated for every track.
    const auto di = buffer(data, size, kGDT_DiscInfoAnswerSize);
    const auto ti =
        buffer(size > 48 ? data + 48 : data, size > 48 ? size - 48 : size, kGDT_TrackInfoAnswerSize);
    const GDT_TrackRange range = GDT_TrackRangeOf(di.data());
    if (range.count < 0 || range.count > 256) __builtin_trap();
    std::vector<const std::uint8_t*> tracks(std::size_t(range.count), ti.data());
    for (std::size_t i = 1; i < tracks.size(); i += 3) tracks[i] = nullptr;
    GDT_MMCAnswers a;
    a.discInfo = di.data();
    a.profile = size > 1 ? std::uint16_t(data[0] << 8 | data[1]) : 0;
    a.sessionTypes = types;
    a.trackInfo = tracks.data();
    a.freeBlocks = GDT_TrackInfoFreeBlocks(ti.data());
    if (GDT_DiscInfoFromAnswers(a, &info) == 0) {
        if (info->tracks != range.count) __builtin_trap();
        std::free(info);
    }

    // READ SUB-CHANNEL codes, and the input as the Q sub-channel of the blocks before a track.
    for (const std::uint8_t format : {2, 3}) {
        const std::string code = GDT_SubChannelCode(data, size, format);
        if (!code.empty() && code.size() != (format == 2 ? 13u : 12u)) __builtin_trap();
    }
    constexpr std::uint32_t kStart = 100000;
    const std::uint32_t blocks = std::uint32_t(size / 16);
    GDT_PregapScan scan =
        GDT_NewPregapScan(size ? data[0] % 100 : 1, kStart, size > 1 ? kStart - data[1] : 0);
    GDT_ScanPregapQ(scan, data, kStart - blocks, blocks);
    if (scan.first > kStart || scan.first < kStart - blocks) __builtin_trap();
    std::uint32_t previous = 0;
    for (const GDT_QIndex& x : GDT_QIndexesOfTrack(data, blocks, size ? data[0] % 100 : 1)) {
        if (x.offset >= blocks || x.offset < previous || x.index > 99) __builtin_trap();
        previous = x.offset;
    }

    // CD-Text: the answer's packs, then texts for the track count the first byte gives.
    const std::size_t packs = GDT_CDTextPackBytes(data, size);
    if (packs % 18 || (packs && packs + 4 > size)) __builtin_trap();
    const std::uint16_t trackCount = size ? data[0] % 100 : 0;
    std::vector<AudioCDText> texts(std::size_t(trackCount) + 1, AudioCDText{});
    if (packs) GDT_CDTextFromPacks(data + 4, packs, trackCount, texts.data());
    for (const AudioCDText& t : texts)
        for (const char* f :
             {t.cdTextTitle, t.cdTextPerformer, t.cdTextSongwriter, t.cdTextComposer, t.cdTextArranger})
            if (std::memchr(f, 0, kAudioCDTextFieldSize) == nullptr) __builtin_trap();

    const auto atip = buffer(data, size, kGDT_ATIPAnswerSize);
    int writeOnce = 0;
    std::uint16_t low = 0, high = 0;
    GDT_SpeedRangeFromATIP(atip.data(), &writeOnce, &low, &high);
    const auto page = buffer(data, size, kGDT_CapabilitiesAnswerSize);
    if (GDT_WriteSpeedFromCapabilities(page.data(), page.size()) > 0xFFFF) __builtin_trap();
    return 0;
}

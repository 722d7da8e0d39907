// Fuzzes the CD-Text readers and builder: a drive's READ TOC answer, texts of any length and
// bytes for every field and track count, and the lead-in fill.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/burn/cdtext/CDText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The drive's answer, as received.
    void* raw = nullptr;
    const std::uint32_t rawSize = ConvertTOCAnswerToRawCDTextData(data, std::uint32_t(size), &raw);
    if (size < 4 ? rawSize != 0 : rawSize > (size - 4) / 18 * 24) __builtin_trap();
    if ((raw == nullptr) != (rawSize == 0)) __builtin_trap();
    if (rawSize > 0) {
        std::uint8_t blocks[3 * kCDTextLeadInBlockSize];
        std::uint32_t offset = size > 0 ? data[0] * 7u : 0u;
        if (FillCDTextLeadInBlocks(raw, rawSize, &offset, blocks, 3) != 0 || offset >= rawSize)
            __builtin_trap();
    }
    std::free(raw);

    // Texts: the first two bytes choose the track counts, the rest is split into fields at 0xFF.
    if (size < 2) return 0;
    const std::uint16_t leading = data[0] % 3;
    const std::uint16_t count = data[1] % 101;
    std::vector<AudioCDText> tracks(count, AudioCDText{});
    AudioCDText disc{};
    std::size_t i = 2;
    for (unsigned field = 0; i < size && field < (count + 1u) * 5u; ++field) {
        AudioCDText& r = field < 5 ? disc : tracks[field / 5 - 1];
        char* fields[5] = {r.cdTextTitle, r.cdTextPerformer, r.cdTextSongwriter, r.cdTextComposer,
                           r.cdTextArranger};
        char* dst = fields[field % 5];
        std::size_t n = 0;
        while (i < size && data[i] != 0xFF) {
            if (n < kAudioCDTextFieldSize) dst[n++] = char(data[i]);  // may fill the field without a NUL
            ++i;
        }
        ++i;
    }
    std::vector<const AudioCDText*> ptrs;
    for (std::uint16_t t = 0; t < count; ++t) ptrs.push_back(data[t % size] & 1 ? nullptr : &tracks[t]);
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    bool cut = false;
    const std::uint32_t n = CreateCDTextPacks(9, ptrs.data(), count, disc.cdTextTitle, disc.cdTextPerformer,
                                              disc.cdTextSongwriter, disc.cdTextComposer, disc.cdTextArranger,
                                              leading, packs, &cut);
    const unsigned total = leading + count;
    if ((n == 0) != (total == 0 || total > 99)) __builtin_trap();
    if (n > kCDTextMaxPacks) __builtin_trap();
    for (std::uint32_t p = 0; p < n; ++p) {
        if (!CheckCRC(packs[p]) || packs[p].sequenceNumber != p) __builtin_trap();
    }
    return 0;
}

#include "engine/filesystems/FastUnicodeCompare.h"

#include <array>

namespace {

// The folding table is written down as the few runs and pairs in which it differs from the
// identity; the 2816-entry layout readers expect is built from them at compile time.
struct FoldRun {
    std::uint16_t first;  // first character of the run
    std::uint16_t last;   // last character of the run
    std::uint16_t step;   // 1: every character; 2: every second one (upper/lower case pairs)
    std::int32_t delta;   // folded = c + delta; kIgnore: the character is ignorable
};

constexpr std::int32_t kIgnore = 0x10000;

constexpr FoldRun kRuns[] = {
    // Basic Latin and Latin-1: letters without a decomposition only.
    {0x0041, 0x005A, 1, 0x20},
    {0x00C6, 0x00C6, 1, 0x20},
    {0x00D0, 0x00D0, 1, 0x20},
    {0x00D8, 0x00D8, 1, 0x20},
    {0x00DE, 0x00DE, 1, 0x20},
    // Latin Extended-A: letters with a stroke or ligatures.
    {0x0110, 0x0110, 1, 1},
    {0x0126, 0x0126, 1, 1},
    {0x0132, 0x0132, 1, 1},
    {0x013F, 0x013F, 1, 1},
    {0x0141, 0x0141, 1, 1},
    {0x014A, 0x014A, 1, 1},
    {0x0152, 0x0152, 1, 1},
    {0x0166, 0x0166, 1, 1},
    // Latin Extended-B.
    {0x0181, 0x0181, 1, 0x0253 - 0x0181},
    {0x0182, 0x0184, 2, 1},
    {0x0186, 0x0186, 1, 0x0254 - 0x0186},
    {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 1, 0x0256 - 0x0189},
    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 1, 0x01DD - 0x018E},
    {0x018F, 0x018F, 1, 0x0259 - 0x018F},
    {0x0190, 0x0190, 1, 0x025B - 0x0190},
    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 1, 0x0260 - 0x0193},
    {0x0194, 0x0194, 1, 0x0263 - 0x0194},
    {0x0196, 0x0196, 1, 0x0269 - 0x0196},
    {0x0197, 0x0197, 1, 0x0268 - 0x0197},
    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 0x026F - 0x019C},
    {0x019D, 0x019D, 1, 0x0272 - 0x019D},
    {0x019F, 0x019F, 1, 0x0275 - 0x019F},
    {0x01A2, 0x01A4, 2, 1},
    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 1, 0x0283 - 0x01A9},
    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 1, 0x0288 - 0x01AE},
    {0x01B1, 0x01B2, 1, 0x028A - 0x01B1},
    {0x01B3, 0x01B5, 2, 1},
    {0x01B7, 0x01B7, 1, 0x0292 - 0x01B7},
    {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 1, 2},
    {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 1, 2},
    {0x01C8, 0x01C8, 1, 1},
    {0x01CA, 0x01CA, 1, 2},
    {0x01CB, 0x01CB, 1, 1},
    {0x01E4, 0x01E4, 1, 1},
    {0x01F1, 0x01F1, 1, 2},
    {0x01F2, 0x01F2, 1, 1},
    // Greek and Coptic.
    {0x0391, 0x03A1, 1, 0x20},
    {0x03A3, 0x03A9, 1, 0x20},
    {0x03E2, 0x03EE, 2, 1},
    // Cyrillic.
    {0x0402, 0x0402, 1, 0x50},
    {0x0404, 0x0406, 1, 0x50},
    {0x0408, 0x040B, 1, 0x50},
    {0x040F, 0x040F, 1, 0x50},
    {0x0410, 0x0418, 1, 0x20},
    {0x041A, 0x042F, 1, 0x20},
    {0x0460, 0x0474, 2, 1},
    {0x0478, 0x047E, 2, 1},
    {0x0480, 0x0480, 1, 1},
    {0x0490, 0x04BE, 2, 1},
    {0x04C3, 0x04C3, 1, 1},
    {0x04C7, 0x04C7, 1, 1},
    {0x04CB, 0x04CB, 1, 1},
    // Armenian, Georgian.
    {0x0531, 0x0556, 1, 0x30},
    {0x10A0, 0x10C5, 1, 0x30},
    // Format characters that never distinguish names.
    {0x200C, 0x200F, 1, kIgnore},
    {0x202A, 0x202E, 1, kIgnore},
    {0x206A, 0x206F, 1, kIgnore},
    // Roman numerals, the byte order mark, full-width Latin.
    {0x2160, 0x216F, 1, 0x10},
    {0xFEFF, 0xFEFF, 1, kIgnore},
    {0xFF21, 0xFF3A, 1, 0x20},
};

// High bytes that have a subtable, in table order.
constexpr std::uint8_t kPages[] = {0x00, 0x01, 0x03, 0x04, 0x05, 0x10, 0x20, 0x21, 0xFE, 0xFF};

constexpr std::array<std::uint16_t, kLowerCaseTableSize> makeTable() {
    std::array<std::uint16_t, kLowerCaseTableSize> t{};
    std::uint16_t next = 0x0100;
    for (std::uint8_t page : kPages) {
        t[page] = next;
        for (std::uint32_t low = 0; low < 256; ++low) t[next + low] = std::uint16_t((page << 8) | low);
        next = std::uint16_t(next + 0x100);
    }
    for (const FoldRun& r : kRuns) {
        const std::uint16_t sub = t[r.first >> 8];
        for (std::uint32_t c = r.first; c <= r.last; c += r.step) {
            t[sub + (c & 0xFF)] = r.delta == kIgnore ? 0 : std::uint16_t(std::int32_t(c) + r.delta);
        }
    }
    t[t[0]] = 0xFFFF;  // U+0000 sorts after every other character
    return t;
}

constexpr std::array<std::uint16_t, kLowerCaseTableSize> kTable = makeTable();
static_assert(kTable[0] == 0x0100 && kTable[0xFF] == 0x0A00, "ten subtables behind the index");

}  // namespace

const std::uint16_t* const gLowerCaseTable = kTable.data();

int FastUnicodeCompare(const std::uint16_t* name1, std::uint32_t length1, const std::uint16_t* name2,
                       std::uint32_t length2) {
    std::uint32_t i1 = 0, i2 = 0;
    for (;;) {
        std::uint16_t c1 = 0, c2 = 0;
        while (c1 == 0 && i1 < length1) c1 = FoldUnicodeChar(name1[i1++]);
        while (c2 == 0 && i2 < length2) c2 = FoldUnicodeChar(name2[i2++]);
        if (c1 != c2) return c1 < c2 ? -1 : 1;
        if (c1 == 0) return 0;  // both names ran out
    }
}

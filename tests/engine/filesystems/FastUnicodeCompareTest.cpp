#include <gtest/gtest.h>

#include <string>

#include "engine/filesystems/FastUnicodeCompare.h"

namespace {

int cmp(const std::u16string& a, const std::u16string& b) {
    return FastUnicodeCompare(reinterpret_cast<const std::uint16_t*>(a.data()), std::uint32_t(a.size()),
                              reinterpret_cast<const std::uint16_t*>(b.data()), std::uint32_t(b.size()));
}

TEST(FastUnicodeCompare, OrderTable) {
    struct Case {
        std::u16string a, b;
        int expected;
    } cases[] = {
        {u"a", u"A", 0},
        {u"a", u"B", -1},
        {u"B", u"a", 1},
        {u"readme", u"read\u200Cme", 0},  // ignorable joiner
        {u"\uFEFFx", u"x", 0},            // byte order mark is ignored
        {u"ab", u"abc", -1},              // a prefix sorts first
        {u"", u"", 0},
        {u"", u"a", -1},
        {std::u16string(1, u'\0'), u"\uFFFE", 1},  // U+0000 sorts after everything
        {u"z", std::u16string(1, u'\0'), -1},
        {u"\u00C6", u"\u00E6", 0},   // letters without decomposition fold
        {u"\u00C9", u"\u00E9", -1},  // precomposed letters do not (names are decomposed)
        {u"\u0416", u"\u0436", 0},   // Cyrillic
        {u"\u0419", u"\u0439", -1},  // short I has a decomposition
        {u"\u03A3", u"\u03C3", 0},   // Greek
        {u"\u10A0", u"\u10D0", 0},   // Georgian
        {u"\u2160", u"\u2170", 0},   // Roman numerals
        {u"\uFF21", u"\uFF41", 0},   // full-width Latin
        {u"\u01C4", u"\u01C5", 0},   // DZ caron forms
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmp(c.a, c.b), c.expected) << std::string(c.a.begin(), c.a.end());
        EXPECT_EQ(cmp(c.b, c.a), -c.expected);
    }
}

TEST(FastUnicodeCompare, TableShape) {
    // High-byte index: ten subtables in the order of the format's table.
    const std::uint8_t pages[] = {0x00, 0x01, 0x03, 0x04, 0x05, 0x10, 0x20, 0x21, 0xFE, 0xFF};
    int withSub = 0;
    for (int hi = 0; hi < 256; ++hi)
        if (gLowerCaseTable[hi] != 0) ++withSub;
    EXPECT_EQ(withSub, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gLowerCaseTable[pages[i]], 0x100 * (i + 1));
    EXPECT_EQ(FoldUnicodeChar(0), 0xFFFF);
    EXPECT_EQ(FoldUnicodeChar(0x4E2D), 0x4E2D);  // no subtable: folds to itself

    // A fingerprint of the whole table guards every entry against an accidental edit.
    std::uint32_t h = 2166136261u;
    for (std::uint32_t i = 0; i < kLowerCaseTableSize; ++i) {
        h = (h ^ gLowerCaseTable[i]) * 16777619u;
    }
    int changed = 0, ignorable = 0;
    for (std::uint32_t c = 1; c < 0x10000; ++c) {
        const std::uint16_t f = FoldUnicodeChar(std::uint16_t(c));
        if (f == 0)
            ++ignorable;
        else if (f != c)
            ++changed;
    }
    EXPECT_EQ(ignorable, 16);
    EXPECT_EQ(changed, 312);
    EXPECT_EQ(h, 0xE6A0B4D6u);
}

}  // namespace

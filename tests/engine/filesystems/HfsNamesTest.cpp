// Names on Macintosh volumes: the HFS order readers search by, Mac Roman and decomposed names,
// and the candidates that make names unique.
#include <gtest/gtest.h>

#include "engine/filesystems/FastUnicodeCompare.h"
#include "engine/filesystems/HFSNames.h"

using namespace hfsnames;

namespace {

int rel(const std::string& a, const std::string& b) {
    return HFSRelString(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                        reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
}

}  // namespace

TEST(HfsNames, OrderFoldsCaseAndPlacesAccentsAfterTheirLetter) {
    struct Case {
        std::string a, b;
        int expected;
    } cases[] = {
        {"readme", "README", 0},
        {"a", "B", -1},
        {"b", "A", 1},
        {"abc", "abcd", -1},
        {"", "", 0},
        {"a\x8E", "A\x83", 0},  // e-acute and E-acute are one name
        {"e", "\x8E", -1},      // e before e-acute
        {"\x8E", "f", -1},      // e-acute before f
        {"a\x80", "ab", -1},    // A-umlaut sorts with A, before B
        {"z", "\x80", 1},       // not as a high byte before ASCII
        {"a b",
         "a\xCA"
         "b",
         0},            // the no-break space shares the place of the space
        {"[", "a", 1},  // brackets after the letters
        {"`", "a", 1},  // the backtick between A and B
        {"`", "b", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(rel(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(HfsNames, TitlesBecomeMacRomanComposedWithTheSeparatorShownAsSlash) {
    bool exact = false;
    EXPECT_EQ(TitleToMacRoman("Caf\xC3\xA9", &exact), "Caf\x8E");  // composed
    EXPECT_TRUE(exact);
    EXPECT_EQ(TitleToMacRoman("Cafe\xCC\x81", &exact), "Caf\x8E");  // decomposed, as from a Mac
    EXPECT_EQ(TitleToMacRoman("a:b"), "a/b");
    EXPECT_EQ(TitleToMacRoman("\xE4\xB8\xAD.txt", &exact), "?.txt");
    EXPECT_FALSE(exact);
}

TEST(HfsNames, HFSPlusNamesAreDecomposedExceptTheKeptRanges) {
    EXPECT_EQ(TitleToHFSPlus("Caf\xC3\xA9"), u"Cafe\u0301");
    EXPECT_EQ(TitleToHFSPlus("Cafe\xCC\x81"), u"Cafe\u0301");
    EXPECT_EQ(TitleToHFSPlus("\xEA\xB0\x80"), u"\u1100\u1161");  // a Hangul syllable
    EXPECT_EQ(TitleToHFSPlus("\xE2\x84\xAB"), u"\u212B");        // U+212B stays: U+2000-U+2FFF
    EXPECT_EQ(TitleToHFSPlus("a:b"), u"a/b");
    const std::u16string a = TitleToHFSPlus("\xC3\x89t\xC3\xA9"), b = TitleToHFSPlus("\xC3\xA9T\xC3\x89");
    EXPECT_EQ(FastUnicodeCompare(reinterpret_cast<const std::uint16_t*>(a.data()), std::uint32_t(a.size()),
                                 reinterpret_cast<const std::uint16_t*>(b.data()), std::uint32_t(b.size())),
              0);
}

TEST(HfsNames, CandidatesCutLongTitlesAndCountInFrontOfTheExtension) {
    const std::string longTitle = "A title of forty bytes, more or less.txt";
    EXPECT_EQ(NameCandidate(longTitle, 0, 31), "A title of forty bytes, mor.txt");
    EXPECT_EQ(NameCandidate(longTitle, 1, 31), "A title of forty bytes, m~1.txt");
    EXPECT_EQ(NameCandidate(longTitle, 12, 31), "A title of forty bytes, ~12.txt");
    EXPECT_EQ(NameCandidate("short.txt", 0, 31), "short.txt");
    EXPECT_EQ(NameCandidate("short.txt", 3, 31), "short~3.txt");
    EXPECT_EQ(NameCandidate("noext", 2, 31), "noext~2");
    EXPECT_EQ(NameCandidate(std::string(31, 'x'), 1, 31), std::string(28, 'x') + "~1");
    for (int k = 0; k < 200; ++k) EXPECT_LE(NameCandidate(std::string(60, 'y') + ".jpeg", k, 31).size(), 31u);
}

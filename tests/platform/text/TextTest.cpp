#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/text/Text.h"

using namespace tvx::text;

TEST(Utf8, ValidityTable) {
    struct Case {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x8E\xB5", true},   // U+1F3B5
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, TitleFromFileNameKeepsEveryByte) {
    EXPECT_EQ(titleFromFileName("caf\xC3\xA9"), "caf\xC3\xA9");
    // A Latin-1 name from an old disc: the stray byte becomes its character, nothing is lost.
    const std::string t = titleFromFileName("caf\xE9");
    EXPECT_EQ(t, "caf\xC3\xA9");
    EXPECT_TRUE(isValidUtf8(t));
}

TEST(Utf8, CutsNeverSplitACharacter) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x8E\xB5z";  // a é 🎵 z: 1+2+4+1 bytes
    EXPECT_EQ(utf8CutPoint(s, 100), s.size());
    EXPECT_EQ(utf8CutPoint(s, 2), 1u);  // would split é
    EXPECT_EQ(utf8CutPoint(s, 3), 3u);
    EXPECT_EQ(utf8CutPoint(s, 6), 3u);  // would split the note
    EXPECT_EQ(utf8CutPoint(s, 7), 7u);
    EXPECT_EQ(utf8Length(s), 4u);
    EXPECT_EQ(utf8CharsPrefix(s, 3), 7u);
}

TEST(Utf16, RoundTripWithSurrogatesAndBigEndianUnits) {
    const std::string s = "A\xC3\xA9\xF0\x9F\x8E\xB5";
    std::u16string u;
    ASSERT_TRUE(utf8ToUtf16(s, &u));
    ASSERT_EQ(u, (std::u16string{u'A', 0x00E9, 0xD83C, 0xDFB5}));
    std::uint8_t be[8];
    putUtf16BE(u, be);
    const std::uint8_t want[8] = {0x00, 0x41, 0x00, 0xE9, 0xD8, 0x3C, 0xDF, 0xB5};
    EXPECT_EQ(0, memcmp(be, want, 8));
    EXPECT_EQ(getUtf16BE(be, 4), u);
    std::string back;
    ASSERT_TRUE(utf16ToUtf8(u, &back));
    EXPECT_EQ(back, s);
    // A cut between the two halves of a pair keeps neither.
    EXPECT_EQ(utf16CutPoint(u, 3), 2u);
    EXPECT_EQ(utf16CutPoint(u, 4), 4u);
}

TEST(Utf16, IllFormedInputBecomesReplacement) {
    std::u16string u;
    EXPECT_FALSE(utf8ToUtf16("a\xFF", &u));
    EXPECT_EQ(u, (std::u16string{u'a', 0xFFFD}));
    std::string s;
    EXPECT_FALSE(utf16ToUtf8(std::u16string{0xD800, u'b'}, &s));
    EXPECT_EQ(s,
              "\xEF\xBF\xBD"
              "b");
}

TEST(MacRoman, ConvertsBothWaysAndMarksWhatItCannotHold) {
    std::string mr;
    ASSERT_TRUE(utf8ToMacRoman("Caf\xC3\xA9 \xE2\x80\xA2", &mr));  // é and bullet
    EXPECT_EQ(mr, "Caf\x8E \xA5");
    std::string back;
    ASSERT_TRUE(macRomanToUtf8(mr, &back));
    EXPECT_EQ(back, "Caf\xC3\xA9 \xE2\x80\xA2");
    // A Cyrillic letter has no Mac Roman form; the rest of the name survives.
    EXPECT_FALSE(utf8ToMacRoman("x\xD0\x96y", &mr));
    EXPECT_EQ(mr, "x?y");
    EXPECT_FALSE(utf8ToMacRoman("x\xFFy", &mr, '_'));
    EXPECT_EQ(mr, "x_y");
}

TEST(Dates, LocalSecondsSince1904FollowTheZone) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 2024-07-01 12:00:00 UTC is 14:00 summer time in Berlin.
    const std::int64_t summer = 1719835200;
    std::tm t{};
    ASSERT_TRUE(unixToLocalTm(summer, &t));
    EXPECT_EQ(t.tm_hour, 14);
    EXPECT_EQ(t.tm_wday, 1);  // a Monday
    EXPECT_EQ(unixToLocal1904(summer), summer + kSeconds1904To1970 + 7200);
    EXPECT_EQ(local1904ToUnix(unixToLocal1904(summer)), summer);
    // Winter: one hour.
    const std::int64_t winter = 1704110400;  // 2024-01-01 12:00 UTC
    EXPECT_EQ(unixToLocal1904(winter), winter + kSeconds1904To1970 + 3600);
    // No wrap after 2040 (seconds since 1904 pass 2^32 on 2040-02-06).
    const std::int64_t y2050 = 2524651200;  // 2050-01-01 12:00 UTC
    EXPECT_GT(unixToLocal1904(y2050), std::int64_t(0xFFFFFFFF));
    EXPECT_EQ(local1904ToUnix(unixToLocal1904(y2050)), y2050);
    ASSERT_TRUE(unixToLocalTm(y2050, &t));
    EXPECT_EQ(t.tm_year, 150);
    EXPECT_EQ(localTmToUnix(t), y2050);
    std::tm back{};
    local1904ToTm(localTmTo1904(t), &back);
    EXPECT_EQ(back.tm_year, 150);
    EXPECT_EQ(back.tm_hour, 13);
    EXPECT_EQ(back.tm_wday, t.tm_wday);
    // The start of the epoch of Apple volumes.
    std::tm epoch{};
    local1904ToTm(0, &epoch);
    EXPECT_EQ(epoch.tm_year, 4);
    EXPECT_EQ(epoch.tm_mday, 1);
    EXPECT_EQ(epoch.tm_wday, 5);  // 1904-01-01 was a Friday
}

TEST(Dates, TheHourThatOccursTwiceTakesTheEarlierInstant) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 2024-10-27 02:30 local happens at 00:30 UTC (summer) and 01:30 UTC (winter).
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 9;
    t.tm_mday = 27;
    t.tm_hour = 2;
    t.tm_min = 30;
    EXPECT_EQ(localTmToUnix(t), 1729989000);
    // In the spring gap times still map somewhere sensible (monotonic around it).
    t.tm_mon = 2;
    t.tm_mday = 31;
    t.tm_hour = 3;
    t.tm_min = 30;
    EXPECT_EQ(localTmToUnix(t), 1711848600);  // 01:30 UTC
}

// Time texts, combined totals, dates, format rules and the drag
// data codec.
#include <gtest/gtest.h>

#include "GUI/DataModels/DataFormatRules.h"
#include "GUI/DataModels/DragPayload.h"
#include "GUI/DataModels/LayoutTexts.h"

using namespace tvx::gui;

TEST(LayoutTexts, TimeTextsAndCombinedTotals) {
    // 396900 / 44100 is exactly 9 seconds, while 44099 frames are one short of a second and give
    // 0, so parts of a second are dropped, not rounded. 2866500 frames are 65 seconds, shown as
    // 1:05. Minutes don't roll over into hours: 3600 seconds stay 60:00.
    EXPECT_EQ(frameToTime(44099), "0:00");
    EXPECT_EQ(frameToTime(396900), "0:09");
    EXPECT_EQ(frameToTime(2866500), "1:05");
    EXPECT_EQ(frameToTime(158760000), "60:00");
    // Two minutes of audio and 1,000,000 data bytes (6 whole seconds of data).
    EXPECT_EQ(combinedFrames(1000000, 5292000), 5292000 + 6 * 44100);
    // 120 seconds of audio and 6 of data make 126 seconds, hence 2:06.
    EXPECT_EQ(frameToTime(std::uint64_t(combinedFrames(1000000, 5292000))), "2:06");
    // Here the audio is turned into data bytes at 153600 a second (75 blocks of 2048), not at its
    // own 4 bytes a frame: 120 * 153600 = 18432000, plus the 1000000 data bytes.
    EXPECT_EQ(combinedBytes(1000000, 5292000), 19432000);
}

TEST(LayoutTexts, DatesInTheCLocale) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_wday = 2;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024. %e pads the day
    // with a space, which gives two spaces before the 5, while %d below pads with a zero.
    EXPECT_EQ(timeText(t, "%a %b %e %H:%M:%S %Y\n"), "Tue Mar  5 07:08:09 2024\n");
    EXPECT_EQ(timeText(t, "%b %d, %Y"), "Mar 05, 2024");
}

TEST(DataFormatRules, ByFormatAndLayout) {
    struct Case {
        std::uint32_t format;
        bool xaFixed;  // a CD Extra's data session
        // Filled by position in the table, so reordering the members of FormatRules would silently
        // change what each row expects.
        FormatRules rules;
    } cases[] = {
        {1, false, {true, false, false, true}},     {2, false, {true, false, false, true}},
        {0x100, false, {true, false, true, false}}, {0x200, false, {true, false, true, false}},
        {0x200, true, {false, false, true, false}}, {0x101, false, {false, true, true, false}},
        {0x102, true, {false, true, true, false}},  {0x201, false, {false, true, true, false}},
        {0x202, false, {false, true, true, false}}, {0x301, false, {false, true, true, false}},
        {0x302, false, {false, true, true, false}}, {0x7777, false, {true, false, true, false}},
    };
    // 0x200 is listed twice to show that xaFixed alone changes its rules, and 0x7777 shows that an
    // unlisted format gets the same rules as 0x100.
    for (const auto& c : cases) {
        const FormatRules r = formatRules(c.format, c.xaFixed);
        EXPECT_EQ(r.xaEnabled, c.rules.xaEnabled) << std::hex << c.format;
        EXPECT_EQ(r.xaForcedOff, c.rules.xaForcedOff) << std::hex << c.format;
        EXPECT_EQ(r.optionsButton, c.rules.optionsButton) << std::hex << c.format;
        EXPECT_EQ(r.closeDrawer, c.rules.closeDrawer) << std::hex << c.format;
    }
}

TEST(DragPayload, RoundTripsAndRefusesMalformedBytes) {
    // The token's eight bytes all differ, so a swapped or lost byte would show, and the last id
    // needs 40 bits, so ids cut to 32 bits would fail.
    const NodeDrag nodes{0x1122334455667788ull, 3, {1, 2, 0xFFFFFFFFFFull}};
    const std::string n = encodeNodeDrag(nodes);
    auto back = decodeNodeDrag(reinterpret_cast<const std::uint8_t*>(n.data()), n.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->token, nodes.token);
    EXPECT_EQ(back->outline, 3u);
    EXPECT_EQ(back->ids, nodes.ids);

    // The row -1 has to come back negative, so rows must be coded as signed numbers.
    const SessionDrag rows{42, 7, 2, {0, -1, 5}};
    const std::string s = encodeSessionDrag(rows);
    auto r = decodeSessionDrag(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->drive, 7u);
    EXPECT_EQ(r->outline, 2u);
    EXPECT_EQ(r->rows, rows.rows);

    // Gives a pointer into its argument. The temporary n + "x" below lives until the end of the
    // whole expression, so the pointer holds during the call.
    auto bytes = [](const std::string& b) { return reinterpret_cast<const std::uint8_t*>(b.data()); };
    EXPECT_FALSE(decodeNodeDrag(bytes(n), n.size() - 1));        // cut
    EXPECT_FALSE(decodeNodeDrag(bytes(n + "x"), n.size() + 1));  // trailing
    EXPECT_FALSE(decodeNodeDrag(bytes(n), 15));
    EXPECT_FALSE(decodeSessionDrag(bytes(s), s.size() - 4));
    std::string huge = s.substr(0, 20);
    // Byte 16 lies in the count, so the decoder has to check the count against the size it was
    // given before it takes any rows.
    huge[16] = '\x7f';  // a count far beyond the bytes
    EXPECT_FALSE(decodeSessionDrag(bytes(huge), huge.size()));
    EXPECT_FALSE(decodeNodeDrag(nullptr, 0));
    EXPECT_NE(processDragToken(), 0u);
    EXPECT_EQ(processDragToken(), processDragToken());
}

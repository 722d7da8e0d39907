// The text cue-sheet reader and writer: the sheets burners and rippers write, the refusals with
// their lines, and a written sheet reading back as itself.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/discformat/CueSheetText.h"

using namespace tvx::disc;

namespace {

// These tests feed cue-sheet text to parseCueSheet and check the tracks, texts and sessions it
// yields, or the line and reason of its refusal. A last pair goes the other way: a sheet built in
// memory is written by formatCueSheet and read again, and cueTime is held against parseCueTime.
// Sheets that should be accepted go through a helper that reports a refusal as a failure without
// stopping the test and then hands back an empty sheet, so callers assert the track count before
// they index into the tracks.
CueSheet sheetOf(const std::string& text) {
    const CueSheetResult r = parseCueSheet(text);
    if (const auto* refusal = std::get_if<CueSheetRefusal>(&r))
        ADD_FAILURE() << "refused at line " << refusal->line << ": " << refusal->reason;
    return std::holds_alternative<CueSheet>(r) ? std::get<CueSheet>(r) : CueSheet{};
}

}  // namespace

// The text mixes forms that must all be taken: a UTF-8 byte order mark, CRLF line ends, keywords
// in lower case, and file names with and without quotes.
TEST(CueSheetText, ReadsADiscWithCDTextPregapsAndSeveralFiles) {
    const CueSheet s = sheetOf(
        "\xEF\xBB\xBF"
        "REM GENRE Rock\r\n"
        "CATALOG 0123456789012\r\n"
        "CDTEXTFILE \"disc.cdt\"\r\n"
        "TITLE \"Demo Album\"\r\n"
        "performer \"Torvane Players\"\r\n"
        "FILE \"data track.bin\" BINARY\r\n"
        "  TRACK 01 MODE1/2352\r\n"
        "    INDEX 01 00:00:00\r\n"
        "FILE audio.bin binary\r\n"
        "  TRACK 02 AUDIO\r\n"
        "    TITLE \"Opening\"\r\n"
        "    SONGWRITER \"Someone\"\r\n"
        "    FLAGS DCP PRE\r\n"
        "    ISRC USXXX0000001\r\n"
        "    PREGAP 00:02:00\r\n"
        "    INDEX 01 00:00:00\r\n"
        "  TRACK 03 AUDIO\r\n"
        "    FLAGS 4ch SCMS\r\n"
        "    INDEX 00 02:58:00\r\n"
        "    INDEX 01 03:00:00\r\n"
        "    INDEX 02 03:30:10\r\n");
    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_EQ(s.files, (std::vector<std::string>{"data track.bin", "audio.bin"}));
    EXPECT_EQ(s.cdTextFile, "disc.cdt");
    EXPECT_EQ(s.catalog, "0123456789012");
    EXPECT_EQ(s.texts.title, "Demo Album");
    EXPECT_EQ(s.texts.performer, "Torvane Players");
    // REM GENRE is a remark too, but only a REM SESSION line marks sessions.
    EXPECT_FALSE(s.sessionsMarked);

    EXPECT_EQ(s.tracks[0].type, CueTrackType::Mode1_2352);
    EXPECT_EQ(s.tracks[0].file, 0u);
    EXPECT_EQ(s.tracks[1].file, 1u);
    // PREGAP 00:02:00 is 2 * 75 = 150 frames. It is kept apart from the indexes, since this gap is
    // not in the file.
    EXPECT_EQ(s.tracks[1].pregap, 150u);
    EXPECT_EQ(s.tracks[1].texts.title, "Opening");
    EXPECT_EQ(s.tracks[1].texts.songwriter, "Someone");
    EXPECT_EQ(s.tracks[1].isrc, "USXXX0000001");
    // FLAGS as control bits: SCMS has none.
    EXPECT_EQ(s.tracks[0].flags, 0);
    EXPECT_EQ(s.tracks[1].flags, kCueFlagDcp | kCueFlagPre);
    EXPECT_EQ(s.tracks[2].flags, kCueFlag4ch);
    // Frames count 75 to the second and 4500 to the minute, so 02:58:00 is 9000 + 4350 = 13350.
    EXPECT_EQ(s.tracks[2].frameOf(0), 2u * 4500 + 58 * 75);
    EXPECT_EQ(s.tracks[2].frameOf(1), 3u * 4500);
    EXPECT_EQ(s.tracks[2].frameOf(2), 3u * 4500 + 30 * 75 + 10);
    // The line is that of the TRACK command, counted from 1, with CR LF as one line end.
    EXPECT_EQ(s.tracks[2].line, 17);
}

// A ripper that keeps each track in a file of its own leaves the pregap at the end of the file
// before: the track begins in the file named after its INDEX 00.
TEST(CueSheetText, ATrackWhosePregapIsInTheFileBeforeBeginsInItsOwnFile) {
    const CueSheet s = sheetOf(
        "FILE \"01.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 00 04:00:00\n"
        "FILE \"02.bin\" BINARY\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[1].file, 1u);
    // The INDEX 00 at 04:00:00 is a position in 01.bin and means nothing in 02.bin, so it is
    // dropped. If it stayed, the INDEX 01 at 0 would seem to lie before it.
    ASSERT_EQ(s.tracks[1].indexes.size(), 1u);
    EXPECT_EQ(s.tracks[1].indexes[0].number, 1);
    EXPECT_EQ(s.tracks[1].frameOf(1), 0u);
}

TEST(CueSheetText, SessionsMarkedByRemarks) {
    const CueSheet s = sheetOf(
        "REM SESSION 01\nFILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n"
        "  REM SESSION 02\n  TRACK 03 MODE2/2352\n    INDEX 01 02:00:00\n");
    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_TRUE(s.sessionsMarked);
    // Track 2 has no remark of its own: a session lasts until the next REM SESSION.
    EXPECT_EQ(s.tracks[1].session, 1);
    EXPECT_EQ(s.tracks[2].session, 2);
}

TEST(CueSheetText, RefusesWhatABurnerCannotFollowNamingTheLine) {
    const std::string head = "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n";
    const struct {
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"FILE \"d.wav\" WAVE\n", 1, "file type WAVE"},
        {"FILE \"d.bin\" MOTOROLA\n", 1, "file type MOTOROLA"},
        {"  TRACK 01 AUDIO\n", 1, "TRACK before any FILE"},
        {"FILE \"d.bin\" BINARY\n  TRACK 01 CDG\n", 2, "track type CDG"},
        {"FILE \"d.bin\" BINARY\n  TRACK 01 CDI/2352\n", 2, "track type CDI/2352"},
        {"FILE \"d.bin\" BINARY\n  TRACK 00 AUDIO\n", 2, "not 1 to 99"},
        {head + "    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n", 4, "track 03 out of order"},
        {head + "    INDEX 02 00:00:00\n", 3, "index 02 out of order"},
        {head + "    INDEX 01 00:60:00\n", 3, "not mm:ss:ff"},
        {head + "    INDEX 01 00:00:75\n", 3, "not mm:ss:ff"},
        {head + "    INDEX 01 00:10:00\n  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n", 5, "lies before"},
        {head + "    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n", 4, "POSTGAP"},
        {head + "    INDEX 01 00:00:00\n    PREGAP 00:02:00\n", 4, "PREGAP after an INDEX"},
        {head + "    INDEX 00 00:00:00\n  TRACK 02 AUDIO\n", 2, "track 1 has no INDEX 01"},
        {head, 2, "track 1 has no INDEX 01"},
        {head + "    TITLE \"open\n", 3, "not closed"},
        {head + "    INDEX 01 00:00:00\n    WAIT 1\n", 4, "unknown command WAIT"},
        {head + "    INDEX 01 00:00:00\nREM SESSION 03\n", 4, "session 03 out of order"},
        {"REM SESSION 02\n", 1, "session 02 out of order"},
        {"REM SESSION 01\nREM SESSION 02\n", 2, "session 02 out of order"},
        {head + "    INDEX 01 00:00:00\nCDTEXTFILE \"x.cdt\"\n", 4, "after a TRACK"},
        {"REM nothing but remarks\n", 0, "no track"},
        {"", 0, "no track"},
        {std::string(kMaxCueSheetBytes + 1, ' '), 0, "larger than 1 MiB"},
        {head + "    TITLE \"a\x01b\"\n", 3, "control characters"},
    };
    for (const auto& c : cases) {
        const CueSheetResult r = parseCueSheet(c.text);
        const auto* refusal = std::get_if<CueSheetRefusal>(&r);
        // The pointer is used below, so a sheet wrongly accepted must end the test here. The cut
        // to 80 characters keeps the case of over 1 MiB from filling the message.
        ASSERT_NE(refusal, nullptr) << c.text.substr(0, 80);
        EXPECT_EQ(refusal->line, c.line) << c.text.substr(0, 80) << " -> " << refusal->reason;
        // Only a part of the reason is compared, so its wording around that part may change.
        EXPECT_NE(refusal->reason.find(c.reason), std::string::npos) << refusal->reason;
    }
}

TEST(CueSheetText, AWrittenSheetReadsBackAsItself) {
    CueSheet s;
    s.files = {"image.bin"};
    s.cdTextFile = "image.cdt";
    s.texts.title = "Album \"Live\"";  // a quote cannot stand inside a quoted text
    s.texts.performer = "Band";
    s.sessionsMarked = true;
    CueTrack a;
    a.number = 1;
    a.type = CueTrackType::Audio;
    a.indexes = {{1, 0}};
    a.texts.title = "One";
    // The copy carries over type and session from the first track; indexes and title are replaced
    // below.
    CueTrack b = a;
    b.number = 2;
    // Index pairs are number and frame: 14000 is 3 * 4500 + 6 * 75 + 50, written as 03:06:50.
    b.indexes = {{0, 13350}, {1, 13500}, {2, 14000}};
    b.texts.title = "Two";
    b.flags = kCueFlagPre | kCueFlagDcp;
    b.isrc = "USABC2612345";
    CueTrack c;
    c.number = 3;
    c.type = CueTrackType::Mode2_2352;
    c.session = 2;
    c.indexes = {{1, 20000}};
    s.tracks = {a, b, c};

    const std::string text = formatCueSheet(s);
    // Fields come out in a fixed order, and so do the flags: PRE | DCP is written as DCP PRE.
    EXPECT_NE(text.find("  TRACK 02 AUDIO\n    TITLE \"Two\"\n    FLAGS DCP PRE\n    ISRC USABC2612345\n"
                        "    INDEX 00 02:58:00\n    INDEX 01 03:00:00\n"),
              std::string::npos)
        << text;
    // The session remark must stand before the TRACK it opens, or the reader would count track 3
    // to session 1.
    EXPECT_NE(text.find("  REM SESSION 02\n  TRACK 03 MODE2/2352\n"), std::string::npos) << text;
    const CueSheet back = sheetOf(text);
    ASSERT_EQ(back.tracks.size(), 3u);
    EXPECT_EQ(back.cdTextFile, "image.cdt");
    // Double quotes come back as single ones, so this title is compared with a literal and not
    // with the sheet that was written.
    EXPECT_EQ(back.texts.title, "Album 'Live'");
    EXPECT_EQ(back.texts.performer, "Band");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.tracks[i].type, s.tracks[i].type);
        EXPECT_EQ(back.tracks[i].session, s.tracks[i].session);
        EXPECT_EQ(back.tracks[i].texts.title, s.tracks[i].texts.title);
        EXPECT_EQ(back.tracks[i].flags, s.tracks[i].flags);
        EXPECT_EQ(back.tracks[i].isrc, s.tracks[i].isrc);
        // The loop below indexes both lists by the same k, so differing lengths must stop the test
        // first.
        ASSERT_EQ(back.tracks[i].indexes.size(), s.tracks[i].indexes.size());
        for (std::size_t k = 0; k < s.tracks[i].indexes.size(); ++k)
            EXPECT_EQ(back.tracks[i].indexes[k].frame, s.tracks[i].indexes[k].frame);
    }
}

TEST(CueSheetText, TimesBeyondAnHourOfMinutes) {
    std::uint32_t f = 0;
    ASSERT_TRUE(parseCueTime("120:00:00", &f));  // a DVD-sized raw file
    // Minutes may pass 99: 120 * 4500 = 540000 frames, and cueTime gives three digits back.
    EXPECT_EQ(f, 120u * 4500);
    EXPECT_EQ(cueTime(f), "120:00:00");
    EXPECT_FALSE(parseCueTime("1:2", &f));
    EXPECT_FALSE(parseCueTime("00:00:0a", &f));
    // Refused although 123456 * 4500 = 555552000 would fit in 32 bits: the reader bounds the
    // minutes more tightly than the result type does.
    EXPECT_FALSE(parseCueTime("123456:00:00", &f));
}

// The disc information panel's texts: time code and size of block counts, the disc-type table, the
// track table's cells, and the elapsed and free-space texts of the extraction and the preferences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "GUI/DataModels/DiscInfoTexts.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"

using namespace tvx::gui;

namespace {

struct DiscDeleter {
    void operator()(GDT_DiscInfo* p) const { std::free(p); }
};
using Disc = std::unique_ptr<GDT_DiscInfo, DiscDeleter>;

// A described disc with these tracks (type, session, start, length).
Disc makeDisc(std::uint8_t discType, std::uint8_t state, bool dvd, std::uint8_t dvdKind,
              const std::vector<GDT_TrackEntry>& tracks) {
    const std::size_t n = std::max<std::size_t>(tracks.size(), 1);
    auto* d = static_cast<GDT_DiscInfo*>(std::calloc(1, sizeof(GDT_DiscInfo) + n * sizeof(GDT_TrackEntry)));
    d->discType = discType;
    d->discStatus = state;
    d->isDVD = dvd;
    d->dvdKind = dvdKind;
    d->tracks = std::uint16_t(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) d->track[i] = tracks[i];
    return Disc(d);
}

GDT_TrackEntry track(std::uint16_t number, std::uint16_t type, std::uint16_t session = 1,
                     std::uint32_t start = 0, std::uint32_t length = 0) {
    return {session, number, type, start, length};
}

std::string key(const char* k) {
    return std::string("<") + k + ">";
}

}  // namespace

TEST(DiscInfoTexts, BlockCountsReadAsTimeCodeAndSize) {
    struct Case {
        std::uint32_t blocks, blockSize;
        const char* text;
    } cases[] = {
        {333000, 2352, "74:00:00 (764.8 MB)"}, {333000, 2048, "74:00:00 (666.0 MB)"},
        {2295104, 2048, "510:01:29 (4.5 GB)"}, {359849, 2048, "79:57:74 (719.6 MB)"},
        {1, 2048, "00:00:01 (2 K)"},           {0, 2048, "00:00:00 (0 Bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(blocksWithSizeText(c.blocks, c.blockSize), c.text) << c.blocks;
    // The product is taken in 64 bits: 4 GiB of blocks do not wrap.
    EXPECT_EQ(framesToString(0xFFFFFFFFu, 2352), "9865.0 GB");
    std::uint32_t m = 0, s = 0, f = 0;
    AppendMinutesSecondsFrames(&m, &s, &f, 4499);
    EXPECT_EQ(m * 10000 + s * 100 + f, 5974u);
}

TEST(DiscInfoTexts, EveryDiscTypeRow) {
    const auto audio = track(1, 0), data = track(1, 8);
    struct Case {
        const char* name;
        Disc disc;
        const char* key;
        std::uint32_t blockSize;
        bool cdText;
    };
    Case cases[] = {
        {"dvd-rom", makeDisc(0, 1, true, 1, {data}), "DVD-ROM Disc", 2048, false},
        {"dvd-r", makeDisc(0, 2, true, 2, {data}), "DVD-R Disc", 2048, false},
        {"dvd-rw", makeDisc(0, 1, true, 3, {data}), "DVD-RW Disc", 2048, false},
        {"dvd+r", makeDisc(0, 1, true, 4, {data}), "DVD+R Disc", 2048, false},
        {"dvd+rw", makeDisc(0, 1, true, 5, {data}), "DVD+RW Disc", 2048, false},
        {"dvd other", makeDisc(0, 1, true, 9, {data}), "Unknown DVD Disc", 2048, false},
        {"cd-i", makeDisc(0x10, 1, false, 0, {data}), "CDI Disc", 2352, true},
        {"data", makeDisc(0x00, 1, false, 0, {data, track(2, 9)}), "Data Disc", 2048, false},
        {"xa data", makeDisc(0x20, 2, false, 0, {data}), "Data Disc", 2048, false},
        {"mixed", makeDisc(0x00, 1, false, 0, {data, track(2, 0)}), "Mixed Mode Disc", 2352, true},
        {"audio", makeDisc(0x00, 1, false, 0, {audio, track(2, 0)}), "Audio Disc", 2352, true},
        {"cd extra", makeDisc(0x20, 1, false, 0, {audio, track(2, 8, 2)}), "CD Extra Disc", 2352, true},
        {"blank", makeDisc(0xFF, 0, false, 0, {}), "Blank Disc", 2048, false},
        {"unknown", makeDisc(0xFF, 1, false, 0, {}), "Unknown Disc", 2048, false},
        // A blank state overrides the medium's row but not its say on CD-Text.
        {"blank dvd", makeDisc(0, 0, true, 2, {}), "Blank Disc", 2048, false},
        {"blank cd-i", makeDisc(0x10, 0, false, 0, {}), "Blank Disc", 2048, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiscTypeRow row = discTypeRow(*c.disc);
        EXPECT_STREQ(row.key, c.key);
        EXPECT_EQ(row.blockSize, c.blockSize);
        EXPECT_EQ(row.cdText, c.cdText);
    }
    EXPECT_STREQ(discStatusKey(0), "Blank Disc");
    EXPECT_STREQ(discStatusKey(1), "Closed Disc");
    EXPECT_STREQ(discStatusKey(2), "Appendable Disc");
}

TEST(DiscInfoTexts, TrackTableCells) {
    const Disc disc =
        makeDisc(0x20, 1, false, 0,
                 {track(1, 0, 1, 0, 13500), track(2, 0, 1, 4350, 75), track(3, 8, 1, 30000, 300),
                  track(4, 10, 2, 42000, 500), track(5, 255, 2), track(6, 3, 2)});
    const TextLookup text = [](const char* k) { return key(k); };
    struct Case {
        int row;
        const char* column;
        const char* simple;
        const char* detailed;
    } cases[] = {
        {0, "Session", "1", "1"},
        {1, "Session", "", ""},
        {2, "Session", "", ""},
        {3, "Session", "2", "2"},
        {4, "Session", "", ""},
        {0, "Track", "1", "1"},
        {0, "StartAdd", "00:02:00", "0"},
        {1, "StartAdd", "01:00:00", "4350"},
        {0, "Length", "03:00:00", "13500"},
        {2, "StartAdd", "06:42:00", "30000"},  // a data track's as an audio track's
        {2, "Length", "00:04:00", "300"},
        {0, "Mode", "<Track Mode CDDA>", "<Track Mode CDDA>"},
        {2, "Mode", "<Track Data>", "<Track Mode 1>"},
        {3, "Mode", "<Track Data>", "<Track Mode 2>"},
        {4, "Mode", "<Track Unknown>", "<Track Unknown>"},
        {5, "Mode", "", ""},
        {6, "Track", "", ""},
        {0, "Other", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.column);
        EXPECT_EQ(trackCellText(*disc, c.row, c.column, false, text), c.simple);
        EXPECT_EQ(trackCellText(*disc, c.row, c.column, true, text), c.detailed);
    }
}

TEST(DiscInfoTexts, ElapsedAndFreeSpaceTexts) {
    for (const auto& [seconds, text] : std::vector<std::pair<double, const char*>>{
             {0, "0:00"}, {65, "1:05"}, {65.9, "1:05"}, {754, "12:34"}, {4500, "75:00"}, {-3, "0:00"}})
        EXPECT_EQ(secondsToTimeString(seconds), text) << seconds;
    // The windows' size text: one scale, a blank between number and unit, MB and GB cut to one
    // digit.
    for (const auto& [bytes, text] :
         std::vector<std::pair<std::uint64_t, const char*>>{{0, "0 Bytes"},
                                                            {1023, "1023 Bytes"},
                                                            {1024, "1 K"},
                                                            {1023999, "999 K"},
                                                            {1024000, "1.0 MB"},
                                                            {736970752, "719.6 MB"},
                                                            {1023999999, "999.9 MB"},
                                                            {1024000000, "1.0 GB"},
                                                            {1536000000, "1.5 GB"},
                                                            {524288, "512 K"}})
        EXPECT_EQ(::bytesToString(bytes), text) << bytes;
}

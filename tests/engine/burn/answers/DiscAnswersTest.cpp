// The decoders of drive answers on crafted bytes (lengths that lie, counts out of range, tables
// without their ends), and the same answers sent by a scripted drive through the disc queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/device/SimDeviceFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Info = std::unique_ptr<GDT_DiscInfo, decltype(&std::free)>;

// A full-TOC answer: header with `lengthField`, then the descriptors.
struct TocDesc {
    std::uint8_t session, control, point, pmin, psec, pframe;
};
Bytes fullToc(const std::vector<TocDesc>& ds, int lengthField = -1) {
    Bytes b(4, 0);
    for (const TocDesc& d : ds) {
        const std::uint8_t e[11] = {
            d.session, std::uint8_t(0x10 | d.control), 0, d.point, 0, 0, 0, 0, d.pmin, d.psec, d.pframe};
        b.insert(b.end(), e, e + 11);
    }
    tvx::putBE16(b.data(), std::uint16_t(lengthField >= 0 ? lengthField : int(b.size()) - 2));
    return b;
}

TocDesc trackAt(std::uint8_t session, std::uint8_t point, std::int32_t lba, bool audio = true) {
    const std::int32_t p = lba + 150;
    return {session,
            std::uint8_t(audio ? 0 : 4),
            point,
            std::uint8_t(p / 4500),
            std::uint8_t(p / 75 % 60),
            std::uint8_t(p % 75)};
}

Info fromToc(const Bytes& toc) {
    GDT_DiscInfo* raw = nullptr;
    EXPECT_EQ(tocToDiscInfo(toc.data(), toc.size(), &raw), 0);
    return Info(raw, &std::free);
}

Bytes discInfoAnswer(std::uint8_t statusByte, std::uint8_t first, std::uint8_t sessions,
                     std::uint8_t firstInLast, std::uint8_t lastInLast, std::uint8_t discType = 0) {
    Bytes b(kGDT_DiscInfoAnswerSize, 0);
    tvx::putBE16(b.data(), 32);
    b[2] = statusByte;
    b[3] = first;
    b[4] = sessions;
    b[5] = firstInLast;
    b[6] = lastInLast;
    b[8] = discType;
    return b;
}

Bytes trackInfoAnswer(std::uint8_t track, std::uint8_t session, bool data, std::uint8_t mode,
                      std::uint32_t start, std::uint32_t size, std::uint32_t free = 0) {
    Bytes b(kGDT_TrackInfoAnswerSize, 0);
    tvx::putBE16(b.data(), 34);
    b[2] = track;
    b[3] = session;
    b[5] = data ? 0x04 : 0x00;
    b[6] = mode;
    tvx::putBE32(&b[8], start);
    tvx::putBE32(&b[16], free);
    tvx::putBE32(&b[24], size);
    return b;
}

}  // namespace

TEST(DiscAnswers, SessionDiscTypesTakeOnlyA0DescriptorsOfRealSessionsInsideTheAnswer) {
    struct Case {
        const char* name;
        Bytes answer;
        std::size_t received;
        std::uint8_t s1, s2;
    };
    const Bytes normal = fullToc({{1, 4, 0xA0, 1, 0x20, 0}, {2, 4, 0xA0, 2, 0x10, 0}});
    Bytes huge = normal;
    tvx::putBE16(huge.data(), 0xFFFF);  // claims more than the buffer holds
    const std::vector<Case> cases = {
        {"two sessions", normal, normal.size(), 0x20, 0x10},
        {"length 0", fullToc({{1, 4, 0xA0, 1, 0x20, 0}}, 0), 15, 0xFF, 0xFF},
        {"length 1", fullToc({{1, 4, 0xA0, 1, 0x20, 0}}, 1), 15, 0xFF, 0xFF},
        {"length 0xFFFF, walk stops at the buffer", huge, normal.size(), 0x20, 0x10},
        {"one byte short of the second", normal, normal.size() - 1, 0x20, 0xFF},
        {"sessions 0 and 200 ignored", fullToc({{0, 4, 0xA0, 1, 0x20, 0}, {200, 4, 0xA0, 1, 0x10, 0}}), 26,
         0xFF, 0xFF},
        {"fewer bytes than a header", normal, 1, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t types[kGDT_MaxSessions];
        std::memset(types, 0xFF, sizeof types);
        GDT_SessionDiscTypes(c.answer.data(), c.received, types);
        EXPECT_EQ(types[0], c.s1);
        EXPECT_EQ(types[1], c.s2);
        for (int s = 2; s < kGDT_MaxSessions; ++s) EXPECT_EQ(types[s], 0xFF);
    }
}

TEST(DiscAnswers, TrackRangeNeverCountsBackwards) {
    struct Case {
        const char* name;
        Bytes di;
        bool blank;
        int first, last, count;
    };
    const std::vector<Case> cases = {
        {"blank", discInfoAnswer(0x00, 1, 1, 1, 1), true, 1, 1, 0},
        {"complete, 3 tracks", discInfoAnswer(0x0E, 1, 1, 1, 3), false, 1, 3, 3},
        {"appendable, empty last session", discInfoAnswer(0x01, 1, 3, 3, 3), false, 1, 2, 2},
        {"last below first", discInfoAnswer(0x0E, 5, 1, 1, 2), false, 5, 2, 0},
        {"empty last session of track 1", discInfoAnswer(0x01, 1, 1, 0, 0), false, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GDT_TrackRange r = GDT_TrackRangeOf(c.di.data());
        EXPECT_EQ(r.blank, c.blank);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
        EXPECT_EQ(r.count, c.count);
    }
}

TEST(DiscAnswers, TrackEntriesFollowTheirAnswersAndSumsSaturate) {
    const Bytes di = discInfoAnswer(0x0E, 1, 2, 2, 4, 0x20);
    std::uint8_t types[kGDT_MaxSessions];
    std::memset(types, 0xFF, sizeof types);
    types[0] = 0x20;
    const Bytes t1 = trackInfoAnswer(1, 1, true, 15, 0, 0xF0000000u);  // mode 15 under A0 0x20: Mode 2
    const Bytes t2 = trackInfoAnswer(2, 2, true, 15, 0xF0000000u, 0xF0000000u);  // no A0 for session 2
    const Bytes t4 = trackInfoAnswer(4, 250, true, 15, 5, 10);                   // session beyond the table
    const std::uint8_t* answers[] = {t1.data(), t2.data(), nullptr, t4.data()};
    GDT_MMCAnswers a;
    a.discInfo = di.data();
    a.profile = 0x09;
    a.sessionTypes = types;
    a.trackInfo = answers;
    GDT_DiscInfo* raw = nullptr;
    ASSERT_EQ(GDT_DiscInfoFromAnswers(a, &raw), 0);
    Info info(raw, &std::free);
    ASSERT_EQ(info->tracks, 4);
    EXPECT_EQ(info->track[0].trackType, kGDT_TrackTypeMode2);
    EXPECT_EQ(info->track[1].trackType, kGDT_TrackTypeUnknown);
    // An unreadable track: known by its number only, counted nowhere.
    EXPECT_EQ(info->track[2].session, 0);
    EXPECT_EQ(info->track[2].track, 3);
    EXPECT_EQ(info->track[2].trackType, kGDT_TrackTypeUnknown);
    EXPECT_EQ(info->track[2].length, 0u);
    EXPECT_EQ(info->track[3].trackType, kGDT_TrackTypeUnknown);
    EXPECT_EQ(info->track[3].session, 250);
    EXPECT_EQ(info->largestSession, 0xF0000000u);
    EXPECT_EQ(info->largestTrack, 0xF0000000u);
    EXPECT_EQ(info->usedBlocks, 15u);  // the end of the last track read
    EXPECT_EQ(info->discType, 0x20);
    EXPECT_EQ(info->sessions, 2);

    // Two tracks in one session whose sum passes 32 bits.
    const Bytes big1 = trackInfoAnswer(1, 1, false, 0, 0, 0xF0000000u);
    const Bytes big2 = trackInfoAnswer(2, 1, false, 0, 0xF0000000u, 0xF0000000u);
    const std::uint8_t* bigs[] = {big1.data(), big2.data()};
    const Bytes di2 = discInfoAnswer(0x0E, 1, 1, 1, 2);
    a.discInfo = di2.data();
    a.trackInfo = bigs;
    ASSERT_EQ(GDT_DiscInfoFromAnswers(a, &raw), 0);
    Info sum(raw, &std::free);
    EXPECT_EQ(sum->largestSession, 0xFFFFFFFFu);
    EXPECT_EQ(sum->usedBlocks, 0xFFFFFFFFu);
    EXPECT_EQ(sum->audioTracks, 2);
}

TEST(DiscAnswers, TableOfContentsLengthsNeverWrap) {
    // A reader's standard disc: A0, A1, A2, three tracks.
    const Info normal = fromToc(fullToc({{1, 0, 0xA0, 1, 0x00, 0},
                                         {1, 0, 0xA1, 3, 0, 0},
                                         trackAt(1, 0xA2, 1500),
                                         trackAt(1, 1, 0),
                                         trackAt(1, 2, 500),
                                         trackAt(1, 3, 900)}));
    ASSERT_EQ(normal->tracks, 3);
    EXPECT_EQ(normal->track[0].length, 500u - 150);
    EXPECT_EQ(normal->track[1].length, 400u - 150);
    EXPECT_EQ(normal->track[2].length, 600u);
    EXPECT_EQ(normal->audioTracks, 3);
    EXPECT_EQ(normal->discStatus, 1);

    struct Case {
        const char* name;
        Bytes toc;
        std::uint16_t tracks;
        std::vector<std::uint32_t> starts, lengths;
    };
    Bytes cut = fullToc({{1, 0, 0xA1, 2, 0, 0}, trackAt(1, 0xA2, 900), trackAt(1, 1, 0), trackAt(1, 2, 500)});
    tvx::putBE16(cut.data(), 0xFFFF);  // claims far more than the copy holds
    const std::vector<Case> cases = {
        {"no A2 before the last track",
         fullToc({{1, 0, 0xA1, 2, 0, 0}, trackAt(1, 1, 0), trackAt(1, 2, 500)}),
         2,
         {0, 500},
         {350, 0}},
        {"no descriptor after a track",
         fullToc({{1, 0, 0xA1, 5, 0, 0}, trackAt(1, 0xA2, 900), trackAt(1, 1, 0)}),
         1,
         {0},
         {0}},
        {"start before 00:02:00",
         fullToc({{1, 0, 0xA1, 1, 0, 0}, trackAt(1, 0xA2, 900), {1, 0, 1, 0, 1, 0}}),
         1,
         {0},
         {900}},
        {"next track before this one",
         fullToc({{1, 0, 0xA1, 2, 0, 0}, trackAt(1, 1, 800), trackAt(1, 2, 100)}),
         2,
         {800, 100},
         {0, 0}},
        {"lead-out before the track",
         fullToc({{1, 0, 0xA1, 1, 0, 0}, trackAt(1, 0xA2, 10), trackAt(1, 1, 500)}),
         1,
         {500},
         {0}},
        {"length field beyond the copy", cut, 2, {0, 500}, {350, 400}},
        {"length field 0", fullToc({{1, 0, 0xA1, 1, 0, 0}, trackAt(1, 1, 0)}, 0), 0, {}, {}},
        {"track 99 alone",
         fullToc({{1, 0, 0xA1, 99, 0, 0}, trackAt(1, 0xA2, 900), trackAt(1, 99, 300)}),
         99,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Info i = fromToc(c.toc);
        ASSERT_EQ(i->tracks, c.tracks);
        for (std::size_t t = 0; t < c.starts.size(); ++t) {
            EXPECT_EQ(i->track[t].start, c.starts[t]) << t;
            EXPECT_EQ(i->track[t].length, c.lengths[t]) << t;
        }
    }
    GDT_DiscInfo* raw = nullptr;
    EXPECT_EQ(tocToDiscInfo(nullptr, 10, &raw), -1);
}

// Where a track's pregap begins, by the Q of the blocks before it ("1.1": track 1 index 1, "2.0":
// track 2's pregap, "M": a catalog number block, no position), read back from the track's start.
TEST(DiscAnswers, ThePregapBeginsWhereTheQSubChannelSaysSo) {
    struct Case {
        const char* name;
        std::vector<std::string> blocks;  // the blocks before the start, in disc order
        std::uint32_t reportedEnd;        // blocks before the start where the track before ends
        std::uint32_t pregap;             // blocks of the pregap found
    };
    const Case cases[] = {
        {"a pregap behind its track", {"1.1", "1.1", "2.0", "2.0", "2.0"}, 3, 3},
        {"the track information counts the pregap to the track before", {"1.1", "2.0", "2.0"}, 0, 2},
        {"no pregap", {"1.1", "1.1"}, 0, 0},
        {"a catalog block inside the pregap", {"1.1", "2.0", "M", "2.0"}, 3, 3},
        {"a catalog block at the border, the track before ends behind it", {"1.1", "M", "2.0", "2.0"}, 2, 2},
        {"a catalog block at the border, the pregap begins with it", {"1.1", "M", "2.0", "2.0"}, 3, 3},
        {"a pregap reaching back past what was read", {"2.0", "2.0"}, 0, 2},
    };
    constexpr std::uint32_t kStart = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = std::uint32_t(c.blocks.size());
        Bytes q(std::size_t(n) * 16, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t* b = &q[std::size_t(i) * 16];
            if (c.blocks[i] == "M") {
                b[0] = 0x02;
            } else {
                b[0] = 0x01;
                b[1] = std::uint8_t(c.blocks[i][0] - '0');
                b[2] = std::uint8_t(c.blocks[i][2] - '0');
            }
        }
        GDT_PregapScan scan = GDT_NewPregapScan(2, kStart, kStart - c.reportedEnd);
        // Read in two runs, the later blocks first, as a drive is asked.
        const std::uint32_t later = n / 2;
        GDT_ScanPregapQ(scan, q.data() + std::size_t(n - later) * 16, kStart - later, later);
        if (!scan.done) GDT_ScanPregapQ(scan, q.data(), kStart - n, n - later);
        EXPECT_EQ(kStart - scan.first, c.pregap);
    }
}

// A Q block tells a track's index only in mode 1, with BCD numbers of that track.
TEST(DiscAnswers, QBlocksTellTheIndexOfTheirTrackOnly) {
    const std::uint8_t blocks[][3] = {
        {0x01, 0x03, 0x01},  // track 3, index 1
        {0x02, 0x03, 0x02},  // mode 2: a catalog number
        {0x41, 0x03, 0x12},  // a data track's control bits, index 12
        {0x01, 0x04, 0x02},  // another track
        {0x01, 0x03, 0x1A},  // not BCD
        {0x03, 0x03, 0x02},  // mode 3: an ISRC
        {0x01, 0x03, 0x99},  // index 99
    };
    std::vector<std::uint8_t> q(sizeof blocks / sizeof blocks[0] * 16, 0);
    for (std::size_t i = 0; i < sizeof blocks / sizeof blocks[0]; ++i)
        std::copy(blocks[i], blocks[i] + 3, &q[i * 16]);
    const std::vector<GDT_QIndex> found = GDT_QIndexesOfTrack(q.data(), std::uint32_t(q.size() / 16), 3);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].offset, 0u);
    EXPECT_EQ(found[0].index, 1);
    EXPECT_EQ(found[1].offset, 2u);
    EXPECT_EQ(found[1].index, 12);
    EXPECT_EQ(found[2].offset, 6u);
    EXPECT_EQ(found[2].index, 99);
    EXPECT_TRUE(GDT_QIndexesOfTrack(q.data(), 0, 3).empty());
}

TEST(DiscAnswers, SubChannelCodesAreTakenOnlyWhenValid) {
    Bytes a(24, 0);
    tvx::putBE16(&a[2], 20);
    a[4] = 2;
    std::memcpy(&a[9], "0123456789012", 13);
    EXPECT_EQ(GDT_SubChannelCode(a.data(), a.size(), 2), "");  // no valid bit
    a[8] = 0x80;
    EXPECT_EQ(GDT_SubChannelCode(a.data(), a.size(), 2), "0123456789012");
    EXPECT_EQ(GDT_SubChannelCode(a.data(), 21, 2), "");  // cut short
    tvx::putBE16(&a[2], 8);
    EXPECT_EQ(GDT_SubChannelCode(a.data(), a.size(), 2), "");  // the answer says it ends before
    tvx::putBE16(&a[2], 20);
    a[10] = 0x07;
    EXPECT_EQ(GDT_SubChannelCode(a.data(), a.size(), 3), "");  // a character no code has
}

TEST(DiscAnswers, CDTextPacksAreWholeAndInsideTheAnswer) {
    struct Case {
        const char* name;
        std::uint16_t lengthField;
        std::size_t received;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"length 0", 0, 100, 0},
        {"length 1", 1, 100, 0},
        {"one pack", 20, 100, 18},
        {"a pack and a half", 29, 100, 18},
        {"length 0xFFFF", 0xFFFF, 4 + 18 * 3 + 5, 54},
        {"three bytes received", 20, 3, 0},
    };
    Bytes answer(200, 0x41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvx::putBE16(answer.data(), c.lengthField);
        EXPECT_EQ(GDT_CDTextPackBytes(answer.data(), c.received), c.bytes);
    }
}

namespace {

Bytes pack(std::uint8_t type, std::uint8_t track, std::uint8_t block, const std::string& text12) {
    Bytes p(18, 0);
    p[0] = type;
    p[1] = track;
    p[3] = std::uint8_t(block << 4);
    std::memcpy(&p[4], text12.data(), std::min<std::size_t>(12, text12.size()));
    return p;
}

Bytes sizeInfo(std::uint8_t block, std::uint8_t code) {
    return pack(0x8F, 0, block, std::string(1, char(code)));
}

}  // namespace

TEST(DiscAnswers, CDTextTextsAreBoundedAndConvertedByTheirBlocksCode) {
    Bytes packs;
    auto add = [&](const Bytes& p) { packs.insert(packs.end(), p.begin(), p.end()); };
    add(sizeInfo(0, 0x00));                                    // block 0: ISO 8859-1
    add(sizeInfo(1, 0x01));                                    // block 1: ASCII
    add(sizeInfo(2, 0x80));                                    // block 2: a double-byte code
    add(pack(0x80, 0, 0, std::string("Disc\0Tr1\0Sec", 12)));  // title of track 2 runs on ...
    add(pack(0x80, 2, 0, std::string("ond\0", 4)));            // ... into the next pack
    add(pack(0x81, 1, 0, std::string("Caf\xE9\0", 5)));        // Latin-1
    add(pack(0x82, 1, 1, std::string("Caf\xE9\0", 5)));        // ASCII block: é is not ASCII
    add(pack(0x83, 1, 2, std::string("Ab\xE9\0", 4)));         // unknown code: ASCII kept
    add(pack(0x80, 0x85, 0, std::string("Nope\0", 5)));        // track numbers of 0x80 and up never match
    add(pack(0x84, 9, 0, std::string("Beyond\0", 7)));         // beyond the disc's tracks
    add(pack(0x86, 1, 0, std::string("ID\0", 3)));             // a type that stores nothing
    std::vector<AudioCDText> texts(3, AudioCDText{});
    GDT_CDTextFromPacks(packs.data(), packs.size(), 2, texts.data());
    EXPECT_STREQ(texts[0].cdTextTitle, "Disc");
    EXPECT_STREQ(texts[1].cdTextTitle, "Tr1");
    EXPECT_STREQ(texts[2].cdTextTitle, "Second");
    EXPECT_STREQ(texts[1].cdTextPerformer, "Caf\xC3\xA9");
    EXPECT_STREQ(texts[1].cdTextSongwriter, "Caf?");
    EXPECT_STREQ(texts[1].cdTextComposer, "Ab?");
    EXPECT_STREQ(texts[0].cdTextArranger, "");

    // A text of 200 Latin-1 letters: at most 159 bytes of UTF-8, whole characters only, and the
    // next text starts clean.
    Bytes longText;
    std::string s(200, '\xE9');
    s += '\0';
    s += "Next";
    s += '\0';
    for (std::size_t off = 0; off < s.size(); off += 12) {
        // A pack names the track of the text its first byte belongs to.
        const auto track = std::uint8_t(std::count(s.begin(), s.begin() + std::ptrdiff_t(off), '\0'));
        const Bytes p = pack(0x80, track, 0, s.substr(off, 12));
        longText.insert(longText.end(), p.begin(), p.end());
    }
    std::vector<AudioCDText> two(2, AudioCDText{});
    GDT_CDTextFromPacks(longText.data(), longText.size(), 1, two.data());
    EXPECT_EQ(std::strlen(two[0].cdTextTitle), 158u);  // 79 two-byte characters
    EXPECT_EQ(std::string(two[0].cdTextTitle, 2), "\xC3\xA9");
    EXPECT_STREQ(two[1].cdTextTitle, "Next");
}

// A lone TAB stands for the previous track's text of that kind (CD-Text's "same as previous"):
// shown as that text, never as a TAB; a first track's TAB has nothing before it.
TEST(DiscAnswers, CDTextTabIsThePreviousTracksText) {
    Bytes packs;
    auto add = [&](const Bytes& p) { packs.insert(packs.end(), p.begin(), p.end()); };
    // The strings of one kind, disc first, cut into packs that name the string their first byte is of.
    auto strings = [&](std::uint8_t type, const std::string& all) {
        for (std::size_t off = 0; off < all.size(); off += 12) {
            const auto track = std::uint8_t(std::count(all.begin(), all.begin() + std::ptrdiff_t(off), '\0'));
            add(pack(type, track, 0, all.substr(off, 12)));
        }
    };
    add(sizeInfo(0, 0x00));
    // (string literals of their own length: the NULs inside them count, the closing one does not)
    using namespace std::string_literals;
    strings(0x81, "Band\0\t\0Solo\0\t\0"s);  // disc, track 1 (TAB), 2, 3 (TAB)
    strings(0x80, "D\0One\0Two\0\t\0"s);
    std::vector<AudioCDText> texts(4, AudioCDText{});
    GDT_CDTextFromPacks(packs.data(), packs.size(), 3, texts.data());
    EXPECT_STREQ(texts[1].cdTextPerformer, "");
    EXPECT_STREQ(texts[2].cdTextPerformer, "Solo");
    EXPECT_STREQ(texts[3].cdTextPerformer, "Solo");
    EXPECT_STREQ(texts[3].cdTextTitle, "Two");
}

// Where the free blocks are read: a blank DVD's disc information holds FF bytes where a CD has its
// last possible lead-out, so a DVD (DVD+R among them) asks its incomplete track, the last one.
TEST(DiscAnswers, FreeBlocksOfADVDComeFromItsIncompleteTrack) {
    Bytes di(34, 0);
    di[3] = 1;                        // first track
    di[21] = di[22] = di[23] = 0xFF;  // no lead-out address on a DVD
    di[6] = 1;
    GDT_FreeBlocksSource s = GDT_FreeBlocksSourceOf(di.data(), true);
    EXPECT_TRUE(s.fromTrackInfo);
    EXPECT_EQ(s.track, 1);
    di[2] = 0x01;  // appendable: two closed tracks and the incomplete third
    di[6] = 3;
    s = GDT_FreeBlocksSourceOf(di.data(), true);
    EXPECT_TRUE(s.fromTrackInfo);
    EXPECT_EQ(s.track, 3);
    di[2] = 0x00;  // a blank CD: the blocks ahead of 79:59:74
    di[21] = 79;
    di[22] = 59;
    di[23] = 74;
    s = GDT_FreeBlocksSourceOf(di.data(), false);
    EXPECT_FALSE(s.fromTrackInfo);
    EXPECT_EQ(s.blocks, 359849u);
}

TEST(DiscAnswers, ATIPSpeedRanges) {
    struct Case {
        const char* name;
        std::uint8_t byte3, flags, a1;
        tvx::Status status;
        int writeOnce;
        std::uint16_t low, high;
    };
    const Case cases[] = {
        {"CD-R without A1", 0, 0x00, 0, 0, 1, 1, 16},
        {"CD-RW without A1", 0, 0x40, 0, 0, 0, 1, 4},
        {"high-speed CD-RW without A1", 0, 0x48, 0, 0, 0, 4, 10},
        {"A1: 4x to 10x", 0, 0x44, 0x24, 0, 0, 4, 10},
        {"A1: 2x to 4x", 0, 0x04, 0x12, 0, 1, 2, 4},
        {"A1: unknown values", 0, 0x04, 0x77, 0, 1, 1, 1},
        {"byte 3 not zero", 1, 0x00, 0, kGDT_ErrBadATIP, -5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t atip[kGDT_ATIPAnswerSize] = {};
        atip[3] = c.byte3;
        atip[6] = c.flags;
        atip[16] = c.a1;
        int writeOnce = -5;
        std::uint16_t low = 0, high = 0;
        EXPECT_EQ(GDT_SpeedRangeFromATIP(atip, &writeOnce, &low, &high), c.status);
        EXPECT_EQ(writeOnce, c.writeOnce);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(GDT_SpeedRangeFromATIP(atip, nullptr, nullptr, nullptr), c.status);
    }
}

namespace {

// A MODE SENSE(10) answer of page 0x2A behind `blockDescriptors` bytes of block descriptors.
Bytes capabilities(std::uint16_t blockDescriptorLength, std::uint8_t pageCode, std::uint8_t pageLength,
                   std::uint16_t maxWrite, std::uint16_t currentWrite, int modeDataLength = -1) {
    Bytes b(kGDT_CapabilitiesAnswerSize, 0);
    tvx::putBE16(&b[6], blockDescriptorLength);
    const std::size_t p = 8 + std::size_t(blockDescriptorLength);
    auto put = [&](std::size_t at, std::uint8_t v) {
        if (p + at < b.size()) b[p + at] = v;
    };
    put(0, pageCode);
    put(1, pageLength);
    put(20, std::uint8_t(maxWrite >> 8));
    put(21, std::uint8_t(maxWrite));
    put(28, std::uint8_t(currentWrite >> 8));
    put(29, std::uint8_t(currentWrite));
    tvx::putBE16(b.data(), std::uint16_t(modeDataLength >= 0 ? modeDataLength : int(b.size()) - 2));
    return b;
}

}  // namespace

TEST(DiscAnswers, CapabilitiesPageWriteSpeedOnlyFromInsideTheAnswer) {
    struct Case {
        const char* name;
        Bytes answer;
        int speed;
    };
    const std::vector<Case> cases = {
        {"current write speed", capabilities(0, 0x2A, 0x1C, 7056, 1764), 1764},
        {"short page: maximum write speed", capabilities(0, 0x2A, 0x14, 7056, 1764), 7056},
        {"saved-page bit set", capabilities(0, 0xAA, 0x1C, 7056, 1764), 1764},
        {"another page", capabilities(0, 0x05, 0x1C, 7056, 1764), -1},
        {"block descriptors 0xFFF0", capabilities(0xFFF0, 0x2A, 0x1C, 7056, 1764), -1},
        {"speed in the last two bytes", capabilities(26, 0x2A, 0x1C, 7056, 1764), 1764},
        {"block descriptors push the speed out", capabilities(28, 0x2A, 0x1C, 7056, 1764), -1},
        {"mode data length too short", capabilities(0, 0x2A, 0x1C, 7056, 1764, 20), -1},
        {"mode data length 0", capabilities(0, 0x2A, 0x1C, 7056, 1764, 0), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GDT_WriteSpeedFromCapabilities(c.answer.data(), c.answer.size()), c.speed);
    }
}

// The speed list: only the descriptors the page and the answer hold, zeros left out.
TEST(DiscAnswers, CapabilitiesPageSpeedListOnlyFromInsideTheAnswer) {
    auto page = [](std::vector<std::uint16_t> speeds, std::uint16_t count, std::uint8_t pageLength) {
        Bytes b(8 + 32 + 4 * speeds.size(), 0);
        b[8] = 0x2A;
        b[9] = pageLength;
        tvx::putBE16(&b[8 + 30], count);
        for (std::size_t i = 0; i < speeds.size(); ++i) tvx::putBE16(&b[8 + 32 + 4 * i + 2], speeds[i]);
        tvx::putBE16(b.data(), std::uint16_t(b.size() - 2));
        return b;
    };
    using Speeds = std::vector<std::uint16_t>;
    const Bytes three = page({22160, 11080, 5540}, 3, 30 + 12);
    EXPECT_EQ(GDT_WriteSpeedsFromCapabilities(three.data(), three.size()), (Speeds{22160, 11080, 5540}));
    EXPECT_EQ(GDT_WriteSpeedsFromCapabilities(three.data(), three.size() - 4), (Speeds{22160, 11080}))
        << "a descriptor cut off by the answer";
    const Bytes counted = page({22160, 11080, 5540}, 9, 30 + 12);
    EXPECT_EQ(GDT_WriteSpeedsFromCapabilities(counted.data(), counted.size()), (Speeds{22160, 11080, 5540}))
        << "a count beyond the page";
    const Bytes shortPage = page({22160, 11080, 5540}, 3, 30 + 4);
    EXPECT_EQ(GDT_WriteSpeedsFromCapabilities(shortPage.data(), shortPage.size()), (Speeds{22160}))
        << "a page length that holds one";
    const Bytes zero = page({0, 5540}, 2, 30 + 8);
    EXPECT_EQ(GDT_WriteSpeedsFromCapabilities(zero.data(), zero.size()), (Speeds{5540}));
    EXPECT_TRUE(GDT_WriteSpeedsFromCapabilities(three.data(), 20).empty());
    Bytes other = three;
    other[8] = 0x05;
    EXPECT_TRUE(GDT_WriteSpeedsFromCapabilities(other.data(), other.size()).empty());
}

// The same answers, sent by a drive.
class HostileDriveTest : public SimReadyDriveTest {
  protected:
    // Answers by opcode (and, for READ TRACK INFORMATION, by track number) from the tables below.
    void script() {
        drive.target->setResponder([this](const tvx::device::ScsiRequest& q) -> std::optional<Answer> {
            const std::uint8_t op = q.cdb[0];
            if (op == 0x52) {
                const auto it = tracks.find(q.cdb[5]);
                if (it == tracks.end()) return Answer{2, 5, 0x24, 0, {}};
                return Answer{0, 0, 0, 0, it->second};
            }
            if (op == 0x43) {
                const auto it = toc.find(q.cdb[2] & 0x0F);
                if (it == toc.end()) return Answer{2, 5, 0x24, 0, {}};
                return Answer{0, 0, 0, 0, it->second};
            }
            if (op == 0x51) return Answer{0, 0, 0, 0, discInfo};
            if (op == 0x46) return Answer{0, 0, 0, 0, configuration};
            if (op == 0x5A && !modeSense.empty()) return Answer{0, 0, 0, 0, modeSense};
            return std::nullopt;
        });
    }
    Info describe() {
        GDT_DiscInfo* raw = nullptr;
        EXPECT_EQ(GDT_GetDiscInfo(ref, &raw, nullptr), 0);
        return Info(raw, &std::free);
    }
    using Answer = tvx::device::ScriptedTarget::Answer;
    Bytes discInfo, configuration, modeSense;
    std::map<int, Bytes> tracks, toc;
};

TEST_F(HostileDriveTest, ADataModeFifteenTrackTakesItsSessionsDiscType) {
    discInfo = discInfoAnswer(0x0E, 1, 1, 1, 1, 0x20);
    configuration = Bytes(8, 0);
    tvx::putBE32(configuration.data(), 4);
    configuration[7] = 0x08;
    tracks[1] = trackInfoAnswer(1, 1, true, 15, 0, 1000);
    script();
    toc[2] = fullToc({{1, 4, 0xA0, 1, 0x20, 0}});
    EXPECT_EQ(describe()->track[0].trackType, kGDT_TrackTypeMode2);
    toc[2] = fullToc({{1, 4, 0xA0, 1, 0x00, 0}});
    EXPECT_EQ(describe()->track[0].trackType, kGDT_TrackTypeMode1);
    toc[2] = fullToc({{2, 4, 0xA0, 1, 0x20, 0}});  // no A0 of session 1
    EXPECT_EQ(describe()->track[0].trackType, kGDT_TrackTypeUnknown);
    toc.erase(2);  // no full TOC at all
    EXPECT_EQ(describe()->track[0].trackType, kGDT_TrackTypeUnknown);
}

TEST_F(HostileDriveTest, LyingLengthsAndCountsGiveBoundedDescriptions) {
    configuration = Bytes(8, 0);
    configuration[7] = 0x11;  // a DVD-R profile behind a data length of 0: read as no profile
    tracks[0xFF] = trackInfoAnswer(3, 2, true, 1, 700, 0, 12345);
    discInfo = discInfoAnswer(0x0E, 9, 1, 1, 3);  // last below first
    script();
    Info backwards = describe();
    EXPECT_EQ(backwards->tracks, 0);
    EXPECT_EQ(backwards->isDVD, 0);
    discInfo = discInfoAnswer(0x0D, 1, 0xFF, 0xFF, 0xFF);  // appendable, 254 tracks, none readable
    toc[2] = fullToc({{1, 4, 0xA0, 1, 0x20, 0}}, 0xFFFF);
    Info many = describe();
    ASSERT_EQ(many->tracks, 255);
    EXPECT_EQ(many->track[253].track, 254);
    EXPECT_EQ(many->track[253].trackType, kGDT_TrackTypeUnknown);
    EXPECT_EQ(many->usedBlocks, 700u);  // the only track read: 255, answered as the incomplete one
    EXPECT_EQ(many->freeBlocks, 12345u);
    // A CD-Text answer that claims 0xFFFF bytes but sends one pack.
    Bytes five = {0xFF, 0xFF, 0, 0};
    const Bytes p = pack(0x80, 0, 0, std::string("Title\0", 6));
    five.insert(five.end(), p.begin(), p.end());
    toc[5] = five;
    discInfo = discInfoAnswer(0x0E, 1, 1, 1, 1);
    tracks[1] = trackInfoAnswer(1, 1, false, 0, 0, 500);
    char* texts = nullptr;
    std::uint16_t count = 0;
    ASSERT_EQ(GDT_CDTEXTInfo(ref, &texts, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(reinterpret_cast<AudioCDText*>(texts)[0].cdTextTitle, "Title");
    std::free(texts);
}

TEST_F(HostileDriveTest, AHostileCapabilitiesPageKeepsTheATIPRange) {
    Bytes atip(kGDT_ATIPAnswerSize, 0);
    tvx::putBE16(atip.data(), 26);
    atip[6] = 0x00;  // CD-R without A1: 1x to 16x
    toc[4] = atip;
    configuration = Bytes(8, 0);
    tvx::putBE32(configuration.data(), 4);
    configuration[7] = 0x09;
    script();
    struct Case {
        const char* name;
        Bytes page;
        std::uint16_t high;
    };
    const std::vector<Case> cases = {
        {"current 48x", capabilities(0, 0x2A, 0x1C, 8448, 8448), 48},
        {"current 10x, below the ATIP's 16x", capabilities(0, 0x2A, 0x1C, 8448, 1764), 16},
        {"block descriptors 0xFFF0", capabilities(0xFFF0, 0x2A, 0x1C, 8448, 8448), 16},
        {"another page", capabilities(0, 0x05, 0x1C, 8448, 8448), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modeSense = c.page;
        int writeOnce = -1;
        std::uint16_t low = 0, high = 0;
        ASSERT_EQ(GDT_GetMediaSpeed(ref, &writeOnce, &low, &high, nullptr), 0);
        EXPECT_EQ(writeOnce, 1);
        EXPECT_EQ(low, 1);
        EXPECT_EQ(high, c.high);
    }
}

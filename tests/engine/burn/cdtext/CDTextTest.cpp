/*
 * Checks CD-Text packs, their CRC, their 6-bit raw form, the lead-in fill and the parsing of a
 * drive's answer. Most pack tests start from texts, put them into fixed-size records, let the
 * builder make packs and then decode those packs again to compare with what was entered. The
 * decoding is done by a small reader written here, by the cdrskin program and by libcdio. The
 * builder ends a block with three size information packs, so the tests find them by counting back
 * from the end: count - 3 holds the character code, track range and title pack count, count - 2
 * the last sequence number.
 */
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/burn/cdtext/CDText.h"
#include "platform/core/ByteOrder.h"
#include "tests/engine/burn/KCDTestSupport.h"

namespace {

// ---- a reader written from the pack layout, used to check what the builder wrote ----

// Decoded texts: [type 0..4][track] -> string (ISO 8859-1 bytes).
using Decoded = std::map<int, std::map<int, std::string>>;

// Numbers a type's strings upward from the track field of the pack in which each begins, as the
// standard has it (an empty string is a lone NUL and takes its number too).
Decoded decodePacks(const CD_TEXT_PACK_DATA* packs, std::uint32_t count) {
    // A string may run over several packs, so the text so far, the track and the type are carried
    // from one pack to the next.
    Decoded d;
    std::string cur;
    int track = -1;
    int type = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CD_TEXT_PACK_DATA& p = packs[i];
        // Leaves out the 0x8F size information packs, whose bytes are numbers and not text.
        if (p.packType < 0x80 || p.packType > 0x84) continue;
        if (p.packType != type) {
            type = p.packType;
            cur.clear();
            track = -1;
        }
        // The track field is read at the first pack of a type only; from there the NULs do the
        // counting. A string the builder left out would therefore shift the later tracks, which is
        // what the tests want to notice.
        if (track < 0) track = p.trackNumber;
        for (int j = 0; j < 12; ++j) {
            if (p.text[j] == 0) {
                // Padding NULs also end up here as empty strings. "Hello" leaves seven NULs in its
                // pack: the first closes track 0, the other six give empty entries for tracks 1 to
                // 6 even on a one-track disc. Look up real tracks instead of counting entries.
                d[type - 0x80][track] = cur;
                cur.clear();
                ++track;
            } else {
                cur.push_back(char(p.text[j]));
            }
        }
        // Bytes after a type's last NUL are padding: the next type starts a pack of its own.
        if (i + 1 < count && packs[i + 1].packType != p.packType) cur.clear();
    }
    return d;
}

// Undoes the raw form: four symbols of 6 bits become three bytes, so 24 raw bytes give one 18-byte
// pack. The symbols 0x20 0 0 0 become 0x80 0 0. A tail of fewer than four bytes is dropped.
std::vector<std::uint8_t> rawToPacks(const std::uint8_t* raw, std::uint32_t size) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i + 4 <= size; i += 4) {
        const std::uint8_t a = raw[i], b = raw[i + 1], c = raw[i + 2], e = raw[i + 3];
        out.push_back(std::uint8_t((a << 2) | (b >> 4)));
        out.push_back(std::uint8_t((b << 4) | (c >> 2)));
        // The cast to 8 bits drops the upper four bits of c, which already went into the byte
        // before.
        out.push_back(std::uint8_t((c << 6) | e));
    }
    return out;
}

// A disc's worth of texts as the user typed them (UTF-8).
struct Disc {
    // The index is the text type less 0x80, and the same order holds for the texts of a track.
    std::string texts[5];  // the disc: title, performer, songwriter, composer, arranger
    // A track may list fewer than five texts; the missing ones count as empty.
    std::vector<std::vector<std::string>> tracks;  // per track, five texts
    std::uint16_t leading = 0;                     // tracks ahead that carry "-"
};

// Holds the records together with the packs made from them, because the builder is handed pointers
// to the records. Of the packs, the first count entries are the result.
struct Built {
    std::vector<AudioCDText> records;
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    std::uint32_t count = 0;
    bool cut = false;
};

// Clearing the record first matters: strncpy copies at most one byte less than the field, so the
// last byte stays NUL even when a text is too long.
void fill(AudioCDText& r, const std::vector<std::string>& texts) {
    std::memset(&r, 0, sizeof r);
    char* fields[5] = {r.cdTextTitle, r.cdTextPerformer, r.cdTextSongwriter, r.cdTextComposer,
                       r.cdTextArranger};
    for (int k = 0; k < 5 && k < int(texts.size()); ++k)
        std::strncpy(fields[k], texts[k].c_str(), kAudioCDTextFieldSize - 1);
}

void build(const Disc& disc, Built& b) {
    // The records get their final size before any address is taken; growing the vector inside the
    // loop would leave earlier pointers dangling.
    b.records.resize(disc.tracks.size());
    std::vector<const AudioCDText*> ptrs;
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        fill(b.records[i], disc.tracks[i]);
        ptrs.push_back(&b.records[i]);
    }
    // The track count covers the audio tracks alone; the tracks ahead of them go in separately as
    // leading.
    b.count = CreateCDTextPacks(kCDTextLanguageEnglish, ptrs.data(), std::uint16_t(ptrs.size()),
                                disc.texts[0].c_str(), disc.texts[1].c_str(), disc.texts[2].c_str(),
                                disc.texts[3].c_str(), disc.texts[4].c_str(), disc.leading, b.packs, &b.cut);
}

// What a reader must show for text type k of track t (t = 0: the disc).
std::string expected(const Disc& disc, int k, int t) {
    if (t == 0) return disc.texts[k];
    // Tracks ahead of the audio carry the dash in all five types, so the audio tracks start at
    // leading + 1. With leading 1, track 2 is tracks[0].
    if (t <= disc.leading) return "-";
    const auto& tr = disc.tracks[std::size_t(t - 1 - disc.leading)];
    return k < int(tr.size()) ? tr[std::size_t(k)] : std::string();
}

// The builder leaves out a type in which all strings are empty. One leading track is enough to
// make all five types count as written, since its dash is not empty.
bool typeWritten(const Disc& disc, int k) {
    for (int t = 0; t <= int(disc.leading + disc.tracks.size()); ++t)
        if (!expected(disc, k, t).empty()) return true;
    return false;
}

// ---- scenarios shared by the outside-reader checks ----

Disc scenario(int tracks, bool emptyMiddle, bool latin, std::uint16_t leading) {
    // The disc has no songwriter and no arranger, and no track gets an arranger. Without a leading
    // track the arranger type is thus absent, while the songwriter type has gaps.
    Disc d;
    d.texts[0] = latin ? "Chansons d'\xC3\xA9t\xC3\xA9" : "Road Album";
    d.texts[1] = latin ? "Bj\xC3\xB6rk & S\xC3\xB8ren" : "The Band";
    d.texts[3] = "Composer of the disc";
    d.leading = leading;
    for (int i = 1; i <= tracks; ++i) {
        std::vector<std::string> t(5);
        char buf[64];
        // 99 tracks of texts must fit into one block: shorter texts there.
        const bool many = tracks > 20;
        std::snprintf(buf, sizeof buf,
                      latin && i % 3 == 0 ? (many ? "Ni\xC3\xB1o %d" : "Ni\xC3\xB1o n\xC2\xBA%d")
                                          : (many ? "Song %d" : "Song number %d"),
                      i);
        t[0] = buf;
        std::snprintf(buf, sizeof buf, many ? "Singer%d" : "Singer %d", i);
        t[1] = buf;
        // Songwriters on even tracks only, so that empty and filled strings alternate within one
        // type.
        if (i % 2 == 0) t[2] = "Writer";
        t[3] = latin ? "Dvo\xC5\x99\xC3\xA1k" : many ? "Comp" : "Composer";  // 'ř' has no ISO 8859-1 form
        // Empties the track in the middle but keeps its songwriter, if it has one. Of 12 tracks
        // that is track 6, which still has "Writer"; of 99 it is track 49, which is left with no
        // text at all.
        if (emptyMiddle && tracks > 2 && i == tracks / 2) {
            t[0].clear();
            t[1].clear();
            t[3].clear();
        }
        d.tracks.push_back(t);
    }
    return d;
}

// Latin-1 form of what the user typed, with characters outside Latin-1 as '?'.
std::string shown(const std::string& s) {
    // Expects well-formed UTF-8, as the scenarios supply it: the bytes after a lead byte are not
    // checked.
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = std::uint8_t(s[i]);
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
        } else if (c <= 0xC3) {
            // Lead bytes up to 0xC3 reach as far as U+00FF, the end of Latin-1. For 0xC3 0xA9 this
            // gives 3 << 6 | 0x29 = 0xE9.
            out.push_back(char(((c & 0x1F) << 6) | (std::uint8_t(s[i + 1]) & 0x3F)));
            i += 2;
        } else {
            out.push_back('?');
            // Steps over the whole sequence, so that one character gives one '?' however many
            // bytes it took. The two bytes 0xC5 0x99 become a single '?'.
            i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        }
    }
    return out;
}

}  // namespace

TEST(CDTextCRC, CheckValueTableAndBitwiseFormAgree) {
    // The CD-Text CRC of "123456789" (CRC-16 0x1021, initial 0, inverted).
    EXPECT_EQ(ComputeCRC("123456789", 9), 0xCE3C);
    // Compares one step of both CRC forms for all 256 byte values, from four starting remainders
    // that include zero, all ones and the top bit alone.
    for (unsigned acc : {0x0000u, 0x1234u, 0xFFFFu, 0x8000u}) {
        for (unsigned b = 0; b < 256; ++b) {
            EXPECT_EQ(CrcUpdate(std::uint16_t(acc), std::uint8_t(b)),
                      CrcHware(std::uint8_t(b), 0x1021, std::uint16_t(acc)))
                << acc << " " << b;
        }
    }
    Disc d = scenario(3, false, true, 0);
    Built b;
    build(d, b);
    ASSERT_GT(b.count, 3u);
    for (std::uint32_t i = 0; i < b.count; ++i) EXPECT_TRUE(CheckCRC(b.packs[i])) << i;
    // A single flipped bit in the text has to make the stored CRC fail.
    b.packs[1].text[3] ^= 0x10;
    EXPECT_FALSE(CheckCRC(b.packs[1]));
}

TEST(CDTextPacks, AFiveLetterTitleAndOneEmptyTrackGiveTheGoldenPacks) {
    const AudioCDText empty{};
    const AudioCDText* tracks[] = {&empty};
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    // Starts as true so that the test sees the builder clear it.
    bool cut = true;
    // Four packs: one holds both titles, the other three are the size information.
    ASSERT_EQ(CreateCDTextPacks(9, tracks, 1, "Hello", "", "", "", "", 0, packs, &cut), 4u);
    EXPECT_FALSE(cut);
    // The first 16 bytes of each pack, without the CRC. In the title pack the NUL after "Hello"
    // ends the disc's title, the next one is track 1's empty title and the rest is padding. The
    // size packs hold character code 1, tracks 1 to 1 and one title pack, then the last sequence
    // number 3, then the language 9 that was passed in.
    const std::uint8_t golden[4][16] = {
        {0x80, 0, 0, 0, 'H', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 0},
        {0x8F, 0, 1, 0, 0x01, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {0x8F, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0},
        {0x8F, 2, 3, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0},
    };
    for (int i = 0; i < 4; ++i) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&packs[i]);
        EXPECT_EQ(std::memcmp(bytes, golden[i], 16), 0) << "pack " << i;
        // The CRC covers those 16 bytes and is stored behind them with the high byte first.
        EXPECT_EQ(tvx::getBE16(bytes + 16), ComputeCRC(golden[i], 16)) << "pack " << i;
    }

    // The raw block is the same packs as 6-bit symbols, 24 bytes each.
    std::uint32_t size = 0;
    void* raw = CreateCDTextData(9, tracks, 1, "Hello", "", "", "", "", size, 0);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(size, 96u);
    const auto* r = static_cast<const std::uint8_t*>(raw);
    // Each raw byte carries six bits, so the top two must be clear.
    for (std::uint32_t i = 0; i < size; ++i) EXPECT_EQ(r[i] & 0xC0, 0) << i;
    // Four packs of 18 bytes make the 72 bytes compared here, against 96 in the raw form.
    EXPECT_EQ(rawToPacks(r, size), std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(packs),
                                                             reinterpret_cast<std::uint8_t*>(packs) + 72));
    // The raw block comes from the C heap and belongs to the caller.
    std::free(raw);
}

TEST(CDTextPacks, CharacterPositionsTrackNumbersAndSequenceNumbers) {
    const AudioCDText empty{};
    const AudioCDText* one[] = {&empty};
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    // A 13-character title: 12 characters, then a pack at position 12 with the 13th and the NUL.
    ASSERT_EQ(CreateCDTextPacks(9, one, 1, "ABCDEFGHIJKLM", "", "", "", "", 0, packs, nullptr), 5u);
    EXPECT_EQ(std::memcmp(packs[0].text, "ABCDEFGHIJKL", 12), 0);
    // The position counts the characters of the same string that lie in earlier packs, here the 12
    // of the disc's title.
    EXPECT_EQ(packs[1].blockAndPosition, 12);
    EXPECT_EQ(packs[1].trackNumber, 0);
    EXPECT_EQ(packs[1].text[0], 'M');
    EXPECT_EQ(packs[1].text[1], 0);
    EXPECT_EQ(packs[1].text[2], 0) << "track 1's empty title";

    // A pack that begins inside a track's string names that track and the characters before it
    // (at most 15).
    AudioCDText long1{};
    std::strcpy(long1.cdTextTitle, "abcdefghijklmnopqrstuvwxyz0123");  // 30 characters
    const AudioCDText* t[] = {&long1};
    const std::uint32_t n = CreateCDTextPacks(9, t, 1, "ABCD", "", "", "", "", 0, packs, nullptr);
    // "ABCD" and its NUL take 5 bytes, the 30 characters and their NUL 31: together 36, which
    // fills three packs exactly with no padding. The other three are size packs.
    ASSERT_EQ(n, 3u + 3u);
    EXPECT_EQ(packs[0].trackNumber, 0);
    EXPECT_EQ(packs[0].blockAndPosition, 0);
    EXPECT_EQ(packs[1].trackNumber, 1);
    // This pack starts at byte 12 of the type, and track 1's string began at byte 5, so 7
    // characters precede it.
    EXPECT_EQ(packs[1].blockAndPosition, 7);
    EXPECT_EQ(packs[2].trackNumber, 1);
    // Byte 24 less the 5 bytes of the disc's title gives 19, more than the position can record.
    EXPECT_EQ(packs[2].blockAndPosition, 15) << "19 characters before: recorded as 15";
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(packs[i].sequenceNumber, i);
    const std::uint8_t* size1 = packs[n - 2].text;
    EXPECT_EQ(size1[8], n - 1) << "last sequence number of block 0";
    EXPECT_EQ(packs[n - 3].text[4], 3) << "three title packs";
}

TEST(CDTextPacks, EveryTrackContributesAStringSoLaterTitlesKeepTheirTracks) {
    // Track 2 has no title and no performer; track 3 must still read as track 3. A track without
    // any texts record counts as a track with empty texts.
    AudioCDText a{}, c{};
    std::strcpy(a.cdTextTitle, "One");
    std::strcpy(a.cdTextPerformer, "P1");
    std::strcpy(c.cdTextTitle, "Three");
    std::strcpy(c.cdTextPerformer, "P3");
    // The null entry stands for a track without a record and must still take number 2.
    const AudioCDText* tracks[] = {&a, nullptr, &c};
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    const std::uint32_t n = CreateCDTextPacks(9, tracks, 3, "Disc", "", "", "", "", 0, packs, nullptr);
    ASSERT_GT(n, 3u);
    Decoded d = decodePacks(packs, n);
    EXPECT_EQ(d[0][0], "Disc");
    EXPECT_EQ(d[0][1], "One");
    EXPECT_EQ(d[0][2], "");
    EXPECT_EQ(d[0][3], "Three");
    // The disc has no performer, yet its empty string is written because tracks 1 and 3 have one.
    // Without it "P1" would be read as the disc's.
    EXPECT_EQ(d[1][0], "");
    EXPECT_EQ(d[1][1], "P1");
    EXPECT_EQ(d[1][3], "P3");
    // count() is used because d[2] would insert the entry whose absence is being checked.
    EXPECT_EQ(d.count(2), 0u) << "no songwriter at all: no songwriter packs";
    EXPECT_EQ(packs[n - 3].text[2], 3) << "last track";
}

TEST(CDTextPacks, AMixedModeDiscCarriesADashForItsDataTrack) {
    // One data track and two audio tracks, so the disc's tracks run from 1 to 3 and the audio
    // starts at 2.
    Disc disc = scenario(2, false, false, 1);
    Built b;
    build(disc, b);
    ASSERT_GT(b.count, 3u);
    Decoded d = decodePacks(b.packs, b.count);
    // All five types are present, even the arranger that nobody entered, because the data track's
    // dash makes each of them non-empty.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(d[k][1], "-") << k;
        for (int t = 2; t <= 3; ++t) EXPECT_EQ(d[k][t], expected(disc, k, t)) << k << " " << t;
    }
    const CD_TEXT_PACK_DATA& size0 = b.packs[b.count - 3];
    // The range in the size information includes the data track: first track 1, last track 3.
    EXPECT_EQ(size0.text[1], 1);
    EXPECT_EQ(size0.text[2], 3);
}

TEST(CDTextPacks, TextsAreWrittenInLatin1AndTheCharacterCodeSaysSo) {
    struct Case {
        const char* typed;
        const char* written;
        std::uint8_t code;
    };
    // The code follows the bytes written, not those typed: a text whose foreign characters all
    // became '?' is plain ASCII again. A byte sequence that is not valid UTF-8, such as 0xE9
    // followed by a space, is taken as Latin-1 and kept as it is.
    const Case cases[] = {
        {"Plain", "Plain", kCDTextCharCodeASCII},
        {"Caf\xC3\xA9", "Caf\xE9", kCDTextCharCodeLatin1},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??", kCDTextCharCodeASCII},  // no Latin-1 form
        {"Caf\xE9 typed in Latin-1", "Caf\xE9 typed in Latin-1", kCDTextCharCodeLatin1},
        {"\xF0\x9F\x8E\xB5 Note", "? Note", kCDTextCharCodeASCII},
    };
    for (const Case& c : cases) {
        AudioCDText t{};
        std::strcpy(t.cdTextTitle, c.typed);
        const AudioCDText* tracks[] = {&t};
        CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
        const std::uint32_t n = CreateCDTextPacks(9, tracks, 1, "", "", "", "", "", 0, packs, nullptr);
        ASSERT_GT(n, 3u) << c.typed;
        // The disc's title is empty here, so the text under test is string 1 of the title type.
        EXPECT_EQ(decodePacks(packs, n)[0][1], c.written) << c.typed;
        EXPECT_EQ(packs[n - 3].text[0], c.code) << c.typed;
    }
}

TEST(CDTextPacks, TooMuchTextIsCutToFitOneBlockAndTheCallerIsTold) {
    // 99 tracks with every field full: far beyond 256 packs.
    Disc disc;
    // Five types of 100 strings with 160 bytes each come to 80000 bytes, while 253 text packs hold
    // 3036. Five characters per text still fit: 600 bytes or 50 packs per type, 250 in all.
    for (int k = 0; k < 5; ++k) disc.texts[k] = std::string(159, char('a' + k));
    for (int i = 0; i < 99; ++i) {
        std::vector<std::string> t;
        for (int k = 0; k < 5; ++k) t.push_back(std::string(159, char('A' + (i + k) % 26)));
        disc.tracks.push_back(t);
    }
    Built b;
    build(disc, b);
    EXPECT_TRUE(b.cut);
    ASSERT_GT(b.count, 3u);
    ASSERT_LE(b.count, kCDTextMaxPacks);
    for (std::uint32_t i = 0; i < b.count; ++i) EXPECT_EQ(b.packs[i].sequenceNumber, i);
    EXPECT_EQ(b.packs[b.count - 2].text[8], b.count - 1);
    // Every text of every track is there, cut to one common length.
    Decoded d = decodePacks(b.packs, b.count);
    // The common length is taken from the result, so the test does not depend on how the builder
    // arrives at it.
    const std::size_t cutLength = d[0][0].size();
    EXPECT_GT(cutLength, 0u);
    EXPECT_LT(cutLength, 159u);
    for (int k = 0; k < 5; ++k)
        for (int t = 0; t <= 99; ++t)
            EXPECT_EQ(d[k][t], expected(disc, k, t).substr(0, cutLength)) << k << " " << t;

    // Texts that fit are not cut.
    Disc small = scenario(99, false, false, 0);
    Built s;
    build(small, s);
    EXPECT_FALSE(s.cut);
    EXPECT_LE(s.count, kCDTextMaxPacks);
}

// The texts named as cut are exactly the ones the block holds shorter than typed.
TEST(CDTextPacks, TheCutTextsAreNamedBeforeTheBurn) {
    // With 159 characters and a NUL, three tracks need 28 title packs and 41 for each other type,
    // 195 with the size packs. Four tracks need 41 and 54, which makes 260 and passes the limit of
    // 256.
    const std::string full(159, 'x');
    struct Case {
        const char* what;
        int tracks;
        std::uint16_t leading;
        std::vector<CDTextCut> cut;
    };
    // Four tracks with every field full overflow a block; track 1's title is short and survives.
    std::vector<CDTextCut> allButOne;
    // The vectors are compared in order, so this list must run by track first and by type within a
    // track. It has 19 entries: 4 times 5, less track 1's title.
    for (std::uint8_t t = 1; t <= 4; ++t)
        for (std::uint8_t k = 0; k < 5; ++k)
            if (t != 1 || k != 0) allButOne.push_back({t, std::uint8_t(0x80 + k)});
    std::vector<CDTextCut> shifted = allButOne;
    // Track numbers in the list are those on the disc, so the data track ahead moves each one up.
    for (CDTextCut& c : shifted) ++c.track;
    const Case cases[] = {
        {"three tracks fit", 3, 0, {}},
        {"four tracks do not", 4, 0, allButOne},
        {"behind a data track the strings move up one", 4, 1, shifted},
    };
    for (const Case& c : cases) {
        std::vector<AudioCDText> texts(std::size_t(c.tracks));
        std::vector<const AudioCDText*> pointers;
        for (AudioCDText& t : texts) {
            for (char* f :
                 {t.cdTextTitle, t.cdTextPerformer, t.cdTextSongwriter, t.cdTextComposer, t.cdTextArranger})
                std::strcpy(f, full.c_str());
            pointers.push_back(&t);
        }
        // Must come after the loop, which filled this title as well. Five characters stay below
        // the common length, so this text is not cut.
        std::strcpy(texts[0].cdTextTitle, "Short");
        const AudioCDText disc{};
        // The list is obtained without building packs; the flag from the real build below has to
        // agree with it.
        EXPECT_EQ(CDTextCutTexts(pointers.data(), std::uint16_t(c.tracks), disc, c.leading), c.cut) << c.what;
        CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
        bool cut = false;
        ASSERT_GT(CreateCDTextPacks(9, pointers.data(), std::uint16_t(c.tracks), "", "", "", "", "",
                                    c.leading, packs, &cut),
                  3u);
        EXPECT_EQ(cut, !c.cut.empty()) << c.what;
    }
}

TEST(CDTextPacks, NoTracksOrTooManyGiveNothing) {
    const AudioCDText empty{};
    // One hundred valid pointers, so that the counts alone are the reason for the refusals below.
    std::vector<const AudioCDText*> tracks(100, &empty);
    CD_TEXT_PACK_DATA packs[kCDTextMaxPacks];
    EXPECT_EQ(CreateCDTextPacks(9, tracks.data(), 0, "T", "", "", "", "", 0, packs, nullptr), 0u);
    EXPECT_EQ(CreateCDTextPacks(9, tracks.data(), 100, "T", "", "", "", "", 0, packs, nullptr), 0u);
    // Leading tracks count towards the limit of 99: 99 + 1 is already too many.
    EXPECT_EQ(CreateCDTextPacks(9, tracks.data(), 99, "T", "", "", "", "", 1, packs, nullptr), 0u);
    EXPECT_EQ(CreateCDTextPacks(9, nullptr, 2, "T", "", "", "", "", 0, packs, nullptr), 0u);
    // A null array is accepted when the count is 0, as the leading track alone gives the disc a
    // track.
    EXPECT_GT(CreateCDTextPacks(9, nullptr, 0, "T", "", "", "", "", 1, packs, nullptr), 0u)
        << "a lone data track";
    // Starts at a value other than zero to show that a refused call resets it.
    std::uint32_t size = 7;
    EXPECT_EQ(CreateCDTextData(9, tracks.data(), 0, "T", "", "", "", "", size, 0), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(CDTextRaw, SymbolConversionExamples) {
    std::uint8_t pack[18] = {0x80, 0x00, 0x00};
    std::uint8_t raw[32];
    // 0xEE has its top bit set, so no 6-bit symbol can equal it and any byte written shows.
    std::memset(raw, 0xEE, sizeof raw);
    ConvertToRawCDTextData(pack, 18, raw, 24);
    // 0x80 is 100000 00 in binary: the first six bits make 0x20, the remaining two open the next
    // symbol as zeros.
    EXPECT_EQ(raw[0], 0x20);
    EXPECT_EQ(raw[1], 0x00);
    EXPECT_EQ(raw[2], 0x00);
    EXPECT_EQ(raw[3], 0x00);
    EXPECT_EQ(raw[24], 0xEE) << "exactly 24 bytes";

    std::uint8_t ff[18];
    std::memset(ff, 0xFF, sizeof ff);
    ConvertToRawCDTextData(ff, 18, raw, 24);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(raw[i], 0x3F);

    // Never more than the raw room given, nothing on null or empty arguments.
    std::memset(raw, 0xEE, sizeof raw);
    std::uint8_t two[36] = {};
    // Two packs need 48 raw bytes. The 30 given have room for one, and the second must not be
    // started in the 6 left over.
    ConvertToRawCDTextData(two, 36, raw, 30);
    EXPECT_EQ(raw[24], 0xEE);
    std::memset(raw, 0xEE, sizeof raw);
    ConvertToRawCDTextData(nullptr, 18, raw, 24);
    ConvertToRawCDTextData(ff, 0, raw, 24);
    ConvertToRawCDTextData(ff, 18, raw, 0);
    // Seventeen bytes are not a whole pack, so nothing is converted.
    ConvertToRawCDTextData(ff, 17, raw, 24);
    EXPECT_EQ(raw[0], 0xEE);
}

TEST(CDTextRaw, LeadInBlocksRepeatTheRawBlock) {
    // 49 packs: 1176 raw bytes; a lead-in of 10000 blocks holds it 816 times and then 384 bytes.
    std::vector<std::uint8_t> raw(1176);
    // Adding i / 256 keeps the pattern from repeating every 256 bytes, so a copy resumed at the
    // wrong place does not match by chance.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 7 + i / 256);
    std::vector<std::uint8_t> out(10000 * 96);
    std::uint32_t offset = 0;
    std::uint32_t done = 0;
    // Requests of 1, 27 and 500 blocks are made once each. That leaves 9472 blocks, taken as three
    // requests of 3000 and one of 472. As 1176 is not a multiple of 96, the raw block also wraps
    // in the middle of a lead-in block.
    for (std::uint32_t n : {1u, 27u, 500u, 3000u}) {  // uneven requests, as the reader asks
        while (done < 10000) {
            const std::uint32_t take = std::min(n, 10000 - done);
            ASSERT_EQ(
                FillCDTextLeadInBlocks(raw.data(), 1176, &offset, out.data() + std::size_t(done) * 96, take),
                0);
            done += take;
            if (n != 3000u) break;
        }
    }
    ASSERT_EQ(done, 10000u);
    // The offset is the only state between calls and points at the next raw byte to send: 960000
    // bytes modulo 1176 is 384.
    EXPECT_EQ(offset, 384u);
    EXPECT_EQ(10000u * 96u, 816u * 1176u + 384u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], raw[i % 1176]) << i;

    std::uint8_t buf[96];
    EXPECT_EQ(FillCDTextLeadInBlocks(nullptr, 1176, &offset, buf, 1), tvx::kErrBadArgument);
    EXPECT_EQ(FillCDTextLeadInBlocks(raw.data(), 0, &offset, buf, 1), tvx::kErrBadArgument);
    EXPECT_EQ(FillCDTextLeadInBlocks(raw.data(), 1176, nullptr, buf, 1), tvx::kErrBadArgument);
    EXPECT_EQ(FillCDTextLeadInBlocks(raw.data(), 1176, &offset, nullptr, 1), tvx::kErrBadArgument);
    EXPECT_EQ(FillCDTextLeadInBlocks(raw.data(), 1176, &offset, buf, 0), tvx::kErrBadArgument);
}

TEST(CDTextRaw, DriveAnswersAreReadOnlyAsFarAsTheyArrived) {
    // An answer of 3 packs: length field 2 + 54.
    std::vector<std::uint8_t> answer(4 + 54);
    // The length field does not count its own two bytes, but does count the two reserved ones
    // after it: 2 + 54 = 56 for an answer of 58 bytes.
    tvx::putBE16(answer.data(), 56);
    for (std::size_t i = 4; i < answer.size(); ++i) answer[i] = std::uint8_t(i);
    struct Case {
        const char* what;
        std::uint16_t lengthField;
        std::uint32_t received;
        std::uint32_t rawSize;
    };
    // The packs used are the whole ones within both limits, length field less 2 and bytes received
    // less 4. With 56 and 57 that is the smaller of 54 and 53, so two packs and 48 raw bytes. A
    // length of 1 must give nothing and not wrap below zero.
    const Case cases[] = {
        {"whole answer", 56, 58, 72},
        {"length claims more than arrived", 0xFFFF, 58, 72},
        {"the last pack arrived in part", 56, 57, 48},
        {"length counts only part of a pack", 2 + 20, 58, 24},
        {"length without packs", 2, 58, 0},
        {"length below the reserved bytes", 1, 58, 0},
        {"no header", 56, 3, 0},
    };
    for (const Case& c : cases) {
        tvx::putBE16(answer.data(), c.lengthField);
        // Starts as a non-null pointer, so that the null expected for an empty result has to be
        // written by the call.
        void* raw = reinterpret_cast<void*>(1);
        EXPECT_EQ(ConvertTOCAnswerToRawCDTextData(answer.data(), c.received, &raw), c.rawSize) << c.what;
        if (c.rawSize == 0) {
            EXPECT_EQ(raw, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(rawToPacks(static_cast<std::uint8_t*>(raw), c.rawSize),
                  std::vector<std::uint8_t>(answer.begin() + 4, answer.begin() + 4 + c.rawSize / 24 * 18))
            << c.what;
        std::free(raw);
    }
    void* raw = nullptr;
    EXPECT_EQ(ConvertTOCAnswerToRawCDTextData(nullptr, 58, &raw), 0u);
    EXPECT_EQ(ConvertTOCAnswerToRawCDTextData(answer.data(), 58, nullptr), 0u);
}

// ---- outside readers ----

namespace {

// The arguments of scenario() with a name for failure messages; tracks counts the audio tracks
// without the leading ones.
struct Scenario {
    const char* name;
    int tracks;
    bool emptyMiddle;
    bool latin;
    std::uint16_t leading;
};

const Scenario kScenarios[] = {
    {"1 track", 1, false, false, 0},
    {"2 tracks Latin-1", 2, false, true, 0},
    {"12 tracks, empty fields in the middle", 12, true, true, 0},
    {"12 tracks ASCII", 12, false, false, 0},
    {"mixed mode, data track and 11 audio tracks", 11, false, true, 1},
    {"mixed mode with empty fields", 5, true, false, 1},
    {"99 tracks", 99, false, true, 0},
    {"99 tracks, empty fields in the middle", 99, true, false, 0},
};

// Parses cdrskin's v07t report into [type][track] -> value.
Decoded parseV07t(const std::string& text) {
    // In the report the disc's lines are known by the bare name and the tracks' lines by "Track",
    // a number and the name, so "Songwriter" can serve both lists.
    static const char* kDisc[5] = {"Album Title", "Artist Name", "Songwriter", "Composer", "Arranger"};
    static const char* kTrack[5] = {"Title", "Artist", "Songwriter", "Composer", "Arranger"};
    Decoded d;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first separator, so a value that contains " = " itself stays whole.
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        const std::string value = line.substr(eq + 3);
        for (int k = 0; k < 5; ++k) {
            if (key == kDisc[k]) d[k][0] = value;
            int t = 0;
            char name[32] = {};
            // Both conversions must succeed, which keeps other lines out. The width of 31 leaves
            // room for the NUL in name.
            if (std::sscanf(key.c_str(), "Track %d %31s", &t, name) == 2 && std::string(name) == kTrack[k])
                d[k][t] = value;
        }
    }
    return d;
}

}  // namespace

TEST(CDTextOutsideReaders, CdrskinDecodesExactlyTheEnteredTexts) {
    if (!kcdtest::onPath("cdrskin")) GTEST_SKIP() << "cdrskin not on PATH";
    kcdtest::TempDir dir;
    for (const Scenario& sc : kScenarios) {
        const Disc disc = scenario(sc.tracks, sc.emptyMiddle, sc.latin, sc.leading);
        Built b;
        build(disc, b);
        ASSERT_GT(b.count, 3u) << sc.name;
        // A cut text would differ from the entered one through no mistake of the reader.
        ASSERT_FALSE(b.cut) << sc.name;
        // libburn 1.5.4 refuses a size information whose first and last track add up to 100 or
        // more, so a 99-track disc is shown to it as one of 98 tracks (the last one is checked by
        // libcdio and by the pack reader of this file instead).
        int last = sc.leading + sc.tracks;
        if (last == 99) {
            last = 98;
            CD_TEXT_PACK_DATA& size0 = b.packs[b.count - 3];
            size0.text[2] = 98;
            // The track number just changed lies under the CRC, so the CRC must be computed anew
            // or the pack would be corrupt.
            tvx::putBE16(size0.crc, ComputeCRC(&size0, 16));
            Decoded own = decodePacks(b.packs, b.count);
            for (int k = 0; k < 5; ++k) {
                if (typeWritten(disc, k)) {
                    EXPECT_EQ(own[k][99], shown(expected(disc, k, 99))) << sc.name;
                }
            }
        }
        const std::string path = dir.file("packs.cdt");
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(b.packs);
        ASSERT_TRUE(kcdtest::writeFile(path, std::vector<std::uint8_t>(bytes, bytes + b.count * 18)));
        int status = 0;
        const std::string out =
            kcdtest::runCommand("cdrskin textfile_to_v07t='" + path + "' 2>/dev/null", &status);
        ASSERT_EQ(status, 0) << sc.name;
        Decoded d = parseV07t(out);
        const std::size_t at = out.find("Last Track Number");
        ASSERT_NE(at, std::string::npos) << sc.name;
        EXPECT_EQ(std::atoi(out.c_str() + out.find('=', at) + 1), last) << sc.name;
        for (int k = 0; k < 5; ++k) {
            if (!typeWritten(disc, k)) continue;
            // A text missing from the report reads as an empty string here, which is how empty
            // texts are expected to appear.
            for (int t = 0; t <= last; ++t)
                EXPECT_EQ(d[k][t], shown(expected(disc, k, t)))
                    << sc.name << ": type " << k << " track " << t;
        }
    }
}

TEST(CDTextOutsideReaders, LibcdioDecodesExactlyTheEnteredTexts) {
    // libcdio counts only non-empty strings (it gives an empty one no number), so it is asked only
    // for the types in which every track has a text; cdrskin reads back the others.
    for (const Scenario& sc : kScenarios) {
        if (sc.emptyMiddle) continue;
        const Disc disc = scenario(sc.tracks, sc.emptyMiddle, sc.latin, sc.leading);
        std::vector<AudioCDText> records(disc.tracks.size());
        std::vector<const AudioCDText*> ptrs;
        for (std::size_t i = 0; i < records.size(); ++i) {
            fill(records[i], disc.tracks[i]);
            ptrs.push_back(&records[i]);
        }
        // Through the raw block, as the lead-in carries it.
        std::uint32_t size = 0;
        void* raw = CreateCDTextData(9, ptrs.data(), std::uint16_t(ptrs.size()), disc.texts[0].c_str(),
                                     disc.texts[1].c_str(), disc.texts[2].c_str(), disc.texts[3].c_str(),
                                     disc.texts[4].c_str(), size, sc.leading);
        ASSERT_NE(raw, nullptr) << sc.name;
        // Libcdio wants 18-byte packs, so the 6-bit form is undone first; the raw block can be
        // freed right after.
        std::vector<std::uint8_t> packs = rawToPacks(static_cast<std::uint8_t*>(raw), size);
        std::free(raw);

        cdtext_t* ct = cdtext_init();
        ASSERT_EQ(cdtext_data_init(ct, packs.data(), packs.size()), 0) << sc.name;
        const cdtext_field_t fields[5] = {CDTEXT_FIELD_TITLE, CDTEXT_FIELD_PERFORMER, CDTEXT_FIELD_SONGWRITER,
                                          CDTEXT_FIELD_COMPOSER, CDTEXT_FIELD_ARRANGER};
        const int last = sc.leading + sc.tracks;
        int checkedTypes = 0;
        for (int k = 0; k < 5; ++k) {
            bool full = true;
            // One empty string, the disc's own included, rules the type out. The songwriter falls
            // away because the disc has none.
            for (int t = 0; t <= last; ++t) full &= !expected(disc, k, t).empty();
            if (!full) continue;
            ++checkedTypes;
            for (int t = 0; t <= last; ++t) {
                const std::string want = expected(disc, k, t);
                char* got = cdtext_get(ct, fields[k], track_t(t));
                // libcdio answers UTF-8; a character without a Latin-1 form arrives as '?'.
                std::string wantUtf8;
                for (char c : shown(want)) {
                    const auto u = std::uint8_t(c);
                    if (u < 0x80) {
                        wantUtf8.push_back(c);
                    } else {
                        // Latin-1 back to UTF-8 in two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80
                        // | 0x29 = 0xA9.
                        wantUtf8.push_back(char(0xC0 | (u >> 6)));
                        wantUtf8.push_back(char(0x80 | (u & 0x3F)));
                    }
                }
                if (want.empty())
                    EXPECT_TRUE(got == nullptr || *got == 0) << sc.name << " type " << k << " track " << t;
                else
                    EXPECT_EQ(got ? std::string(got) : std::string("(none)"), wantUtf8)
                        << sc.name << " type " << k << " track " << t;
                std::free(got);
            }
        }
        cdtext_destroy(ct);
        // Title, performer and composer are filled throughout in these scenarios. The check keeps
        // the test from passing with nothing compared.
        EXPECT_GE(checkedTypes, 3) << sc.name;
    }
}

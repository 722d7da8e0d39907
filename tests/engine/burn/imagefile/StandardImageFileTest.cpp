// The disc-image file over the standard formats: .iso files read as one Mode 1 track and written
// from one data track, cue sheets read with their tracks, modes, positions and CD-Text, and a disc
// written as .cue and .bin reading back as the disc it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/burn/cdtext/CDText.h"
#include "engine/burn/imagefile/KCDImageFile.h"
#include "platform/discformat/CdSector.h"
#include "tests/engine/burn/KCDTestSupport.h"

using kcdtest::readFile;
using kcdtest::TempDir;
using kcdtest::writeFile;

namespace {

std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(seed * 31 + i * 7 + (i >> 11));
    return v;
}

// Blocks of pattern bytes that hold an ISO 9660 volume of `recorded` blocks: a primary volume
// descriptor at block 16 (ECMA-119 8.4: type, "CD001", version, the volume space size both-endian
// at 80, the logical block size at 128) and the set terminator at 17.
std::vector<std::uint8_t> isoVolume(std::uint32_t blocks, std::uint32_t recorded, unsigned seed = 1) {
    auto v = pattern(std::size_t(blocks) * 2048, seed);
    auto descriptor = [&](std::uint32_t block, std::uint8_t type) {
        std::uint8_t* d = v.data() + std::size_t(block) * 2048;
        std::memset(d, 0, 2048);
        d[0] = type;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        return d;
    };
    std::uint8_t* pvd = descriptor(16, 1);
    for (int i = 0; i < 4; ++i) {
        pvd[80 + i] = std::uint8_t(recorded >> (8 * i));
        pvd[87 - i] = std::uint8_t(recorded >> (8 * i));
    }
    pvd[128] = 0x00;
    pvd[129] = 0x08;
    pvd[130] = 0x08;
    pvd[131] = 0x00;
    descriptor(17, 255);
    return v;
}

// The names in a folder, hidden ones (an image's temporary files) included.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string readText(const std::string& path) {
    const auto b = readFile(path);
    return std::string(b.begin(), b.end());
}

// Every block of a track, read as the image-track producer reads it.
std::vector<std::uint8_t> readTrack(CDImageFile& image, std::uint16_t track) {
    std::uint32_t blockSize = 0;
    const std::uint32_t blocks = image.OpenTrack(track, &blockSize);
    std::vector<std::uint8_t> out(std::size_t(blocks) * blockSize);
    std::uint32_t done = 0;
    while (done < blocks) {
        const std::uint32_t got =
            image.ReadData(out.data() + std::size_t(done) * blockSize, std::min(7u, blocks - done));
        if (got == 0) break;
        done += got;
    }
    out.resize(std::size_t(done) * blockSize);
    return out;
}

struct TrackSpec {
    std::uint16_t kind;
    std::uint32_t blockSize;
    std::uint32_t blocks;
    std::uint16_t pregap;
    std::int32_t start;
};

// Writes sessions of tracks through the image file in the image writer's order; the blocks of
// track i are pattern(i). Answers the status of Close.
tvx::Status writeDisc(const std::string& path, const std::vector<std::vector<TrackSpec>>& sessions,
                      const std::vector<std::uint8_t>& cdText = {}) {
    CDImageFile image;
    if (const tvx::Status s = image.Open(path.c_str(), true); s != 0) return s;
    unsigned n = 0;
    for (const auto& tracks : sessions) {
        if (!cdText.empty() && n == 0) image.WriteCDTextRawData(cdText.data(), std::uint32_t(cdText.size()));
        KCDSESSION s;
        s.alwaysOne = 1;
        s.startAddress = tracks.front().start;
        if (const tvx::Status st = image.NewSession(&s); st != 0) {
            image.Close();
            return st;
        }
        for (const TrackSpec& t : tracks) {
            KCDTRACK r;
            r.kind = t.kind;
            r.blockSize = t.blockSize;
            r.pregap = t.pregap;
            r.startAddress = t.start;
            if (const tvx::Status st = image.NewTrack(&r); st != 0) {
                image.Close();
                return st;
            }
            const auto data = pattern(std::size_t(t.blockSize) * t.blocks, ++n);
            image.WriteData(data.data(), t.blocks);
            image.CloseTrack();
        }
        image.CloseSession();
    }
    return image.Close();
}

// A raw CD-Text block of a disc title and two track titles, behind `leading` data tracks.
std::vector<std::uint8_t> cdTextOf(const char* disc, const char* one, const char* two,
                                   std::uint16_t leading = 0) {
    AudioCDText a{}, b{};
    std::strcpy(a.cdTextTitle, one);
    std::strcpy(b.cdTextTitle, two);
    const AudioCDText* tracks[] = {&a, &b};
    std::uint32_t size = 0;
    void* raw = CreateCDTextData(kCDTextLanguageEnglish, tracks, 2, disc, "Torvane Players", "", "", "", size,
                                 leading);
    std::vector<std::uint8_t> v(static_cast<std::uint8_t*>(raw), static_cast<std::uint8_t*>(raw) + size);
    std::free(raw);
    return v;
}

}  // namespace

TEST(IsoImageFile, ReadsAsOneMode1TrackOfTheWholeFile) {
    TempDir dir;
    const auto bytes = isoVolume(40, 40);
    writeFile(dir / "x.ISO", bytes);
    CDImageFile image;
    ASSERT_EQ(image.Open((dir / "x.ISO").c_str(), false), 0);
    std::uint16_t sessions = 0, tracks = 0;
    image.CDImageInfo(&sessions, &tracks);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(tracks, 1);
    KCDSESSION s{};
    ASSERT_EQ(image.GetSessionInfo(1, &s), 0);
    EXPECT_EQ(KCDSessionFormatFromKind(s.kind), 0x00);
    KCDTRACK t{};
    ASSERT_EQ(image.GetTrackInfo(1, &t), 0);
    EXPECT_EQ(t.kind, 1);
    EXPECT_EQ(t.blockSize, 2048u);
    EXPECT_EQ(t.startAddress, 0);
    EXPECT_EQ(image.TrackBlocks(1), 40u);
    EXPECT_EQ(readTrack(image, 1), bytes);
    void* text = nullptr;
    std::uint32_t length = 1;
    EXPECT_EQ(image.GetCDTextRawData(&text, &length), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(IsoImageFile, RefusesWhatIsNoImageOfBlocks) {
    TempDir dir;
    writeFile(dir / "short.iso", pattern(2048 * 3 + 5, 1));
    writeFile(dir / "empty.iso", {});
    for (const char* name : {"short.iso", "empty.iso"}) {
        CDImageFile image;
        EXPECT_EQ(image.Open((dir / name).c_str(), false), kKCD_ErrNotImage) << name;
        EXPECT_NE(image.Refusal().find("2048-byte blocks"), std::string::npos) << image.Refusal();
        EXPECT_FALSE(image.IsOpen());
    }
    CDImageFile image;
    EXPECT_EQ(image.Open((dir / "missing.iso").c_str(), false), kKCD_ErrCannotOpen);
}

// Whole blocks are not enough: the file must hold a volume and all of it (the verdicts on crafted
// files are RecordedVolumeTest's; here the image file gives them, naming the file and both sizes).
TEST(IsoImageFile, ReadOnlyWhenItHoldsItsWholeVolume) {
    TempDir dir;
    writeFile(dir / "zeros.iso", std::vector<std::uint8_t>(2048 * 40, 0));
    writeFile(dir / "garbage.iso", pattern(2048 * 40, 9));
    writeFile(dir / "half.iso", isoVolume(500, 1000));
    writeFile(dir / "padded.iso", isoVolume(1100, 1000));
    struct Case {
        const char* name;
        tvx::Status status;
        std::string refusal;
    };
    const std::string none =
        " is not a disc image: it has no volume descriptors at block 16 (ISO 9660 or UDF) "
        "and no HFS volume; the file holds 40 blocks (81920 bytes)";
    const Case cases[] = {
        {"zeros.iso", kKCD_ErrNotImage, "zeros.iso" + none},
        {"garbage.iso", kKCD_ErrNotImage, "garbage.iso" + none},
        {"half.iso", kKCD_ErrTruncated,
         "half.iso is cut short: the last 500 blocks (1024000 bytes) of its volume are missing; the volume "
         "records 1000 blocks (2048000 bytes), the file holds 500 blocks (1024000 bytes)"},
        {"padded.iso", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDImageFile image;
        EXPECT_EQ(image.Open((dir / c.name).c_str(), false), c.status);
        EXPECT_EQ(image.Refusal(), c.refusal);
        EXPECT_EQ(image.IsOpen(), c.status == 0);
    }
}

// An image gets its name only once it is whole: a burn that is cancelled or fails leaves the name
// as it was (no file, or the file that was there), and no temporary file behind.
TEST(IsoImageFile, AnUnfinishedImageLeavesTheNameAsItWas) {
    TempDir dir;
    writeFile(dir / "old.iso", isoVolume(40, 40, 5));
    for (const char* name : {"old.iso", "new.iso"}) {
        SCOPED_TRACE(name);
        CDImageFile image;
        ASSERT_EQ(image.Open((dir / name).c_str(), true), 0);
        KCDSESSION s;
        s.alwaysOne = 1;
        KCDTRACK t;
        t.kind = 1;
        t.blockSize = 2048;
        ASSERT_EQ(image.NewSession(&s), 0);
        ASSERT_EQ(image.NewTrack(&t), 0);
        const auto half = isoVolume(20, 40, 7);
        ASSERT_EQ(image.WriteData(half.data(), 20), 0);
        EXPECT_EQ(readFile(dir / "old.iso"), isoVolume(40, 40, 5)) << "half an image under a name";
        EXPECT_EQ(image.Abandon(), 0);
    }
    EXPECT_EQ(readFile(dir / "old.iso"), isoVolume(40, 40, 5));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.iso"});
    // Finished, the new image takes the name.
    ASSERT_EQ(writeDisc(dir / "old.iso", {{{1, 2048, 30, 150, 0}}}), 0);
    EXPECT_EQ(readFile(dir / "old.iso"), pattern(2048 * 30, 1));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.iso"});
}

TEST(IsoImageFile, WritesOneDataTrackAndRefusesAnyOtherDisc) {
    TempDir dir;
    // Mode 1 blocks are the image; Mode 2 Form 1 blocks of a copy give their user bytes.
    ASSERT_EQ(writeDisc(dir / "m1.iso", {{{1, 2048, 30, 150, 0}}}), 0);
    EXPECT_EQ(readFile(dir / "m1.iso"), pattern(2048 * 30, 1));
    ASSERT_EQ(writeDisc(dir / "xa.iso", {{{3, 2336, 5, 150, 0}}}), 0);
    const auto stored = pattern(2336 * 5, 1);
    const auto iso = readFile(dir / "xa.iso");
    ASSERT_EQ(iso.size(), 2048u * 5);
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(0, std::memcmp(iso.data() + 2048 * b, stored.data() + 2336 * b + 8, 2048)) << b;

    EXPECT_EQ(writeDisc(dir / "audio.iso", {{{0, 2352, 10, 150, 0}}}), kKCD_ErrImageType);
    EXPECT_EQ(writeDisc(dir / "two.iso", {{{1, 2048, 10, 150, 0}, {0, 2352, 10, 150, 160}}}),
              kKCD_ErrImageType);
    EXPECT_EQ(writeDisc(dir / "sessions.iso", {{{1, 2048, 10, 150, 0}}, {{1, 2048, 10, 150, 11500}}}),
              kKCD_ErrImageType);
}

namespace {

// One Mode 1 track of the given blocks, handed over in pieces of 27 blocks as a burn does.
tvx::Status writeIso(const std::string& path, const std::vector<std::uint8_t>& blocks) {
    CDImageFile image;
    if (const tvx::Status s = image.Open(path.c_str(), true); s != 0) return s;
    KCDSESSION s;
    s.alwaysOne = 1;
    KCDTRACK t;
    t.kind = 1;
    t.blockSize = 2048;
    t.pregap = 150;
    if (image.NewSession(&s) != 0 || image.NewTrack(&t) != 0) {
        image.Close();
        return kKCD_ErrIO;
    }
    const std::uint32_t count = std::uint32_t(blocks.size() / 2048);
    for (std::uint32_t at = 0; at < count; at += 27)
        image.WriteData(blocks.data() + std::size_t(at) * 2048, std::min(27u, count - at));
    image.CloseTrack();
    image.CloseSession();
    return image.Close();
}

// Blocks of data with runs of zero blocks between and behind them: {first, count} runs of data.
std::vector<std::uint8_t> withZeroRuns(std::uint32_t blocks,
                                       std::initializer_list<std::pair<int, int>> data) {
    std::vector<std::uint8_t> v(std::size_t(blocks) * 2048);
    unsigned seed = 0;
    for (const auto& [first, count] : data) {
        const auto p = pattern(std::size_t(count) * 2048, ++seed);
        std::copy(p.begin(), p.end(), v.begin() + std::size_t(first) * 2048);
    }
    return v;
}

}  // namespace

TEST(IsoImageFile, ZeroBlocksBecomeHolesInAFileAndGoThroughAPipe) {
    TempDir dir;
    // 1,000 blocks: data at the head, in the middle (across pieces) and as one lone block; zeros
    // between and a long zero tail. The file reads back whole and takes little more than its data.
    const auto disc = withZeroRuns(1000, {{0, 10}, {300, 40}, {700, 1}});
    ASSERT_EQ(writeIso(dir / "sparse.iso", disc), 0);
    EXPECT_EQ(readFile(dir / "sparse.iso"), disc);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sparse.iso").c_str(), &st), 0);
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, 51u * 2048 + 64 * 1024) << "written as data, not holes";
    // Nothing but zeros: the file still has its length.
    ASSERT_EQ(writeIso(dir / "zeros.iso", withZeroRuns(100, {})), 0);
    EXPECT_EQ(readFile(dir / "zeros.iso"), withZeroRuns(100, {}));

    // A pipe cannot skip: every zero byte goes through it, in order (16 blocks fit its buffer).
    const std::string fifo = dir / "pipe.iso";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto small = withZeroRuns(16, {{3, 2}});
    ASSERT_EQ(writeIso(fifo, small), 0);
    std::vector<std::uint8_t> got(small.size() + 1);
    std::size_t n = 0;
    for (ssize_t r; n < got.size() && (r = ::read(reader, got.data() + n, got.size() - n)) > 0;)
        n += std::size_t(r);
    ::close(reader);
    got.resize(n);
    EXPECT_EQ(got, small);
}

// A mixed-mode disc with CD-Text: a data track, an audio track behind its 150-block pregap and
// the 2 run-out blocks of the data track, and one without a pregap. Written as a cue sheet with a
// .bin of raw sectors and a .cdt, it reads back with the same modes, starts, blocks and texts.
TEST(CueImageFile, ADiscWrittenAsCueAndBinReadsBackAsItWas) {
    TempDir dir;
    const auto text = cdTextOf("Mixed Album", "Opening", "Closing", 1);
    const std::vector<TrackSpec> tracks = {
        {1, 2048, 300, 150, 0}, {0, 2352, 100, 150, 452}, {0, 2352, 80, 0, 552}};
    ASSERT_EQ(writeDisc(dir / "disc.cue", {tracks}, text), 0);
    EXPECT_EQ(readFile(dir / "disc.bin").size(), 2352u * (300 + 2 + 150 + 100 + 80));
    EXPECT_EQ(readText(dir / "disc.cue"),
              "CDTEXTFILE \"disc.cdt\"\n"
              "TITLE \"Mixed Album\"\n"
              "PERFORMER \"Torvane Players\"\n"
              "FILE \"disc.bin\" BINARY\n"
              "  TRACK 01 MODE1/2352\n"
              "    TITLE \"-\"\n"
              "    PERFORMER \"-\"\n"
              "    SONGWRITER \"-\"\n"
              "    COMPOSER \"-\"\n"
              "    ARRANGER \"-\"\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    TITLE \"Opening\"\n"
              "    INDEX 00 00:04:02\n"
              "    INDEX 01 00:06:02\n"
              "  TRACK 03 AUDIO\n"
              "    TITLE \"Closing\"\n"
              "    INDEX 01 00:07:27\n");

    CDImageFile image;
    ASSERT_EQ(image.Open((dir / "disc.cue").c_str(), false), 0) << image.Refusal();
    std::uint16_t sessions = 0, count = 0;
    image.CDImageInfo(&sessions, &count);
    ASSERT_EQ(sessions, 1);
    ASSERT_EQ(count, 3);
    const std::uint32_t blocks[] = {302, 100, 80};  // the run-out stays with the data track
    for (std::uint16_t n = 1; n <= 3; ++n) {
        KCDTRACK t{};
        ASSERT_EQ(image.GetTrackInfo(n, &t), 0);
        EXPECT_EQ(t.kind, tracks[n - 1].kind) << n;
        EXPECT_EQ(t.blockSize, tracks[n - 1].blockSize) << n;
        EXPECT_EQ(t.startAddress, tracks[n - 1].start) << n;
        EXPECT_EQ(t.pregap, tracks[n - 1].pregap == 150 && n > 1 ? 150 : 0) << n;
        EXPECT_EQ(image.TrackBlocks(n), blocks[n - 1]) << n;
        const auto back = readTrack(image, n);
        const auto written = pattern(std::size_t(tracks[n - 1].blockSize) * tracks[n - 1].blocks, n);
        ASSERT_GE(back.size(), written.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), back.begin())) << n;
    }
    void* raw = nullptr;
    std::uint32_t length = 0;
    ASSERT_EQ(image.GetCDTextRawData(&raw, &length), 0);
    ASSERT_EQ(length, text.size());
    EXPECT_EQ(0, std::memcmp(raw, text.data(), length));
    std::free(raw);

    // The data sectors are whole raw sectors: header at their disc address, user data behind it.
    const auto bin = readFile(dir / "disc.bin");
    const std::uint8_t* s10 = bin.data() + 2352 * 10;
    EXPECT_EQ(s10[13], 0x02);  // LBA 10 is 00:02:10
    EXPECT_EQ(s10[14], 0x10);
    EXPECT_EQ(s10[15], 1);
}

TEST(CueImageFile, ALaterSessionBeginsWhereItWasPlanned) {
    TempDir dir;
    // Session 2 starts 11400 blocks behind the lead-out of session 1, which the drive placed
    // 2 blocks behind the last track's data. The gap lies in the .bin as the track's INDEX 00, so
    // every position is the disc's address, also for readers that take no REM SESSION.
    ASSERT_EQ(writeDisc(dir / "ms.cue", {{{0, 2352, 500, 150, 0}}, {{5, 2336, 60, 150, 500 + 2 + 11400}}}),
              0);
    EXPECT_NE(
        readText(dir / "ms.cue")
            .find("  REM SESSION 02\n  TRACK 02 MODE2/2352\n    INDEX 00 00:06:52\n    INDEX 01 02:38:52\n"),
        std::string::npos)
        << readText(dir / "ms.cue");
    EXPECT_EQ(std::filesystem::file_size(dir / "ms.bin"), (11902u + 60) * 2352);
    CDImageFile image;
    ASSERT_EQ(image.Open((dir / "ms.cue").c_str(), false), 0) << image.Refusal();
    std::uint16_t sessions = 0;
    image.CDImageInfo(&sessions, nullptr);
    ASSERT_EQ(sessions, 2);
    KCDSESSION second{};
    ASSERT_EQ(image.GetSessionInfo(2, &second), 0);
    EXPECT_EQ(second.startAddress, 11902);
    EXPECT_EQ(KCDSessionFormatFromKind(second.kind), 0x20);
    KCDTRACK t{};
    ASSERT_EQ(image.GetTrackInfo(2, &t), 0);
    EXPECT_EQ(t.startAddress, 11902);
    EXPECT_EQ(t.kind, 5);
    EXPECT_EQ(image.TrackBlocks(1), 502u);
    const auto back = readTrack(image, 2);
    EXPECT_EQ(back, pattern(2336 * 60, 2));
}

TEST(CueImageFile, AnUnfinishedImageLeavesTheNamesAsTheyWere) {
    TempDir dir;
    const std::string sheet = "FILE \"old.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    writeText(dir / "old.cue", sheet);
    writeFile(dir / "old.bin", pattern(2352 * 10, 1));
    {
        CDImageFile image;
        ASSERT_EQ(image.Open((dir / "old.cue").c_str(), true), 0);
        KCDSESSION s;
        s.alwaysOne = 1;
        KCDTRACK t;
        t.kind = 0;
        t.blockSize = 2352;
        ASSERT_EQ(image.NewSession(&s), 0);
        ASSERT_EQ(image.NewTrack(&t), 0);
        const auto data = pattern(2352 * 5, 3);
        ASSERT_EQ(image.WriteData(data.data(), 5), 0);
    }  // gone without Close, as a cancelled burn leaves it
    EXPECT_EQ(readText(dir / "old.cue"), sheet);
    EXPECT_EQ(readFile(dir / "old.bin"), pattern(2352 * 10, 1));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"old.bin", "old.cue"}));
    CDImageFile image;
    EXPECT_EQ(image.Open((dir / "old.cue").c_str(), false), 0) << "the old image is still whole";
}

// Asked to keep what it holds, an abandoned image leaves its data file beside the chosen name as
// "<name>.part" (a cue sheet's .bin as "x.bin.part", with no sheet naming it); the chosen names keep
// what they held. Without the ask nothing is left (the tests above).
TEST(StandardImageFile, AnAbandonedImageAskedToBeKeptIsLeftAsPartial) {
    struct Case {
        const char* name;
        std::uint16_t kind, blockSize;
        const char* kept;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"x.iso", 1, 2048, "x.iso.part", {"x.iso", "x.iso.part"}},
        {"x.cue", 0, 2352, "x.bin.part", {"x.bin.part", "x.iso"}},
    };
    TempDir dir;
    writeFile(dir / "x.iso", isoVolume(40, 40, 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDImageFile image;
        ASSERT_EQ(image.Open((dir / c.name).c_str(), true), 0);
        image.SetKeepPartial(true);
        KCDSESSION s;
        s.alwaysOne = 1;
        KCDTRACK t;
        t.kind = c.kind;
        t.blockSize = c.blockSize;
        ASSERT_EQ(image.NewSession(&s), 0);
        ASSERT_EQ(image.NewTrack(&t), 0);
        const auto data = pattern(std::size_t(c.blockSize) * 20, 9);
        ASSERT_EQ(image.WriteData(data.data(), 20), 0);
        EXPECT_EQ(image.Abandon(), 0);
        EXPECT_EQ(readFile(dir / c.kept), data);
        EXPECT_EQ(readFile(dir / "x.iso"), isoVolume(40, 40, 5)) << "the chosen name changed";
        EXPECT_EQ(namesIn(dir.path()), c.names);
        std::filesystem::remove(dir / c.kept);
    }
}

// Cue sheets as other programs write them: sectors of 2048 and 2352 bytes in one file, a pregap
// by PREGAP, a second file, a CD-Text file behind a 4-byte header.
TEST(CueImageFile, ReadsSheetsOfOtherProgramsWithTheirPositions) {
    TempDir dir;
    // data.bin: 20 Mode 1 sectors of 2048 bytes, then 30 raw audio sectors.
    auto data = pattern(2048 * 20, 1);
    const auto audio = pattern(2352 * 30, 2);
    data.insert(data.end(), audio.begin(), audio.end());
    writeFile(dir / "data.bin", data);
    // more.bin: 10 raw Mode 1 sectors (user data 16 bytes in) and 5 raw Mode 2 sectors.
    std::vector<std::uint8_t> more;
    const auto user = pattern(2048 * 10, 3);
    for (int i = 0; i < 10; ++i) {
        std::uint8_t raw[2352];
        tvx::disc::encodeRawSector(tvx::disc::SectorKind::Mode1, 100 + i, user.data() + 2048 * i, raw);
        more.insert(more.end(), raw, raw + 2352);
    }
    const auto mode2 = pattern(2352 * 5, 4);
    more.insert(more.end(), mode2.begin(), mode2.end());
    writeFile(dir / "more.bin", more);
    const auto text = cdTextOf("Other", "A", "B");
    std::vector<std::uint8_t> packs(text.size() / 24 * 18 + 4, 0);
    ConvertRawCDTextDataToPacks(text.data(), std::uint32_t(text.size()), packs.data() + 4,
                                std::uint32_t(packs.size() - 4));
    writeFile(dir / "t.cdt", packs);
    writeText(dir / "other.cue",
              "CDTEXTFILE \"C:\\rips\\t.cdt\"\n"
              "FILE \"data.bin\" BINARY\n"
              "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:20\n"
              "FILE \"/elsewhere/more.bin\" BINARY\n"
              "  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n"
              "  TRACK 04 MODE2/2352\n    INDEX 00 00:00:08\n    INDEX 01 00:00:10\n");
    CDImageFile image;
    ASSERT_EQ(image.Open((dir / "other.cue").c_str(), false), 0) << image.Refusal();
    const struct {
        std::uint16_t kind;
        std::uint32_t blockSize, blocks;
        std::int32_t start;
        std::uint16_t pregap;
    } expected[] = {{1, 2048, 20, 0, 0}, {0, 2352, 30, 170, 150}, {1, 2048, 8, 200, 0}, {5, 2336, 5, 210, 2}};
    for (std::uint16_t n = 1; n <= 4; ++n) {
        KCDTRACK t{};
        ASSERT_EQ(image.GetTrackInfo(n, &t), 0);
        EXPECT_EQ(t.kind, expected[n - 1].kind) << n;
        EXPECT_EQ(t.blockSize, expected[n - 1].blockSize) << n;
        EXPECT_EQ(image.TrackBlocks(n), expected[n - 1].blocks) << n;
        EXPECT_EQ(t.startAddress, expected[n - 1].start) << n;
        EXPECT_EQ(t.pregap, expected[n - 1].pregap) << n;
    }
    EXPECT_EQ(readTrack(image, 2), audio);
    const auto t3 = readTrack(image, 3);
    EXPECT_TRUE(std::equal(t3.begin(), t3.end(), user.begin()));
    const auto t4 = readTrack(image, 4);
    ASSERT_EQ(t4.size(), 2336u * 5);
    EXPECT_EQ(0, std::memcmp(t4.data(), mode2.data() + 16, 2336));
    void* raw = nullptr;
    std::uint32_t length = 0;
    image.GetCDTextRawData(&raw, &length);
    ASSERT_EQ(length, text.size());
    EXPECT_EQ(0, std::memcmp(raw, text.data(), length));
    std::free(raw);
}

TEST(CueImageFile, TextCommandsBecomeCDText) {
    TempDir dir;
    writeFile(dir / "a.bin", pattern(2352 * 20, 1));
    writeText(dir / "a.cue",
              "TITLE \"Album\"\nPERFORMER \"Band\"\nFILE \"a.bin\" BINARY\n"
              "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    SONGWRITER \"Writer\"\n    INDEX 01 00:00:10\n");
    CDImageFile image;
    ASSERT_EQ(image.Open((dir / "a.cue").c_str(), false), 0) << image.Refusal();
    void* raw = nullptr;
    std::uint32_t length = 0;
    image.GetCDTextRawData(&raw, &length);
    ASSERT_GT(length, 0u);
    std::vector<std::uint8_t> packs(length / 24 * 18);
    ConvertRawCDTextDataToPacks(raw, length, packs.data(), std::uint32_t(packs.size()));
    std::free(raw);
    const std::string all(packs.begin(), packs.end());
    for (const char* s : {"Album", "Band", "First", "Second", "Writer"})
        EXPECT_NE(all.find(s), std::string::npos) << s;
}

TEST(CueImageFile, RefusalsNameTheSheetLineAndReason) {
    TempDir dir;
    writeFile(dir / "a.bin", pattern(2352 * 20, 1));
    const struct {
        const char* sheet;
        const char* refusal;
    } cases[] = {
        {"FILE \"a.bin\" BINARY\n  TRACK 01 CDG\n", "s.cue line 2: track type CDG is not supported"},
        {"FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         "s.cue line 1: the file gone.bin cannot be opened"},
        {"CDTEXTFILE \"none.cdt\"\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         "s.cue: the CD-Text file none.cdt cannot be read"},
    };
    for (const auto& c : cases) {
        writeText(dir / "s.cue", c.sheet);
        CDImageFile image;
        EXPECT_EQ(image.Open((dir / "s.cue").c_str(), false), kKCD_ErrNotImage) << c.sheet;
        EXPECT_EQ(image.Refusal(), c.refusal);
    }
}

// A .bin that lost its end is refused, never read as a shorter disc: a file shorter than the
// sheet's tracks, naming it and both sizes; a data track cut inside the volume its file system
// records (as a cut .iso is), in each way a sheet stores data sectors and in a later session whose
// volume counts from the disc's first block. The same files whole open.
TEST(CueImageFile, ACutBinIsRefusedWithBothSizes) {
    TempDir dir;
    // Raw sectors of a track: Mode 1 as they are, Mode 2 Form 1 with their sub-headers; at `lba`.
    const auto sectors = [](const std::vector<std::uint8_t>& user, const char* type, std::int32_t lba) {
        std::vector<std::uint8_t> out;
        for (std::size_t at = 0; at < user.size(); at += 2048, ++lba) {
            if (std::strcmp(type, "MODE1/2048") == 0) {
                out.insert(out.end(), user.begin() + std::ptrdiff_t(at),
                           user.begin() + std::ptrdiff_t(at + 2048));
                continue;
            }
            std::uint8_t raw[2352], body[2336] = {};
            const bool mode2 = std::strcmp(type, "MODE2/2352") == 0;
            if (mode2) tvx::disc::writeSubHeader(body, false);
            std::memcpy(body + (mode2 ? 8 : 0), user.data() + at, 2048);
            tvx::disc::encodeRawSector(
                mode2 ? tvx::disc::SectorKind::Mode2Form1 : tvx::disc::SectorKind::Mode1, lba, body, raw);
            out.insert(out.end(), raw, raw + 2352);
        }
        return out;
    };
    struct Case {
        const char* type;
        bool laterSession;
        std::uint32_t sectors;  // of the 131 the volume records
        const char* refusal;    // empty: opens
    } cases[] = {
        {"MODE1/2048", false, 131, ""},
        {"MODE1/2048", false, 65,
         "c.cue line 2: track 1 in c.bin is cut short: its volume records 131 blocks (268288 bytes of "
         "c.bin), "
         "the file holds 65 sectors of the track (133120 bytes)"},
        {"MODE1/2352", false, 131, ""},
        {"MODE1/2352", false, 65,
         "c.cue line 2: track 1 in c.bin is cut short: its volume records 131 blocks (308112 bytes of "
         "c.bin), "
         "the file holds 65 sectors of the track (152880 bytes)"},
        {"MODE2/2352", false, 131, ""},
        {"MODE2/2352", false, 130, "the file holds 130 sectors of the track (305760 bytes)"},
        {"MODE2/2352", false, 17, "the file holds 17 sectors of the track"},
        {"MODE1/2352", true, 131, ""},
        {"MODE1/2352", true, 100,
         "c.cue line 5: track 2 in c.bin is cut short: its volume records 131 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.laterSession ? " in session 2, " : ", ") +
                     std::to_string(c.sectors) + " sectors");
        // Behind 100 audio sectors in session 1, the data track starts 11400 blocks after them, and
        // its volume counts from the disc's first block.
        const std::int32_t start = c.laterSession ? 100 + 11400 : 0;
        auto user = isoVolume(131, std::uint32_t(start) + 131);
        // A later session's root directory lies at its disc address (ECMA-119 9.1.4, both-endian
        // at 158 of the primary descriptor's root record), as every address of its volume.
        for (int i = 0; i < 4; ++i) {
            user[16 * 2048 + 158 + i] = std::uint8_t((start + 18) >> (8 * i));
            user[16 * 2048 + 165 - i] = std::uint8_t((start + 18) >> (8 * i));
        }
        user.resize(std::size_t(c.sectors) * 2048);
        std::vector<std::uint8_t> bin;
        std::string sheet = "FILE \"c.bin\" BINARY\n";
        if (c.laterSession) {
            bin = pattern(2352 * 100, 5);
            sheet += "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  REM SESSION 02\n";
        }
        const auto data = sectors(user, c.type, start);
        bin.insert(bin.end(), data.begin(), data.end());
        sheet += std::string("  TRACK 0") + (c.laterSession ? "2 " : "1 ") + c.type + "\n    INDEX 01 " +
                 (c.laterSession ? "00:01:25" : "00:00:00") + "\n";
        writeFile(dir / "c.bin", bin);
        writeText(dir / "c.cue", sheet);
        CDImageFile image;
        const tvx::Status s = image.Open((dir / "c.cue").c_str(), false);
        if (*c.refusal == '\0') {
            EXPECT_EQ(s, 0) << image.Refusal();
            continue;
        }
        EXPECT_EQ(s, kKCD_ErrTruncated);
        EXPECT_NE(image.Refusal().find(c.refusal), std::string::npos) << image.Refusal();
    }

    // The sheet places a track past the file's end: the file, what the sheet needs and what it holds.
    writeFile(dir / "a.bin", pattern(2352 * 20, 1));
    writeText(dir / "s.cue",
              "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    CDImageFile image;
    EXPECT_EQ(image.Open((dir / "s.cue").c_str(), false), kKCD_ErrTruncated);
    EXPECT_EQ(image.Refusal(),
              "s.cue line 4: a.bin is cut short: the sheet's tracks need at least 178752 bytes "
              "of it (track 2 begins at sector 75), the file holds 47040 bytes");
}

// A FILE named by an absolute path is read there; one whose folder is not here (a sheet moved with
// its files, or made on another system) is looked for beside the sheet, as are relative names.
TEST(CueImageFile, AFileNamedByAnAbsolutePathOpens) {
    TempDir dir;
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(dir / "sheets");
    writeFile(dir / "elsewhere/far.bin", pattern(2352 * 20, 1));
    writeFile(dir / "sheets/near.bin", pattern(2352 * 30, 2));
    const struct {
        std::string file;
        std::uint32_t blocks;  // 0: refused
    } cases[] = {
        {dir / "elsewhere/far.bin", 20},
        {"/no/such/folder/near.bin", 30},
        {"near.bin", 30},
        {"sub/near.bin", 30},
        {dir / "elsewhere", 0},  // a folder is no track file
        {"/dev/null", 0},        // nor a device, absolute or beside the sheet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeText(dir / "sheets/a.cue",
                  "FILE \"" + c.file + "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        CDImageFile image;
        const tvx::Status s = image.Open((dir / "sheets/a.cue").c_str(), false);
        if (c.blocks == 0) {
            EXPECT_EQ(s, kKCD_ErrNotImage);
            continue;
        }
        ASSERT_EQ(s, 0) << image.Refusal();
        EXPECT_EQ(image.TrackBlocks(1), c.blocks);
    }
}

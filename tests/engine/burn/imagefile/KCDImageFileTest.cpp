/*
 * Checks the disc-image file from both ends: images are written through the engine, then compared
 * with fixed byte offsets, read back through the engine and read by a separate Python reader.
 * Plans of sessions and tracks drive the writing, and the same plans generate the expected content
 * again, so nothing has to be kept between writing and reading. Calls follow a fixed order: open,
 * CD-Text, session, track, data, close track, close session, close. Other tests damage a good
 * image, break off the writing or run into limits, and check which status comes back. A fake clock
 * makes the creation time in the header predictable.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/burn/imagefile/KCDImageFile.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "tests/engine/burn/KCDTestSupport.h"

using kcdtest::TempDir;
using tvx::getLE16;
using tvx::getLE32;

namespace {

// The fake clock stands at this time, so the creation time in the header can be compared exactly.
constexpr std::uint32_t kCreation = 1'700'000'000;

// Describes one track to write. The order of the members matters, as the plans fill them by
// position: {2352, 10, 0, 150, 0} is 10 blocks of 2352 bytes, kind 0, pregap 150, start 0.
struct TrackPlan {
    std::uint32_t blockSize;
    std::uint32_t blocks;
    std::uint16_t kind = 0;
    std::uint16_t pregap = 150;
    std::int32_t start = 0;
};

// Describes one session. Plans name these members by designators, which must keep the order of
// declaration.
struct SessionPlan {
    std::vector<TrackPlan> tracks;
    std::vector<std::uint8_t> cdText = {};  // raw block written ahead of the session, when not empty
    std::uint8_t sao = 1;
    std::uint16_t kind = 0;
    std::uint8_t closeDisc = 0;
    std::int32_t start = 0;
};

// Recognisable content: every byte depends on the track, the block and its place in the block.
std::uint8_t pattern(unsigned track, std::uint64_t byteInTrack) {
    // 7 is odd, so the middle term repeats after 256 bytes; the last term grows by one per 512
    // bytes and lets shifted blocks show up as well. Byte 2352 of track 1 gives 37 + 16464 + 4 =
    // 16505, which is 121 modulo 256.
    return std::uint8_t(track * 37 + byteInTrack * 7 + (byteInTrack >> 9));
}

// Writer and reader both call this, with the track number counted over the whole image.
std::vector<std::uint8_t> trackBytes(unsigned track, const TrackPlan& t) {
    std::vector<std::uint8_t> v(std::size_t(t.blockSize) * t.blocks);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = pattern(track, i);
    return v;
}

// Writes the plan in the image writer's order; answers the status of Close.
tvx::Status writeImage(const std::string& path, const std::vector<SessionPlan>& plan) {
    CDImageFile image;
    // A failed open is answered to the caller as it is; the steps after it are checked here with
    // EXPECT.
    if (tvx::Status s = image.Open(path.c_str(), true); s != 0) return s;
    // Runs on across sessions, because tracks are numbered through the image and not per session.
    unsigned trackNo = 0;
    for (const SessionPlan& sp : plan) {
        // The CD-Text has to be written before NewSession, so that its block lies ahead of the
        // session's tracks in the file.
        if (!sp.cdText.empty()) {
            EXPECT_EQ(image.WriteCDTextRawData(sp.cdText.data(), std::uint32_t(sp.cdText.size())), 0);
        }
        // The first track and the track count are left unset: the image fills them in while tracks
        // are added, as it does for a track's number, file offset and length.
        KCDSESSION s;
        s.sao = sp.sao;
        s.alwaysOne = 1;
        s.kind = sp.kind;
        s.closeDisc = sp.closeDisc;
        s.startAddress = sp.start;
        EXPECT_EQ(image.NewSession(&s), 0);
        for (const TrackPlan& tp : sp.tracks) {
            ++trackNo;
            KCDTRACK t;
            t.kind = tp.kind;
            t.blockSize = tp.blockSize;
            t.pregap = tp.pregap;
            t.startAddress = tp.start;
            EXPECT_EQ(image.NewTrack(&t), 0);
            const std::vector<std::uint8_t> data = trackBytes(trackNo, tp);
            // Several writes per track, as the writer thread hands over cache buffers.
            for (std::uint32_t b = 0; b < tp.blocks; b += 3) {
                // Ten blocks go out as 3, 3, 3 and 1, which shows that the track's length adds up
                // over several writes.
                const std::uint32_t n = std::min<std::uint32_t>(3, tp.blocks - b);
                EXPECT_EQ(image.WriteData(data.data() + std::size_t(b) * tp.blockSize, n), 0);
            }
            EXPECT_EQ(image.CloseTrack(), 0);
        }
        EXPECT_EQ(image.CloseSession(), 0);
    }
    // Close's status is the one that tells whether the image was finished, so it is the result.
    return image.Close();
}

// Reads every track back through OpenTrack/ReadData and compares it with what was written.
void expectTracksReadBack(CDImageFile& image, const std::vector<SessionPlan>& plan) {
    unsigned trackNo = 0;
    for (const SessionPlan& sp : plan) {
        for (const TrackPlan& tp : sp.tracks) {
            ++trackNo;
            std::uint32_t blockSize = 0;
            // OpenTrack answers the number of whole blocks, or 0 if the track cannot be opened.
            ASSERT_EQ(image.OpenTrack(std::uint16_t(trackNo), &blockSize), tp.blocks);
            EXPECT_EQ(blockSize, tp.blockSize);
            std::vector<std::uint8_t> got(std::size_t(tp.blockSize) * tp.blocks);
            std::uint32_t read = 0;
            while (read < tp.blocks) {
                // Reads 4 blocks at a time where the writer wrote 3, so the block groups do not
                // line up. For ten blocks the answers are 4, 4 and 2: the last request is cut to
                // what is left of the track, and so the buffer is not overrun.
                const std::uint32_t n = image.ReadData(got.data() + std::size_t(read) * tp.blockSize, 4);
                // Asserted, because a read of 0 blocks would keep this loop running forever.
                ASSERT_GT(n, 0u);
                read += n;
            }
            EXPECT_EQ(image.ReadData(got.data(), 1), 0u) << "a read past the track's end";
            EXPECT_EQ(got, trackBytes(trackNo, tp)) << "track " << trackNo;
        }
    }
}

// Declared ahead, since expectDumperAgrees calls it before its definition.
void expectAgrees(const nlohmann::json& j, const std::string& path);

// The independent reader (tools/kcd_dump.py) must see exactly what the engine sees. One run of
// it reads all the images of a test.
void expectDumperAgrees(const std::vector<std::string>& paths) {
    // The skip leaves just this helper, and the test is marked as skipped. Callers put this check
    // last, after the engine's own checks have run.
    if (!kcdtest::onPath("python3")) GTEST_SKIP() << "python3 not on PATH";
    std::string command = "python3 '" + kcdtest::sourceDir() + "/tools/kcd_dump.py'";
    for (const std::string& p : paths) command += " '" + p + "'";
    int status = 0;
    const std::string out = kcdtest::runCommand(command, &status);
    ASSERT_EQ(status, 0) << out;
    const nlohmann::json j = nlohmann::json::parse(out);
    // For one path the dumper prints the image's object itself; for several it prints an array in
    // the order of the paths.
    if (paths.size() == 1) {
        expectAgrees(j, paths[0]);
        return;
    }
    ASSERT_EQ(j.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_FALSE(j[i].is_null()) << paths[i];
        expectAgrees(j[i], paths[i]);
    }
}

// The dumper's view of one image, also of one that is incomplete.
nlohmann::json dumpOf(const std::string& path) {
    // Unlike expectDumperAgrees this does not look for python3 first, so a machine without it
    // fails here instead of skipping.
    int status = 0;
    const std::string out = kcdtest::runCommand(
        "python3 '" + kcdtest::sourceDir() + "/tools/kcd_dump.py' '" + path + "'", &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0 ? nlohmann::json::parse(out) : nlohmann::json::object();
}

// Opens the image with the engine and compares header, sessions and tracks field by field, the
// reserved ones included, so that both readers must place each field at the same offset.
void expectAgrees(const nlohmann::json& j, const std::string& path) {
    CDImageFile image;
    ASSERT_EQ(image.Open(path.c_str(), false), 0);
    const KCDHeader& h = image.Header();
    EXPECT_EQ(j["magic"], h.magic);
    EXPECT_EQ(j["reserved8"], h.reserved8);
    EXPECT_EQ(j["creationTime"], h.creationTime);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(j["reserved398"][i], h.reserved398[i]);
    EXPECT_EQ(j["reserved410"], h.reserved410);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(j["reserved412"][i], h.reserved412[i]);
    EXPECT_EQ(j["cdTextOffset"], h.cdTextOffset);
    EXPECT_EQ(j["cdTextLength"], h.cdTextLength);
    // The counts are asserted, since the loops below index the JSON arrays by them.
    ASSERT_EQ(j["sessionCount"], h.sessionCount);
    ASSERT_EQ(j["trackCount"], h.trackCount);
    for (std::uint16_t k = 1; k <= h.sessionCount; ++k) {
        KCDSESSION s;
        ASSERT_EQ(image.GetSessionInfo(k, &s), 0);
        // The engine numbers sessions and tracks from 1, the JSON arrays start at 0.
        const auto& js = j["sessions"][k - 1];
        EXPECT_EQ(js["firstTrack"], s.firstTrack);
        EXPECT_EQ(js["trackCount"], s.trackCount);
        EXPECT_EQ(js["sao"], s.sao);
        EXPECT_EQ(js["alwaysOne"], s.alwaysOne);
        EXPECT_EQ(js["kind"], s.kind);
        EXPECT_EQ(js["closeDisc"], s.closeDisc);
        EXPECT_EQ(js["startAddress"], s.startAddress);
    }
    for (std::uint16_t k = 1; k <= h.trackCount; ++k) {
        KCDTRACK t;
        ASSERT_EQ(image.GetTrackInfo(k, &t), 0);
        const auto& jt = j["tracks"][k - 1];
        EXPECT_EQ(jt["number"], t.number);
        EXPECT_EQ(jt["kind"], t.kind);
        EXPECT_EQ(jt["reserved6"], t.reserved6);
        EXPECT_EQ(jt["blockSize"], t.blockSize);
        EXPECT_EQ(jt["fileOffset"], t.fileOffset);
        EXPECT_EQ(jt["length"], t.length);
        EXPECT_EQ(jt["reserved294"], t.reserved294);
        EXPECT_EQ(jt["reserved298"], t.reserved298);
        // 14 bytes make 28 hex digits plus the closing NUL. Each snprintf writes two digits and a
        // NUL, which the next one overwrites.
        char hex[29] = {};
        for (int i = 0; i < 14; ++i) std::snprintf(hex + 2 * i, 3, "%02x", t.text[i]);
        EXPECT_EQ(jt["text"], std::string(hex));
        EXPECT_EQ(jt["reserved316"], t.reserved316);
        EXPECT_EQ(jt["pregap"], t.pregap);
        EXPECT_EQ(jt["reserved326"], t.reserved326);
        for (int i = 0; i < 98; ++i) EXPECT_EQ(jt["reserved328"][i], t.reserved328[i]);
        EXPECT_EQ(jt["startAddress"], t.startAddress);
    }
}

// The order of the members matters: the clock must exist before the scope that installs it and
// must outlive it. Members are destroyed in reverse order, which gives both.
class KCDImageFileTest : public ::testing::Test {
  protected:
    tvx::FakeClock clock{std::chrono::seconds(kCreation)};
    tvx::ScopedClock scope{clock};
    TempDir dir;
};

// The mask keeps the bytes within 0 to 63, and the seed makes blocks of different sessions differ.
std::vector<std::uint8_t> cdTextBlock(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t((seed + i * 13) & 0x3F);
    return v;
}

// The image's CD-Text block is `raw`, byte for byte.
void expectCDText(CDImageFile& image, const std::vector<std::uint8_t>& raw) {
    // The image hands out a buffer that belongs to the caller, who releases it with std::free.
    void* got = nullptr;
    std::uint32_t length = 0;
    ASSERT_EQ(image.GetCDTextRawData(&got, &length), 0);
    ASSERT_EQ(length, raw.size());
    EXPECT_EQ(std::memcmp(got, raw.data(), length), 0);
    std::free(got);
}

}  // namespace

// Pins the file format with literal offsets. If this test fails after a change of the code, images
// written before the change would no longer be read the same way.
TEST_F(KCDImageFileTest, OneAudioSessionOfTwoTracksHasTheLayoutByteForByte) {
    const std::string path = dir.file("audio.kcd");
    // The second track starts at 160: the 10 blocks of the first plus its own pregap of 150.
    const std::vector<SessionPlan> plan = {{.tracks = {{2352, 10, 0, 150, 0}, {2352, 7, 0, 150, 10 + 150}},
                                            .sao = 1,
                                            .kind = 0,
                                            .closeDisc = 1}};
    ASSERT_EQ(writeImage(path, plan), 0);

    const std::vector<std::uint8_t> f = kcdtest::readFile(path);
    // The header takes 93774 bytes and the track data follows at once: 17 blocks of 2352 bytes are
    // 39984, in all 133758.
    ASSERT_EQ(f.size(), 93774u + 17u * 2352u);
    const std::uint8_t magic[4] = {0x88, 0xCD, 0x77, 0xCD};
    EXPECT_EQ(std::memcmp(f.data(), magic, 4), 0);
    EXPECT_EQ(getLE32(&f[10]), kCreation);
    EXPECT_EQ(getLE16(&f[1196]), 1);
    // Session 1 at 1108 + 90.
    const std::uint8_t* s = &f[1198];
    EXPECT_EQ(getLE16(s + 0), 1);
    EXPECT_EQ(getLE16(s + 2), 2);
    EXPECT_EQ(s[4], 1);
    EXPECT_EQ(s[8], 1);
    EXPECT_EQ(getLE16(s + 12), 0);
    EXPECT_EQ(s[14], 1);
    // The track count follows the last session record: 1198 + 99 * 90 = 10108.
    EXPECT_EQ(getLE16(&f[10108]), 2);
    // Track 1 at 9268 + 842, track 2 right behind it in the table and in the data.
    const std::uint8_t* t1 = &f[10110];
    const std::uint8_t* t2 = &f[10952];
    EXPECT_EQ(getLE16(t1 + 0), 1);
    EXPECT_EQ(getLE32(t1 + 282), 2352u);
    EXPECT_EQ(getLE32(t1 + 286), 93774u);
    EXPECT_EQ(getLE32(t1 + 290), 10u * 2352u);
    EXPECT_EQ(getLE16(t1 + 324), 150);
    EXPECT_EQ(getLE16(t2 + 0), 2);
    // The second track's data begins where the first one's ends: 93774 + 23520 = 117294.
    EXPECT_EQ(getLE32(t2 + 286), 93774u + 10u * 2352u);
    EXPECT_EQ(getLE32(t2 + 290), 7u * 2352u);
    EXPECT_EQ(getLE32(t2 + 720), 160u);
    // The CD-Text offset and, in the next line, its length. Both are zero, because this image has
    // none.
    EXPECT_EQ(getLE32(&f[93508]), 0u);
    EXPECT_EQ(getLE32(&f[93512]), 0u);
    // Nothing outside the named fields is set in the header.
    std::vector<std::uint8_t> expect(f.begin(), f.begin() + 93774);
    // These are single bytes: 10 to 13 hold the creation time, and the others are the low bytes of
    // small numbers. A number that grows past 255 would need its second byte listed too.
    for (std::size_t o : {0, 1, 2, 3, 10, 11, 12, 13, 1196, 1198, 1200, 1202, 1206, 1212, 10108})
        expect[o] = 0;
    for (const std::uint8_t* t : {t1, t2})
        for (std::size_t o : {0, 282, 283, 286, 287, 288, 290, 291, 292, 324, 720})
            expect[std::size_t(t - f.data()) + o] = 0;
    EXPECT_EQ(std::count(expect.begin(), expect.end(), 0), 93774);

    CDImageFile image;
    ASSERT_EQ(image.Open(path.c_str(), false), 0);
    std::uint16_t sessions = 0, tracks = 0;
    EXPECT_EQ(image.CDImageInfo(&sessions, &tracks), 0);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(tracks, 2);
    expectTracksReadBack(image, plan);
    expectDumperAgrees({path});
}

TEST_F(KCDImageFileTest, CDTextBlocksPrecedeTheirSessionsAndTheHeaderNamesTheLastOne) {
    // One session with CD-Text: the block at 93774, the first track behind it.
    {
        const std::string path = dir.file("cdtext.kcd");
        const auto raw = cdTextBlock(1176, 5);
        const std::vector<SessionPlan> plan = {{.tracks = {{2352, 4}, {2352, 2}}, .cdText = raw}};
        ASSERT_EQ(writeImage(path, plan), 0);
        CDImageFile image;
        ASSERT_EQ(image.Open(path.c_str(), false), 0);
        EXPECT_EQ(image.Header().cdTextOffset, 93774u);
        EXPECT_EQ(image.Header().cdTextLength, 1176u);
        KCDTRACK t;
        ASSERT_EQ(image.GetTrackInfo(1, &t), 0);
        // The CD-Text was written first, so the track data moves back by its 1176 bytes.
        EXPECT_EQ(t.fileOffset, 93774u + 1176u);
        SCOPED_TRACE(path);
        // An ASSERT inside the helper leaves only the helper, so its failure has to be passed on
        // here to end the test.
        ASSERT_NO_FATAL_FAILURE(expectCDText(image, raw));
        expectTracksReadBack(image, plan);
    }
    // Two sessions, each with CD-Text: the header names the second block, which lies between the
    // first session's tracks and the second session's.
    {
        const std::string path = dir.file("two.kcd");
        const auto raw1 = cdTextBlock(480, 1), raw2 = cdTextBlock(720, 9);
        const std::vector<SessionPlan> plan = {
            {.tracks = {{2352, 5}, {2352, 3}}, .cdText = raw1},
            {.tracks = {{2048, 6, 1}}, .cdText = raw2, .sao = 0, .kind = 1, .closeDisc = 1, .start = 11400}};
        ASSERT_EQ(writeImage(path, plan), 0);
        CDImageFile image;
        ASSERT_EQ(image.Open(path.c_str(), false), 0);
        // The first session ends behind its CD-Text and its 5 + 3 blocks: 93774 + 480 + 18816 =
        // 113070.
        const std::uint32_t session1End = 93774 + 480 + 8 * 2352;
        EXPECT_EQ(image.Header().cdTextOffset, session1End);
        // The header has room for one offset and length, so the second session's block replaces
        // the first one's entry. The first block stays in the file, and the tracks behind it keep
        // their offsets.
        EXPECT_EQ(image.Header().cdTextLength, 720u);
        KCDSESSION s2;
        ASSERT_EQ(image.GetSessionInfo(2, &s2), 0);
        // Track numbers run on: the first session has tracks 1 and 2, so the second begins at 3.
        EXPECT_EQ(s2.firstTrack, 3);
        EXPECT_EQ(s2.trackCount, 1);
        EXPECT_EQ(s2.kind, 1);
        EXPECT_EQ(s2.startAddress, 11400);
        KCDTRACK t3;
        ASSERT_EQ(image.GetTrackInfo(3, &t3), 0);
        EXPECT_EQ(t3.fileOffset, session1End + 720);
        SCOPED_TRACE(path);
        ASSERT_NO_FATAL_FAILURE(expectCDText(image, raw2));
        expectTracksReadBack(image, plan);
    }
    // Both images go to the dumper in one run, at the very end, since without python3 this call
    // marks the test as skipped.
    expectDumperAgrees({dir.file("cdtext.kcd"), dir.file("two.kcd")});
}

// Goes through the three states of the object: closed, open for reading and open for writing. A
// call that does not fit the state answers kKCD_ErrWrongMode; a bad number or pointer in the right
// state answers tvx::kErrBadArgument.
TEST_F(KCDImageFileTest, NumbersOutsideTheRangeAndTheOtherModeAreRefused) {
    const std::string path = dir.file("one.kcd");
    ASSERT_EQ(writeImage(path, {{.tracks = {{2048, 2, 1}}}}), 0);

    CDImageFile image;
    KCDSESSION s;
    KCDTRACK t;
    EXPECT_EQ(image.GetSessionInfo(1, &s), kKCD_ErrWrongMode) << "closed";
    EXPECT_EQ(image.NewTrack(&t), kKCD_ErrWrongMode) << "closed";
    ASSERT_EQ(image.Open(path.c_str(), false), 0);
    EXPECT_EQ(image.GetSessionInfo(0, &s), tvx::kErrBadArgument);
    EXPECT_EQ(image.GetSessionInfo(2, &s), tvx::kErrBadArgument);
    EXPECT_EQ(image.GetSessionInfo(1, nullptr), tvx::kErrBadArgument);
    EXPECT_EQ(image.GetTrackInfo(0, &t), tvx::kErrBadArgument);
    EXPECT_EQ(image.GetTrackInfo(2, &t), tvx::kErrBadArgument);
    // OpenTrack has no status to answer, so a number out of range gives 0 blocks. The pointer for
    // the block size may be null.
    EXPECT_EQ(image.OpenTrack(0, nullptr), 0u);
    EXPECT_EQ(image.OpenTrack(2, nullptr), 0u);
    std::uint8_t buf[16] = {};
    EXPECT_EQ(image.NewSession(&s), kKCD_ErrWrongMode);
    EXPECT_EQ(image.CloseSession(), kKCD_ErrWrongMode);
    EXPECT_EQ(image.NewTrack(&t), kKCD_ErrWrongMode);
    EXPECT_EQ(image.WriteData(buf, 1), kKCD_ErrWrongMode);
    EXPECT_EQ(image.CloseTrack(), kKCD_ErrWrongMode);
    EXPECT_EQ(image.WriteCDTextRawData(buf, 16), kKCD_ErrWrongMode);
    // Starts with a pointer and a length that are not empty, to show that the call resets both
    // when the image has no CD-Text. That case is a success, not an error.
    void* raw = buf;
    std::uint32_t len = 7;
    EXPECT_EQ(image.GetCDTextRawData(&raw, &len), 0);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(image.GetCDTextRawData(nullptr, &len), tvx::kErrBadArgument);
    EXPECT_EQ(image.Close(), 0);

    CDImageFile writer;
    EXPECT_EQ(writer.Open(nullptr, true), tvx::kErrBadArgument);
    EXPECT_EQ(writer.Open(dir.file("missing/dir/x.kcd").c_str(), true), kKCD_ErrCannotOpen);
    EXPECT_EQ(writer.Open(dir.file("absent.kcd").c_str(), false), kKCD_ErrCannotOpen);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // Opening a pipe for writing would normally wait until a reader comes. The open must fail at
    // once instead of hanging.
    EXPECT_EQ(writer.Open(dir.file("pipe").c_str(), true), kKCD_ErrCannotOpen) << "a pipe without a reader";
    // For reading, the pipe can be opened but is no regular file, hence a different error than
    // above.
    EXPECT_EQ(writer.Open(dir.file("pipe").c_str(), false), kKCD_ErrNotImage);
    ASSERT_EQ(writer.Open(dir.file("w.kcd").c_str(), true), 0);
    EXPECT_EQ(writer.GetSessionInfo(1, &s), kKCD_ErrWrongMode);
    EXPECT_EQ(writer.GetTrackInfo(1, &t), kKCD_ErrWrongMode);
    EXPECT_EQ(writer.WriteData(buf, 1), tvx::kErrBadArgument) << "no track opened yet";
    EXPECT_EQ(writer.CloseSession(), tvx::kErrBadArgument) << "no session opened yet";
    t.blockSize = 0;
    EXPECT_EQ(writer.NewTrack(&t), tvx::kErrBadArgument);
    // 65535 is the largest block size taken, and 0 is refused as well.
    t.blockSize = 65536;
    EXPECT_EQ(writer.NewTrack(&t), tvx::kErrBadArgument);
    t.blockSize = 16;
    // A track is accepted here without a session having been opened.
    ASSERT_EQ(writer.NewTrack(&t), 0);
    ASSERT_EQ(writer.WriteData(buf, 1), 0);
    t.blockSize = 0;
    // The refused NewTrack also ends the track that was open before. Otherwise the next data would
    // be added to that earlier track.
    EXPECT_EQ(writer.NewTrack(&t), tvx::kErrBadArgument);
    EXPECT_EQ(writer.WriteData(buf, 1), tvx::kErrBadArgument) << "no track open after a refused one";
    EXPECT_EQ(writer.WriteData(nullptr, 1), tvx::kErrBadArgument);
    EXPECT_EQ(writer.WriteData(buf, 0), tvx::kErrBadArgument);
    EXPECT_EQ(writer.WriteCDTextRawData(nullptr, 4), tvx::kErrBadArgument);
    // Bad arguments are not remembered: Close still succeeds. A full table, an image that is too
    // large or a failed write is remembered, and Close then answers that error, as later tests
    // show.
    EXPECT_EQ(writer.Close(), 0) << "refused arguments leave the image whole";
}

TEST_F(KCDImageFileTest, ATrackWithAPartialLastBlockReadsItsWholeBlocksOnly) {
    const std::string path = dir.file("partial.kcd");
    ASSERT_EQ(writeImage(path, {{.tracks = {{2352, 3}, {2352, 2}}}}), 0);
    // Shorten track 1's recorded length to two and a half blocks.
    std::vector<std::uint8_t> f = kcdtest::readFile(path);
    // 10110 is track 1's record and 290 the place of its length in it. The new length is 5880
    // bytes, which is 2.5 blocks.
    tvx::putLE32(&f[10110 + 290], 2 * 2352 + 1176);
    ASSERT_TRUE(kcdtest::writeFile(path, f));

    CDImageFile image;
    ASSERT_EQ(image.Open(path.c_str(), false), 0);
    ASSERT_EQ(image.OpenTrack(1, nullptr), 2u);
    // Has room for one block more than the track may answer, so the read is limited by the track
    // and not by the buffer.
    std::vector<std::uint8_t> buf(3 * 2352);
    EXPECT_EQ(image.ReadData(buf.data(), 3), 2u);
    EXPECT_EQ(image.ReadData(buf.data(), 3), 0u);
    // The first byte of the second block shows that the blocks arrived in place.
    EXPECT_EQ(buf[2352], pattern(1, 2352));
    expectDumperAgrees({path});
}

// Changes one number at a time in a good image, or cuts the file, and expects the open to fail
// with the right kind of error: a damaged structure is no image, while data that reaches beyond
// the end of the file counts as truncated.
TEST_F(KCDImageFileTest, ReadingTrustsNothingInTheFile) {
    const std::string good = dir.file("good.kcd");
    ASSERT_EQ(writeImage(good, {{.tracks = {{2352, 4}, {2352, 4}}, .cdText = cdTextBlock(96, 3)},
                                {.tracks = {{2048, 4, 1}}}}),
              0);
    const std::vector<std::uint8_t> base = kcdtest::readFile(good);
    // Places of the records that the cases change: tracks 1 and 3, which are 842 bytes apart per
    // track, and sessions 1 and 2, 90 bytes apart.
    const std::size_t t1 = 10110, t3 = 10110 + 2 * 842, s1 = 1198, s2 = 1288;

    struct Case {
        const char* what;
        std::size_t offset;
        int width;  // 2 or 4: a little-endian number; 0: truncate the file at `offset`
        std::uint32_t value;
        // The default suits the structural cases; those that run past the end of the file name the
        // other status.
        tvx::Status expected = kKCD_ErrNotImage;
    };
    // Several values miss by the smallest step: 93773 is one byte short of the header, and a
    // length of 4 * 2048 + 1 puts the last track one byte past the end. The image has 3 tracks, so
    // a session that starts at track 4 or counts 4 of them does not fit. The last case cuts the
    // file 100 bytes into track 3.
    const Case cases[] = {
        {"magic", 0, 4, 0xCD77CD89},
        {"magic in the wrong byte order", 0, 4, 0x88CD77CD},
        {"shorter than the header", 93773, 0, 0},
        {"100 sessions", 1196, 2, 100},
        {"65535 tracks", 10108, 2, 65535},
        {"block size 0", t1 + 282, 4, 0},
        {"block size over 65535", t1 + 282, 4, 65536},
        {"track offset inside the header", t1 + 286, 4, 93773},
        {"track offset beyond the file", t3 + 286, 4, 0xFFFFFF00, kKCD_ErrTruncated},
        {"track length beyond the file", t3 + 290, 4, 4 * 2048 + 1, kKCD_ErrTruncated},
        {"huge track length", t1 + 290, 4, 0xFFFFFFFF, kKCD_ErrTruncated},
        {"session past the track count", s2 + 0, 2, 4},
        {"session with too many tracks", s1 + 2, 2, 4},
        {"session starting at track 0", s1 + 0, 2, 0},
        {"CD-Text beyond the file", 93508, 4, 0xFFFFFFF0, kKCD_ErrTruncated},
        {"CD-Text inside the header", 93508, 4, 10},
        {"huge CD-Text", 93512, 4, 0x7FFFFFFF},
        {"file cut inside the last track", 93774 + 96 + 8 * 2352 + 100, 0, 0, kKCD_ErrTruncated},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> f = base;
        if (c.width == 2) tvx::putLE16(&f[c.offset], std::uint16_t(c.value));
        if (c.width == 4) tvx::putLE32(&f[c.offset], c.value);
        // Width 0 uses the offset as the new size of the file.
        if (c.width == 0) f.resize(c.offset);
        const std::string path = dir.file("bad.kcd");
        ASSERT_TRUE(kcdtest::writeFile(path, f));
        CDImageFile image;
        EXPECT_EQ(image.Open(path.c_str(), false), c.expected) << c.what;
        // A refused file must not leave the object half open.
        EXPECT_FALSE(image.IsOpen()) << c.what;
        // The refusal names the file and the reason.
        EXPECT_EQ(image.Refusal().rfind("bad.kcd: ", 0), 0u) << image.Refusal();
        if (c.expected == kKCD_ErrTruncated) {
            EXPECT_NE(image.Refusal().find("cut short"), std::string::npos);
        }
    }
    // A folder is no image either; the untouched file still is.
    CDImageFile image;
    // A folder can be opened for reading on Linux, so it has to be refused by its type.
    EXPECT_EQ(image.Open(dir.path().c_str(), false), kKCD_ErrNotImage);
    EXPECT_EQ(image.Open(good.c_str(), false), 0);
    // A header naming a CD-Text offset without a length names no CD-Text: that is not refused.
    std::vector<std::uint8_t> f = base;
    // 93512 holds the CD-Text length; the offset at 93508 is left as it was.
    tvx::putLE32(&f[93512], 0);
    ASSERT_TRUE(kcdtest::writeFile(good, f));
    CDImageFile other;
    ASSERT_EQ(other.Open(good.c_str(), false), 0);
    void* raw = nullptr;
    // Starts at 1 so that the output does not begin in the expected state; the pointer is what the
    // test then checks.
    std::uint32_t len = 1;
    EXPECT_EQ(other.GetCDTextRawData(&raw, &len), 0);
    EXPECT_EQ(raw, nullptr);
}

// An image is whole only when Close finishes it after every track and session was closed: one that
// was abandoned (a cancelled burn), closed with a track open, or never closed (a crash) says it is
// incomplete, to our readers and the dumper, and is refused naming the file.
TEST_F(KCDImageFileTest, OnlyAFinishedImageIsWhole) {
    // The four ways in which writing can stop. The steps before that are the same, so the ending
    // alone decides whether the image is whole.
    enum class End { Close, Abandon, TrackOpen, Crash };
    const struct {
        const char* what;
        End end;
        tvx::Status expected;
    } cases[] = {
        {"closed", End::Close, 0},
        {"abandoned after its session was closed", End::Abandon, kKCD_ErrIncomplete},
        {"closed with its track open", End::TrackOpen, kKCD_ErrIncomplete},
        {"never closed", End::Crash, kKCD_ErrIncomplete},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("image.kcd");
        {
            // The inner block destroys the writer before the reader opens the file. For Crash
            // neither Close nor Abandon is called, so this also shows that the destructor does not
            // mark an image as finished.
            CDImageFile image;
            ASSERT_EQ(image.Open(path.c_str(), true), 0);
            KCDSESSION s;
            KCDTRACK t;
            t.blockSize = 2352;
            ASSERT_EQ(image.NewSession(&s), 0);
            ASSERT_EQ(image.NewTrack(&t), 0);
            std::vector<std::uint8_t> blocks(3 * 2352, 0xAB);
            ASSERT_EQ(image.WriteData(blocks.data(), 3), 0);
            // An abandoned image closes its track and session first. All its records are then
            // complete, and still it must not count as whole.
            if (c.end != End::TrackOpen && c.end != End::Crash) {
                ASSERT_EQ(image.CloseTrack(), 0);
                ASSERT_EQ(image.CloseSession(), 0);
            }
            if (c.end == End::Close || c.end == End::TrackOpen) {
                // Close answers success even with the track open; that the image is incomplete
                // shows when it is opened again.
                EXPECT_EQ(image.Close(), 0) << c.what;
            }
            if (c.end == End::Abandon) {
                EXPECT_EQ(image.Abandon(), 0) << c.what;
            }
        }
        CDImageFile reader;
        EXPECT_EQ(reader.Open(path.c_str(), false), c.expected) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(reader.Refusal(),
                      "image.kcd: the image is incomplete: the burn that wrote it was cancelled or failed");
            // For a crash the content is not compared, only that the image is refused.
            if (c.end != End::Crash) {
                // The dumper still shows what was written.
                const auto j = dumpOf(path);
                EXPECT_FALSE(j["complete"].get<bool>()) << c.what;
                // The full length of 7056 bytes is recorded even where the track was never closed.
                EXPECT_EQ(j["tracks"][0]["length"], 3 * 2352) << c.what;
            }
        }
    }
}

// The tables hold 99 sessions and 99 tracks. The test fills both at once by giving each session
// one track of a single 16-byte block.
TEST_F(KCDImageFileTest, TheHundredthSessionOrTrackIsRefusedAndTheImageIsIncomplete) {
    const std::string path = dir.file("full.kcd");
    CDImageFile image;
    ASSERT_EQ(image.Open(path.c_str(), true), 0);
    std::uint8_t block[16] = {1, 2, 3};
    for (int i = 0; i < 99; ++i) {
        KCDSESSION s;
        s.alwaysOne = 1;
        KCDTRACK t;
        t.blockSize = 16;
        ASSERT_EQ(image.NewSession(&s), 0);
        ASSERT_EQ(image.NewTrack(&t), 0);
        ASSERT_EQ(image.WriteData(block, 1), 0);
        ASSERT_EQ(image.CloseTrack(), 0);
        ASSERT_EQ(image.CloseSession(), 0);
    }
    KCDSESSION s;
    KCDTRACK t;
    t.blockSize = 16;
    // The refusal comes back at once and is also kept for Close, so a caller that ignores it here
    // still learns that the image lacks something.
    EXPECT_EQ(image.NewSession(&s), kKCD_ErrTooManyRecords);
    EXPECT_EQ(image.NewTrack(&t), kKCD_ErrTooManyRecords);
    // The image writer goes on after a refused track: its blocks must not join track 99.
    EXPECT_NE(image.WriteData(block, 1), 0) << "data of a refused track";
    EXPECT_EQ(image.Close(), kKCD_ErrTooManyRecords) << "an image missing a track is not reported as written";

    // The image misses what was refused: it is incomplete, with the 99 records written.
    CDImageFile reader;
    EXPECT_EQ(reader.Open(path.c_str(), false), kKCD_ErrIncomplete);
    const auto j = dumpOf(path);
    EXPECT_EQ(j["sessionCount"], 99);
    EXPECT_EQ(j["trackCount"], 99);
    // Index 98 is session 99. It must keep its single track, although another one was offered
    // afterwards.
    EXPECT_EQ(j["sessions"][98]["firstTrack"], 99);
    EXPECT_EQ(j["sessions"][98]["trackCount"], 1);
    EXPECT_EQ(j["tracks"][98]["length"], 16);
}

TEST_F(KCDImageFileTest, AnImageThatWouldPassFourGiBIsRefusedBeforeWriting) {
    const std::string path = dir.file("big.kcd");
    CDImageFile image;
    ASSERT_EQ(image.Open(path.c_str(), true), 0);
    KCDSESSION s;
    KCDTRACK t;
    // The largest block size allowed, so one call with a plausible block count comes near the
    // limit.
    t.blockSize = 65535;
    ASSERT_EQ(image.NewSession(&s), 0);
    ASSERT_EQ(image.NewTrack(&t), 0);
    // One byte stands in for a buffer of almost 4 GiB. This works only because the size is checked
    // before any data is read from it: 65535 * 65536 is 4294901760, still below 2^32, and the
    // 93774 bytes of header push it over.
    std::uint8_t small[1] = {};
    // 65535 x 65536 bytes behind the header: past 4 GiB. Refused before the buffer is touched.
    EXPECT_EQ(image.WriteData(small, 65536), kKCD_ErrTooLarge);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file holds just the header, which Open writes as a placeholder; nothing of the refused
    // data has arrived.
    EXPECT_EQ(std::uint64_t(st.st_size), 93774u);
    EXPECT_EQ(image.Close(), kKCD_ErrTooLarge);
}

TEST_F(KCDImageFileTest, WriteErrorsAreReportedAndNeverLost) {
    // A device that is always full: the header placeholder already fails.
    {
        CDImageFile image;
        // On Linux a write to /dev/full fails as if the disk were full.
        EXPECT_EQ(image.Open("/dev/full", true), kKCD_ErrIO);
        EXPECT_FALSE(image.IsOpen());
    }
    // A volume that fills up in the middle of a track, imitated with a file-size limit in a child
    // process: the write fails, Close reports it, and the records written so far stay readable.
    const std::string path = dir.file("limited.kcd");
    // The size limit holds for a whole process, so it is set in a child and the test program
    // itself stays free of it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The signal is ignored because exceeding the limit would otherwise kill the child;
        // ignored, the write fails with an error. The header leaves 200000 - 93774 = 106226 bytes
        // for data.
        rlimit lim{200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        int code = 0;
        CDImageFile image;
        // 10 cannot be confused with the results 0 to 3 made of the two bits below. The child
        // leaves through _exit, so it does not run the exit handlers inherited from the test
        // program.
        if (image.Open(path.c_str(), true) != 0) ::_exit(10);
        KCDSESSION s;
        KCDTRACK t;
        t.blockSize = 2352;
        image.NewSession(&s);
        image.NewTrack(&t);
        std::vector<std::uint8_t> data(2352 * 20, 0x5A);
        tvx::Status first = 0;
        // A call hands over 47040 bytes, so two fit into the 106226 and the third passes the
        // limit. The loop allows five and stops at the first error.
        for (int i = 0; i < 5 && first == 0; ++i) first = image.WriteData(data.data(), 20);
        if (first != kKCD_ErrIO) code |= 1;
        // The results of these two are not checked: what matters is that Close still answers the
        // earlier write error.
        image.CloseTrack();
        image.CloseSession();
        if (image.Close() != kKCD_ErrIO) code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Asserted first, because the exit status has a meaning only if the child ended by itself and
    // not through a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit 1: WriteData did not fail; bit 2: Close did not report it";

    CDImageFile reader;
    EXPECT_EQ(reader.Open(path.c_str(), false), kKCD_ErrIncomplete);
    const auto j = dumpOf(path);
    // The data ends exactly at the limit: 45 whole blocks are 105840 bytes, and the 386 bytes of
    // the block that was cut off count as well.
    EXPECT_EQ(
        j["tracks"][0]["fileOffset"].get<std::uint64_t>() + j["tracks"][0]["length"].get<std::uint64_t>(),
        200000u)
        << "the length counts what reached the file";
}

// The way back is not always the way in. Several inputs share a kind, so the tables list the kind
// and the expected result of converting back separately.
TEST(KCDKinds, SessionAndTrackKindsConvertBothWays) {
    struct S {
        std::uint8_t format;
        bool audio;
        std::uint16_t kind;
        std::uint8_t back;
    };
    // Audio or data decides the kind for format 0x00: 0 or 1, and both convert back to 0x00. 0x30
    // has no kind of its own and is treated like data of format 0x00.
    for (const S& c : {S{0x00, true, 0, 0x00}, S{0x00, false, 1, 0x00}, S{0x10, true, 3, 0x10},
                       S{0x20, false, 2, 0x20}, S{0x30, false, 1, 0x00}}) {
        EXPECT_EQ(KCDSessionKindFromFormat(c.format, c.audio), c.kind);
        EXPECT_EQ(KCDSessionFormatFromKind(c.kind), c.back);
    }
    // Modes 9 and 13 share kind 5, which converts back to 9. Mode 2 falls to kind 1 and comes back
    // as 8.
    struct T {
        std::uint8_t mode;
        std::uint16_t kind;
        std::uint8_t back;
    };
    for (const T& c :
         {T{0, 0, 0}, T{8, 1, 8}, T{10, 3, 10}, T{12, 4, 12}, T{9, 5, 9}, T{13, 5, 9}, T{2, 1, 8}}) {
        EXPECT_EQ(KCDTrackKindFromMode(c.mode), c.kind) << int(c.mode);
        EXPECT_EQ(KCDTrackModeFromKind(c.kind), c.back) << int(c.mode);
    }
}

TEST(KCDCodec, RecordsRoundTripEveryFieldAtItsOffset) {
    // The bytes of the numbers differ from one another, so swapped bytes or mixed-up fields cannot
    // cancel out.
    KCDTRACK t;
    t.number = 0x0102;
    t.kind = 0x0304;
    t.reserved6 = 0x0506;
    t.blockSize = 0x0708090A;
    t.fileOffset = 0x0B0C0D0E;
    t.length = 0x0F101112;
    t.reserved294 = 0x13141516;
    t.reserved298 = 0x1718191A;
    for (int i = 0; i < 14; ++i) t.text[i] = std::uint8_t(0x40 + i);
    t.reserved316 = 0x1B;
    t.pregap = 0x1C1D;
    t.reserved326 = 0x1E1F;
    // Each of the 98 entries gets its own value. The last one lies at 328 + 4 * 97 = 716 and ends
    // at 720, where the start address begins.
    for (int i = 0; i < 98; ++i) t.reserved328[i] = 0x20000000u + std::uint32_t(i);
    // A start address may be negative: -150 is stored as 0xFFFFFF6A and must come back with its
    // sign.
    t.startAddress = -150;
    std::uint8_t b[842];
    KCDEncodeTrack(t, b);
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[282], 0x0A);
    EXPECT_EQ(b[285], 0x07);
    EXPECT_EQ(b[302], 0x40);
    EXPECT_EQ(b[316], 0x1B);
    EXPECT_EQ(getLE32(&b[328 + 4 * 97]), 0x20000061u);
    EXPECT_EQ(getLE32(&b[720]), 0xFFFFFF6Au);
    // Decoding and encoding again must give the same 842 bytes. A field that the decoder dropped
    // would show up as a difference without naming the field here.
    const KCDTRACK r = KCDDecodeTrack(b);
    std::uint8_t again[842];
    KCDEncodeTrack(r, again);
    EXPECT_EQ(std::memcmp(b, again, 842), 0);
    EXPECT_EQ(r.startAddress, -150);

    KCDSESSION s;
    s.firstTrack = 3;
    s.trackCount = 2;
    s.sao = 1;
    s.alwaysOne = 1;
    s.kind = 2;
    s.closeDisc = 1;
    s.startAddress = 0x12345678;
    std::uint8_t sb[90];
    KCDEncodeSession(s, sb);
    // The address takes bytes 18 to 21, low byte first: 0x12345678 begins with 78 and ends with
    // 12.
    EXPECT_EQ(sb[18], 0x78);
    EXPECT_EQ(sb[21], 0x12);
    const KCDSESSION sr = KCDDecodeSession(sb);
    EXPECT_EQ(sr.startAddress, 0x12345678);
    EXPECT_EQ(sr.firstTrack, 3);
    EXPECT_EQ(sr.closeDisc, 1);
}

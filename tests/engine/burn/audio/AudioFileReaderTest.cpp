/*
 * Checks the audio reader's C-style interface against tone files made with command-line tools.
 * Fixtures are built once and shared by the tests; a test opens one through a native opener, which
 * keeps the file's rate, channels and width, or a CD opener, which gives 44100 Hz 16-bit stereo.
 * It then pulls blocks until the reader reports its end and compares bytes, sizes or status codes
 * with what the tools or the raw file give. Failure cases matter as much: an opener still returns
 * a reader for an unusable path, and the status calls tell why.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "engine/burn/audio/AudioFileReader.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace tvx {
namespace {

using namespace tvx::audiotest;

// Ties termAudio to unique_ptr, so a reader is released even when an ASSERT leaves the test early.
// unique_ptr skips its deleter for null, so termAudio(nullptr) needs a direct call to be tested.
struct ReaderDeleter {
    void operator()(MP3Reader* r) const { termAudio(r); }
};
using Reader = std::unique_ptr<MP3Reader, ReaderDeleter>;

// The function-local static is built on the first call and then shared by the tests. The AIFC and
// both MP3 recipes take their sound from WAV entries of the same set, so changing the options of
// s44.wav or m22_8.wav changes those files too.
FixtureSet& files() {
    static FixtureSet f = [] {
        FixtureSet s;
        s.add("s44.wav", [](FixtureSet&, const std::string& o) { makeTone(o, "-r 44100 -c 2 -b 16", 1.0); });
        s.add("s48_24.wav",
              [](FixtureSet&, const std::string& o) { makeTone(o, "-r 48000 -c 2 -b 24", 0.7); });
        s.add("m22_8.wav", [](FixtureSet&, const std::string& o) { makeTone(o, "-r 22050 -c 1 -b 8", 0.6); });
        s.add("m32.aiff", [](FixtureSet&, const std::string& o) { makeTone(o, "-r 32000 -c 1 -b 16", 0.5); });
        s.add("sowt.aifc", [](FixtureSet& s, const std::string& o) {
            writeAifcSowt(o, capture("sox '" + s.path("s44.wav") + "' -t raw -L -"), 2);
        });
        s.add("vbr.mp3", [](FixtureSet& s, const std::string& o) {
            run("lame --quiet -V 4 --tt Title --add-id3v2 '" + s.path("s44.wav") + "' '" + o + "'");
        });
        s.add("m22.mp3", [](FixtureSet& s, const std::string& o) {
            run("lame --quiet -b 64 '" + s.path("m22_8.wav") + "' '" + o + "'");
        });
        s.add("notes.txt",
              [](FixtureSet&, const std::string& o) { writeFile(o, std::vector<std::uint8_t>(3000, 'a')); });
        return s;
    }();
    return f;
}

class AudioFileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { TVX_REQUIRE_AUDIO_TOOLS(); }
    static std::string path(const std::string& n) { return files().path(n); }

    // Decodes `blocks` blocks a call until the reader reports its end; every call but the last
    // must be filled completely.
    static std::vector<std::uint8_t> drain(MP3Reader* r, int blocks, bool swap, int* calls = nullptr) {
        std::vector<std::uint8_t> all;
        std::vector<std::uint8_t> buf(std::size_t(blocks) * GetBlockSize(r));
        int n = 0;
        while (!isEndOfFile(r)) {
            // Starts at -1 so that a call which leaves the count unset ends the loop below instead
            // of passing for data.
            long got = -1;
            EXPECT_EQ(GetNextCDDABlock(r, blocks, buf.data(), &got, swap), kNoErr);
            ++n;
            if (got <= 0) break;
            all.insert(all.end(), buf.begin(), buf.begin() + got);
            // Asked again after the call because only the block that reaches the end may be short.
            // The expected size is rounded down to a multiple of 4, the bytes in one 16-bit stereo
            // frame.
            if (!isEndOfFile(r)) {
                EXPECT_EQ(std::size_t(got), buf.size() / 4 * 4) << "a short block before the end";
            }
        }
        if (calls) *calls = n;
        return all;
    }
};

TEST_F(AudioFileReaderTest, FilesWithoutSoundGiveAnInvalidReaderThatDeliversNothing) {
    struct Case {
        std::string path;
        Status open;
    };
    // A folder exists but holds no sound, so it shares the status of the text file; an empty path
    // counts as not found.
    const std::vector<Case> cases = {{path("missing.wav"), kAudioErrNotFound},
                                     {path("notes.txt"), kAudioErrNoSoundTrack},
                                     {files().folder(), kAudioErrNoSoundTrack},
                                     {"", kAudioErrNotFound}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (bool cd : {false, true}) {
            Reader r(cd ? initAudioForCD(c.path.c_str()) : initAudio(c.path.c_str()));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(isValidAudioFile(r.get()), 0);
            EXPECT_EQ(GetMP3FrameCount(r.get()), 0u);
            std::uint8_t buf[2352];
            // A non-zero start value shows that the reader itself writes the 0.
            long got = 77;
            EXPECT_EQ(GetNextCDDABlock(r.get(), 1, buf, &got, false), kNoErr);
            EXPECT_EQ(got, 0);
            EXPECT_EQ(OpenMP3(r.get()), c.open);  // the reason, on asking again
        }
    }
    Reader r(initAudio(nullptr));
    EXPECT_EQ(isValidAudioFile(r.get()), 0);
    termAudio(nullptr);
}

TEST_F(AudioFileReaderTest, NativeModeDeliversTheFileAsItIs) {
    Reader r(initAudio(path("s44.wav").c_str()));
    ASSERT_EQ(isValidAudioFile(r.get()), 1);
    EXPECT_EQ(GetBlockSize(r.get()), 2352u);
    const std::uint32_t frames = GetMP3FrameCount(r.get());
    EXPECT_EQ(frames, soxiFrames(path("s44.wav")));
    // Sixteen blocks a call here and three in the swapped read below: the bytes must not depend on
    // how much is asked for at once.
    const auto be = drain(r.get(), 16, false);
    EXPECT_EQ(be.size(), std::size_t(frames) * 4);
    EXPECT_TRUE(be == capture("sox '" + path("s44.wav") + "' -t raw -B -"));
    // With the swap flag: least significant byte first.
    Reader s(initAudio(path("s44.wav").c_str()));
    EXPECT_TRUE(drain(s.get(), 3, true) == capture("sox '" + path("s44.wav") + "' -t raw -L -"));
}

TEST_F(AudioFileReaderTest, NativeModeKeepsRateChannelsAndWidth) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels, bits;
    };
    for (const Case& c : {Case{"s48_24.wav", 48000, 2, 24}, Case{"m22_8.wav", 22050, 1, 8},
                          Case{"m32.aiff", 32000, 1, 16}, Case{"m22.mp3", 22050, 1, 16}}) {
        SCOPED_TRACE(c.name);
        Reader r(initAudio(path(c.name).c_str()));
        ASSERT_EQ(isValidAudioFile(r.get()), 1);
        std::uint32_t rate = 0;
        std::uint16_t ch = 0, bits = 0;
        ASSERT_TRUE(GetAudioFormat(r.get(), &rate, &ch, &bits));
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(ch, c.channels);
        EXPECT_EQ(bits, c.bits);
        const std::uint32_t frames = GetMP3FrameCount(r.get());
        // The size follows the file's own frame, not a CD frame: 1000 frames of 24-bit stereo are
        // 1000 * 2 * 24 / 8 = 6000 bytes, of 8-bit mono 1000.
        EXPECT_EQ(drain(r.get(), 4, false).size(), std::size_t(frames) * ch * bits / 8);
    }
}

TEST_F(AudioFileReaderTest, CdModeDeliversExactly44kStereoFrames) {
    for (const char* name :
         {"s44.wav", "s48_24.wav", "m22_8.wav", "m32.aiff", "sowt.aifc", "vbr.mp3", "m22.mp3"}) {
        SCOPED_TRACE(name);
        Reader native(initAudio(path(name).c_str()));
        std::uint32_t rate = 0;
        ASSERT_TRUE(GetAudioFormat(native.get(), &rate, nullptr, nullptr));
        const std::uint64_t sourceFrames = GetMP3FrameCount(native.get());
        Reader r(initAudioForCD(path(name).c_str()));
        ASSERT_EQ(isValidAudioFile(r.get()), 1);
        // Rounds up, so a started output frame counts: 3 frames at 48000 Hz make 2.76, hence 3.
        // The 64-bit product matters, as 32 bits would overflow from 97392 source frames. This
        // must come before the next GetAudioFormat, which overwrites rate with 44100.
        const std::uint64_t want = (sourceFrames * 44100 + rate - 1) / rate;
        EXPECT_EQ(GetMP3FrameCount(r.get()), want);
        std::uint16_t ch = 0, bits = 0;
        ASSERT_TRUE(GetAudioFormat(r.get(), &rate, &ch, &bits));
        EXPECT_EQ(rate, 44100u);
        EXPECT_EQ(ch, 2);
        EXPECT_EQ(bits, 16);
        const auto pcm = drain(r.get(), 5, true);
        EXPECT_EQ(pcm.size(), want * 4);
        EXPECT_EQ(isEndOfFile(r.get()), 1);
        // Reading on past the end is no error; it gives zero bytes each time it is tried here.
        long got = -1;
        std::uint8_t buf[2352];
        EXPECT_EQ(GetNextCDDABlock(r.get(), 1, buf, &got, true), kNoErr);
        EXPECT_EQ(got, 0);
    }
}

TEST_F(AudioFileReaderTest, CdModeOfMonoPlaysOnBothSides) {
    Reader r(initAudioForCD(path("m32.aiff").c_str()));
    const auto pcm = drain(r.get(), 8, false);
    ASSERT_FALSE(pcm.empty());
    double energy = 0;
    for (std::size_t i = 0; i + 3 < pcm.size(); i += 4) {
        EXPECT_EQ(pcm[i], pcm[i + 2]);
        EXPECT_EQ(pcm[i + 1], pcm[i + 3]);
        // Unswapped output has the high byte first. The cast restores the sign: bytes FF 38 give
        // 65336, which becomes -200.
        const double v = std::int16_t((pcm[i] << 8) | pcm[i + 1]);
        energy += v * v;
    }
    // A mean square of 1e6 is an RMS level of 1000 out of 32767.
    EXPECT_GT(energy / double(pcm.size() / 4), 1e6);  // a tone, not silence
}

TEST_F(AudioFileReaderTest, EmptyRequestsAndBlockSizeChanges) {
    Reader r(initAudio(path("s44.wav").c_str()));
    std::uint8_t buf[4 * 2352];
    long got = 5;
    EXPECT_EQ(GetNextCDDABlock(r.get(), 0, buf, &got, false), kNoErr);
    EXPECT_EQ(got, 0);
    got = 5;
    EXPECT_EQ(GetNextCDDABlock(r.get(), 3, nullptr, &got, false), kNoErr);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(GetNextCDDABlock(r.get(), -2, buf, &got, false), kNoErr);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(GetNextCDDABlock(r.get(), 1, buf, nullptr, false), kNoErr);  // count not wanted
    // None of the empty requests above may be mistaken for reaching the end.
    EXPECT_EQ(isEndOfFile(r.get()), 0);
    SetBlockSize(r.get(), 1000);
    EXPECT_EQ(GetBlockSize(r.get()), 1000u);
    EXPECT_EQ(GetNextCDDABlock(r.get(), 2, buf, &got, false), kNoErr);
    EXPECT_EQ(got, 2000);
    // Six bytes hold one 4-byte frame and a half, so 4 are delivered.
    SetBlockSize(r.get(), 6);  // not a whole number of frames: whole frames only
    EXPECT_EQ(GetNextCDDABlock(r.get(), 1, buf, &got, false), kNoErr);
    EXPECT_EQ(got, 4);
}

TEST_F(AudioFileReaderTest, ClosedReaderStaysValidAndDeliversNothing) {
    Reader r(initAudioForCD(path("s44.wav").c_str()));
    std::uint8_t buf[2352];
    long got = 0;
    ASSERT_EQ(GetNextCDDABlock(r.get(), 1, buf, &got, false), kNoErr);
    EXPECT_EQ(got, 2352);
    EXPECT_EQ(CloseMP3(r.get()), kNoErr);
    EXPECT_EQ(CloseMP3(r.get()), kNoErr);
    EXPECT_EQ(isValidAudioFile(r.get()), 1);
    // Gives the status of the first opening without making the reader deliver again, as the next
    // read shows.
    EXPECT_EQ(OpenMP3(r.get()), kNoErr);
    EXPECT_EQ(GetNextCDDABlock(r.get(), 1, buf, &got, false), kNoErr);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ReadBytes(r.get(), 0, 4, buf), kAudioErrNotOpen);
}

TEST_F(AudioFileReaderTest, ReadBytesReadsTheFileItself) {
    Reader r(initAudio(path("vbr.mp3").c_str()));
    const auto file = readFile(path("vbr.mp3"));
    std::uint8_t buf[64];
    ASSERT_EQ(ReadBytes(r.get(), 0, 3, buf), kNoErr);
    // The tag lame was told to add comes first in the file, which proves these are raw file bytes,
    // not decoded sound.
    EXPECT_EQ(std::string(buf, buf + 3), "ID3");
    ASSERT_EQ(ReadBytes(r.get(), 1000, 64, buf), kNoErr);
    EXPECT_TRUE(std::equal(buf, buf + 64, file.begin() + 1000));
    // Only 10 bytes remain where 20 are asked for: an error, not a partial read.
    EXPECT_EQ(ReadBytes(r.get(), std::uint32_t(file.size() - 10), 20, buf), kAudioErrTruncated);
    EXPECT_EQ(ReadBytes(r.get(), 5, 0, nullptr), kNoErr);
}

TEST_F(AudioFileReaderTest, DamagedFilesAreErrorsNotSilence) {
    // Declared before the readers, so it is destroyed after them.
    TempDir t;
    // Cut at open: refused with the reason.
    auto bytes = readFile(path("s48_24.wav"));
    // The header still announces the full length, which is how the cut can be noticed at open.
    bytes.erase(bytes.end() - 5000, bytes.end());
    writeFile(t.file("cut.wav"), bytes);
    Reader cut(initAudioForCD(t.file("cut.wav").c_str()));
    EXPECT_EQ(isValidAudioFile(cut.get()), 0);
    EXPECT_EQ(OpenMP3(cut.get()), kAudioErrTruncated);
    // Cut while decoding: the decode answers the error and ends.
    writeFile(t.file("shrinks.wav"), readFile(path("s48_24.wav")));
    Reader r(initAudioForCD(t.file("shrinks.wav").c_str()));
    ASSERT_EQ(isValidAudioFile(r.get()), 1);
    // Shortens the file while the reader has it open, after the opening checks have passed.
    ASSERT_EQ(::truncate(t.file("shrinks.wav").c_str(), 30000), 0);
    std::vector<std::uint8_t> buf(2352 * 16);
    Status st = kNoErr;
    int calls = 0;
    // The call limit turns a reader that never ends into a failed test instead of a hang.
    while (!isEndOfFile(r.get()) && calls++ < 1000) {
        long got = 0;
        st = GetNextCDDABlock(r.get(), 16, buf.data(), &got, true);
        if (st != kNoErr) break;
    }
    EXPECT_EQ(st, kAudioErrTruncated);
    // The end is reported after an error too, so a loop that only watches isEndOfFile also stops.
    EXPECT_EQ(isEndOfFile(r.get()), 1);
}

}  // namespace
}  // namespace tvx

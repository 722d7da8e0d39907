// MP3 encoding runs through tvx-mp3enc and Mp3EncodeRun, read back by mp3val, mediainfo, mpg123
// and sox: what a file becomes, what the encoder is opened with, and what a run reports when an
// input is refused, a write fails, the user cancels or an output is not ours to write.
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/Mp3EncodeRun.h"
#include "tests/platform/audio/AudioFixtures.h"

using namespace tvx::audio;
using namespace tvx::audiotest;

namespace {

const std::string kTool = TVX_BINARY_DIR "/tools/mp3enc/tvx-mp3enc";

// mpg123's decoding of an MP3 and the checks every encoded file passes.
struct Mp3Check {
    std::string mp3val, mediainfo;
    std::uint64_t decodedFrames = 0;
    double frequency = 0;
};

Mp3Check check(const std::string& mp3, const std::string& dir) {
    Mp3Check c;
    c.mp3val = captureText("mp3val '" + mp3 + "' | grep -E 'WARNING|ERROR' | sed 's/.*: //'");
    c.mediainfo = captureText(
        "mediainfo --Inform='Audio;%Format%|%BitRate_Mode%|%BitRate%|%SamplingRate%|%Channel(s)%' '" + mp3 +
        "'");
    const std::string dec = dir + "/dec.wav";
    run("mpg123 -q -w '" + dec + "' '" + mp3 + "'");
    c.decodedFrames = soxiFrames(dec);
    const std::string stat = captureText("sox '" + dec + "' -n remix 1 stat 2>&1 | grep 'Rough   frequency'");
    c.frequency = std::stod(stat.substr(stat.find(':') + 1));
    return c;
}

std::string sha(const std::string& path) {
    return captureText("sha256sum '" + path + "' | cut -c1-64");
}

Mp3EncodeRun::Options conversion(std::vector<Mp3EncodeItem> items) {
    Mp3EncodeRun::Options o;
    o.mode = Mp3EncodeMode::Conversion;
    o.items = std::move(items);
    return o;
}

std::string tone(TempDir& dir, const std::string& name, const std::string& format, double seconds = 2) {
    const std::string p = dir.file(name);
    run("sox -n " + format + " '" + p + "' synth " + std::to_string(seconds) + " sine 1000 gain -3");
    return p;
}

}  // namespace

TEST(Mp3EncodeRunTest, AToneComesOutAsAPlainCBRStreamOfTheSameSound) {
    TVX_REQUIRE_AUDIO_TOOLS();
    if (!haveTool("mp3val") || !haveTool("mediainfo")) GTEST_SKIP() << "mp3val or mediainfo is not installed";
    TempDir dir("tvx-mp3run");
    const std::string s16 = tone(dir, "s16.wav", "-r 44100 -c 2 -b 16");
    struct Case {
        const char* name;
        std::string input;
    };
    const std::string sowt = dir.file("sowt.aiff");
    writeAifcSowt(sowt, capture("sox '" + s16 + "' -t raw -L -e signed -b 16 -"), 2);
    const Case cases[] = {
        {"16-bit WAVE", s16},
        {"24-bit WAVE", tone(dir, "s24.wav", "-r 44100 -c 2 -b 24")},
        {"AIFC sowt", sowt},
    };
    const std::uint64_t frames = soxiFrames(s16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.mp3");
        const std::string printed =
            captureText(kTool + " -q 0 -b 128 -c 2 '" + c.input + "' '" + out + "'; echo exit=$?");
        EXPECT_NE(printed.find("1 of 1 file encoded\nexit=0"), std::string::npos) << printed;
        const Mp3Check m = check(out, dir.path());
        EXPECT_EQ(m.mp3val, "No supported tags in the file");
        EXPECT_EQ(m.mediainfo, "MPEG Audio|CBR|128000|44100|2");
        EXPECT_EQ(m.decodedFrames, frames) << "the Info tag trims the encoder's delay and padding";
        EXPECT_GE(m.frequency, 990);
        EXPECT_LE(m.frequency, 1010);
    }

    // Digital silence decodes to silence: no header bytes reach the encoder as samples.
    const std::string quiet = dir.file("quiet.wav");
    run("sox -n -r 44100 -c 2 -b 16 '" + quiet + "' trim 0 1");
    run(kTool + " '" + quiet + "' '" + dir.file("quiet.mp3") + "' >/dev/null");
    run("mpg123 -q -w '" + dir.file("qdec.wav") + "' '" + dir.file("quiet.mp3") + "'");
    const std::string maxAmp =
        captureText("sox '" + dir.file("qdec.wav") + "' -n stat 2>&1 | grep 'Maximum amplitude'");
    EXPECT_LT(std::stod(maxAmp.substr(maxAmp.find(':') + 1)), 0.001) << maxAmp;
}

// A WAVE of 1000 CD blocks comes back from our own decoder as exactly 1000 blocks: the Info tag's
// delay and padding are trimmed, so a track burned from the MP3 is as long as its source.
TEST(Mp3EncodeRunTest, OurDecoderGivesBackExactlyTheBlocksEncoded) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir("tvx-mp3blocks");
    const std::string wav = dir.file("blocks.wav"), mp3 = dir.file("blocks.mp3");
    run("sox -r 44100 -c 2 -n -b 16 '" + wav + "' synth " + std::to_string(1000 * 588) +
        "s sine 440 gain -6");
    ASSERT_EQ(soxiFrames(wav), 1000u * 588);
    run(kTool + " '" + wav + "' '" + mp3 + "' >/dev/null");
    std::unique_ptr<AudioDecoder> decoder;
    ASSERT_EQ(AudioDecoder::open(mp3, &decoder), tvx::kPlatformOK);
    EXPECT_EQ(decoder->format().frames, 1000u * 588);
    std::vector<std::uint8_t> pcm(4096 * 4);
    std::uint64_t read = 0;
    for (std::size_t got = 1; got > 0;) {
        ASSERT_EQ(decoder->readPcm(pcm.data(), 4096, true, &got), tvx::kPlatformOK);
        read += got;
    }
    EXPECT_EQ(read, 1000u * 588);
}

// What a person reads of a run: the MP3 files, as mediainfo reads them, carry the input's rate and
// layout and the stored settings mapped (a channel setting of 2 keeps a mono input mono; 3, 0 and 7
// mean 2, 128 and 0), and the tool says how many files were encoded, naming a failed one with its
// reason, nothing of the encoder's own.
TEST(Mp3EncodeRunTest, TheFilesCarryTheInputsLayoutAndTheStoredSettingsMapped) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir("tvx-mp3run");
    const std::string mono = tone(dir, "mono.wav", "-r 22050 -c 1 -b 16", 0.5);
    const std::string stereo = tone(dir, "st.wav", "-r 44100 -c 2 -b 16", 0.5);
    // Names the decoder does not recognise: raw 44.1 kHz stereo; a ".wav" without a header fails.
    const std::vector<std::uint8_t> noise(44100 * 4 / 4, 0x11);
    writeFile(dir.file("track.cdda"), noise);
    writeFile(dir.file("broken.wav"), noise);
    const auto heard = [&](const std::string& mp3) {
        return captureText("mediainfo --Inform='Audio;%SamplingRate%|%BitRate%|%Channel(s)%' '" + mp3 + "'");
    };
    struct Case {
        const char* what;
        std::string args;
        const char* mp3;
        const char* file;  // rate|bit rate|channels
    } cases[] = {
        {"mono, channel setting 2", "-c 2 '" + mono + "'", "m.mp3", "22050|128000|1"},
        {"stereo, settings out of range", "-c 3 -b 0 -q 7 '" + stereo + "'", "s.mp3", "44100|128000|2"},
        {"stereo to mono at 192 kbit/s", "-c 1 -b 192 '" + stereo + "'", "s1.mp3", "44100|192000|1"},
    };
    for (const Case& c : cases) {
        const std::string said = captureText(kTool + " " + c.args + " '" + dir.file(c.mp3) + "' 2>&1");
        EXPECT_EQ(said, "1 of 1 file encoded") << c.what;
        EXPECT_EQ(heard(dir.file(c.mp3)), c.file) << c.what;
    }
    const std::string printed =
        captureText(kTool + " '" + dir.file("broken.wav") + "' '" + dir.file("b.mp3") + "' '" +
                    dir.file("track.cdda") + "' '" + dir.file("c.mp3") + "' 2>&1; echo exit=$?");
    // A run with a failed file fails, also for scripts that only look at the exit status; the file
    // is named with its reason, in words.
    EXPECT_NE(printed.find("tvx-mp3enc: cannot encode broken.wav: it holds no audio that can be read\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("1 of 2 files encoded\nexit=1"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("="), printed.find("exit=") + 4) << printed;  // no key=value of the encoder
    EXPECT_EQ(heard(dir.file("c.mp3")), "44100|128000|2");
}

TEST(Mp3EncodeRunTest, WhatARunReports) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir("tvx-mp3run");
    const std::string a = tone(dir, "a.wav", "-r 44100 -c 2 -b 16", 1);
    const std::string hi = tone(dir, "hi.wav", "-r 96000 -c 2 -b 16", 1);
    const std::string c = tone(dir, "c.wav", "-r 48000 -c 2 -b 16", 1);

    {
        SCOPED_TRACE("a rate the encoder refuses is resampled; a file with no audio fails alone, named");
        std::vector<std::uint8_t> jpeg(20000, 0x5a);
        jpeg[0] = 0xff, jpeg[1] = 0xd8, jpeg[2] = 0xff;
        writeFile(dir.file("cover.jpg"), jpeg);
        Mp3EncodeRun r(conversion({{a, dir.file("1.mp3"), "1.mp3"},
                                   {hi, dir.file("2.mp3"), "2.mp3"},
                                   {dir.file("cover.jpg"), dir.file("cover.mp3"), "cover.jpg"},
                                   {c, dir.file("3.mp3"), "3.mp3"}}));
        const Mp3EncodeResult res = r.run();
        EXPECT_EQ(res.numEncoded, 3);
        EXPECT_TRUE(res.failed);
        EXPECT_FALSE(res.cancelled);
        EXPECT_EQ(res.failedName, "cover.jpg");
        EXPECT_EQ(res.failure, Mp3EncodeFailure::NotAudio);
        EXPECT_EQ(captureText("mediainfo --Inform='Audio;%SamplingRate%' '" + dir.file("2.mp3") + "'"),
                  "44100");
        // Read back by mpg123, the resampled tone still lasts its second at its 1 kHz.
        const std::string back = dir.file("2-back.wav");
        run("mpg123 -q -w '" + back + "' '" + dir.file("2.mp3") + "'");
        EXPECT_NEAR(std::stod(captureText("soxi -D '" + back + "'")), 1.0, 0.06);
        EXPECT_NEAR(std::stod(captureText("sox '" + back +
                                          "' -n remix 1 stat 2>&1 | awk '/Rough +frequency/ {print $3}'")),
                    1000.0, 50.0);
        EXPECT_EQ(captureText("mediainfo --Inform='Audio;%SamplingRate%' '" + dir.file("3.mp3") + "'"),
                  "48000");
        EXPECT_NEAR(r.overallBytesRead(), r.overallTotalBytes(), double(jpeg.size()) + 1.0);
    }
    {
        SCOPED_TRACE("a failed write");
        Mp3EncodeRun::Options o = conversion({{a, dir.file("w.mp3"), "w.mp3"}});
        o.write = [](int, const std::uint8_t*, std::size_t n) { return long(n / 2); };
        const Mp3EncodeResult res = Mp3EncodeRun(std::move(o)).run();
        EXPECT_TRUE(res.failed);
        EXPECT_EQ(res.numEncoded, 0);
    }
    {
        SCOPED_TRACE("cancel during the first of three");
        Mp3EncodeRun* running = nullptr;
        Mp3EncodeRun::Options o = conversion(
            {{a, dir.file("x1.mp3"), "x1"}, {a, dir.file("x2.mp3"), "x2"}, {a, dir.file("x3.mp3"), "x3"}});
        o.write = [&running](int fd, const std::uint8_t* d, std::size_t n) {
            running->cancel();
            return long(::write(fd, d, n));
        };
        Mp3EncodeRun r(std::move(o));
        running = &r;
        const Mp3EncodeResult res = r.run();
        EXPECT_EQ(res.numEncoded, 1);
        EXPECT_TRUE(res.cancelled);
        EXPECT_FALSE(res.failed);
        EXPECT_TRUE(std::filesystem::exists(dir.file("x1.mp3")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("x2.mp3")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("x3.mp3")));
    }
    {
        SCOPED_TRACE("MP3 sources are copied byte for byte; an empty list reports nothing");
        run("lame --quiet -b 128 '" + a + "' '" + dir.file("src.mp3") + "'");
        const Mp3EncodeResult res =
            Mp3EncodeRun(conversion({{dir.file("src.mp3"), dir.file("copy.mp3"), "c"}})).run();
        EXPECT_EQ(res.numEncoded, 0);
        EXPECT_FALSE(res.failed);
        EXPECT_EQ(readFile(dir.file("copy.mp3")), readFile(dir.file("src.mp3")));
        const Mp3EncodeResult none = Mp3EncodeRun(conversion({})).run();
        EXPECT_EQ(none.numEncoded, 0);
        EXPECT_FALSE(none.failed || none.cancelled);
    }
    {
        SCOPED_TRACE("outputs that are not ours stay as they are");
        const std::string before = sha(a);
        // A conversion onto its own source.
        Mp3EncodeResult res = Mp3EncodeRun(conversion({{a, a, "a"}})).run();
        EXPECT_TRUE(res.failed);
        EXPECT_EQ(sha(a), before);
        // A layout output outside our temporary folder, and one reached through a link.
        const std::string ours = dir.mkdir("ours");
        struct stat st {};
        ASSERT_EQ(::stat(ours.c_str(), &st), 0);
        ASSERT_EQ(::symlink(a.c_str(), (ours + "/link.mp3").c_str()), 0);
        for (const std::string& out : {a, ours + "/link.mp3"}) {
            Mp3EncodeRun::Options o;
            o.mode = Mp3EncodeMode::Layout;
            o.items = {{c, out, "x"}};
            o.outputFolders = {{st.st_dev, st.st_ino}};
            res = Mp3EncodeRun(std::move(o)).run();
            EXPECT_TRUE(res.failed) << out;
            EXPECT_EQ(sha(a), before) << out;
        }
        // The temporary file itself is written.
        writeFile(ours + "/t.mp3", {});
        Mp3EncodeRun::Options o;
        o.mode = Mp3EncodeMode::Layout;
        o.items = {{c, ours + "/t.mp3", "x"}};
        o.outputFolders = {{st.st_dev, st.st_ino}};
        res = Mp3EncodeRun(std::move(o)).run();
        EXPECT_FALSE(res.failed);
        EXPECT_EQ(res.numEncoded, 1);
        EXPECT_GT(readFile(ours + "/t.mp3").size(), 1000u);
    }
}

TEST(Mp3EncodeRunTest, CancelRacesTheWorkerCleanly) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir("tvx-mp3run");
    const std::string a = tone(dir, "a.wav", "-r 44100 -c 2 -b 16", 3);
    for (int round = 0; round < 3; ++round) {
        Mp3EncodeRun r(conversion({{a, dir.file("1.mp3"), "1"}, {a, dir.file("2.mp3"), "2"}}));
        Mp3EncodeResult res;
        std::thread worker([&] { res = r.run(); });
        double seen = 0;
        for (int i = 0; i < 1000 && seen == 0; ++i) {
            seen = r.overallBytesRead() + r.currentTotalBytes();
            (void)r.fileName();
            std::this_thread::yield();
        }
        r.cancel();
        worker.join();
        EXPECT_TRUE(res.cancelled);
        EXPECT_LE(r.overallBytesRead(), r.overallTotalBytes());
    }
}

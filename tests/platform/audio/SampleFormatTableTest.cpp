// Every sample format sox makes plays back on a CD as it sounds in sox: the CD audio the reader
// delivers (44.1 kHz, stereo, 16-bit) against `sox FILE -r 44100 -c 2 -b 16` of the same file, over
// WAVE, AIFF and AIFC, integer, floating-point and companded samples, mono and stereo, four rates,
// a full-scale and a quiet signal.
//
// At 44.1 kHz the two must agree within one step: decoding is exact, and the only freedom is the
// rounding to 16 bits (sox's dither is turned off with -D, which the comparison would otherwise
// have to allow for). At other rates the two use different resamplers (ours libsoxr at high
// quality, sox its own rate effect), so an exact match is not fair; there the reference is our own
// resampler run over sox's decoding of the file (sox FILE -e float -b 32 at the file's rate), and
// the reader must agree with it within one step too. The resampler's own quality is tested in
// CdAudioStreamTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/CdAudioStream.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace tvx::audio {
namespace {

using namespace tvx::audiotest;

struct SampleFormat {
    const char* name;
    const char* ext;      // sox's file type
    const char* soxArgs;  // sample format options of sox
};

void PrintTo(const SampleFormat& f, std::ostream* os) {
    *os << f.name;
}

const SampleFormat kFormats[] = {
    {"wav_u8", "wav", "-e unsigned -b 8"},    {"wav_s16", "wav", "-e signed -b 16"},
    {"wav_s24", "wav", "-e signed -b 24"},    {"wav_s32", "wav", "-e signed -b 32"},
    {"wav_f32", "wav", "-e float -b 32"},     {"wav_f64", "wav", "-e float -b 64"},
    {"wav_ulaw", "wav", "-e u-law"},          {"wav_alaw", "wav", "-e a-law"},
    {"wav_ima_adpcm", "wav", "-e ima-adpcm"}, {"wav_ms_adpcm", "wav", "-e ms-adpcm"},
    {"aiff_s8", "aiff", "-e signed -b 8"},    {"aiff_s16", "aiff", "-e signed -b 16"},
    {"aiff_s24", "aiff", "-e signed -b 24"},  {"aiff_s32", "aiff", "-e signed -b 32"},
    {"aifc_s16", "aifc", "-e signed -b 16"},  {"aifc_f32", "aifc", "-e float -b 32"},
    {"aifc_f64", "aifc", "-e float -b 64"},
};

const unsigned kRates[] = {22050, 44100, 48000, 96000};

// Full scale peaks at 0 dBFS (a sample or two clip in the integer formats, the same in both
// readings); quiet is 40 dB down (still above an 8-bit format's last step), where a scale error of any kind
// shows as a level change and companded formats take their finest steps.
struct Level {
    const char* name;
    const char* gain;
};
const Level kLevels[] = {{"full", "0"}, {"quiet", "-40"}};

std::vector<std::int16_t> le16(const std::vector<std::uint8_t>& b) {
    std::vector<std::int16_t> v(b.size() / 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::int16_t(b[2 * i] | (b[2 * i + 1] << 8));
    return v;
}

// The whole CD stream of a file, little-endian.
std::vector<std::int16_t> readerSamples(const std::string& path) {
    std::unique_ptr<AudioDecoder> d;
    EXPECT_EQ(AudioDecoder::open(path, &d), kPlatformOK) << path;
    if (!d) return {};
    std::unique_ptr<CdAudioStream> cd;
    EXPECT_EQ(CdAudioStream::create(std::move(d), &cd), kPlatformOK);
    if (!cd) return {};
    std::vector<std::uint8_t> bytes(cd->frames() * kCdBytesPerFrame);
    std::size_t done = 0;
    // In pieces of odd sizes, as a burn asks for them.
    while (done < cd->frames()) {
        std::size_t got = 0;
        const std::size_t ask = std::min<std::size_t>(1777, std::size_t(cd->frames() - done));
        EXPECT_EQ(cd->read(bytes.data() + done * kCdBytesPerFrame, ask, true, &got), kPlatformOK);
        if (got == 0) break;
        done += got;
    }
    EXPECT_EQ(done, cd->frames());
    return le16(bytes);
}

// Largest difference in steps over the common length, and the peak of the reference.
struct Comparison {
    int maxStep = 0;
    std::size_t at = 0;
    int refPeak = 0;
    int gotPeak = 0;
};
Comparison compare(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& ref) {
    Comparison c;
    const std::size_t n = std::min(got.size(), ref.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = std::abs(int(got[i]) - int(ref[i]));
        if (d > c.maxStep) {
            c.maxStep = d;
            c.at = i;
        }
        c.refPeak = std::max(c.refPeak, std::abs(int(ref[i])));
        c.gotPeak = std::max(c.gotPeak, std::abs(int(got[i])));
    }
    return c;
}

class SampleFormatTable : public ::testing::TestWithParam<SampleFormat> {
  protected:
    void SetUp() override {
        if (!haveTool("sox")) GTEST_SKIP() << "sox is not installed";
    }
    TempDir dir;
};

TEST_P(SampleFormatTable, CdAudioMatchesSox) {
    const SampleFormat& f = GetParam();
    for (unsigned rate : kRates) {
        for (int channels : {1, 2}) {
            for (const Level& level : kLevels) {
                const std::string tag = std::string(f.name) + "_" + std::to_string(rate) + "_" +
                                        std::to_string(channels) + "_" + level.name;
                SCOPED_TRACE(tag);
                const std::string src = dir.file(tag + "." + f.ext);
                // Two tones on stereo (each side its own), one on mono; 0.3 s.
                run("sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " +
                    f.soxArgs + " -t " + f.ext + " '" + src + "' synth 0.3 sine 440" +
                    (channels == 2 ? " sine 1000" : "") + " gain " + level.gain);
                std::string ref = dir.file(tag + ".raw");
                if (rate == kCdSampleRate) {
                    run("sox -D '" + src + "' -r 44100 -c 2 -b 16 -e signed -L -t raw '" + ref + "'");
                } else {
                    const std::string decoded = dir.file(tag + "_decoded.wav");
                    run("sox -D '" + src + "' -e float -b 32 '" + decoded + "'");
                    const std::vector<std::int16_t> viaOurResampler = readerSamples(decoded);
                    writeFile(ref, std::vector<std::uint8_t>(
                                       reinterpret_cast<const std::uint8_t*>(viaOurResampler.data()),
                                       reinterpret_cast<const std::uint8_t*>(viaOurResampler.data() +
                                                                             viaOurResampler.size())));
                }
                const std::vector<std::int16_t> want = le16(readFile(ref));
                const std::vector<std::int16_t> got = readerSamples(src);
                ASSERT_FALSE(want.empty());
                // Same length to the frame at 44.1 kHz; a resampled length is rounded up by one
                // rule in both readings.
                EXPECT_EQ(got.size(), want.size());
                const Comparison c = compare(got, want);
                EXPECT_LE(c.maxStep, 1) << "at sample " << c.at << " of " << want.size() << " (got "
                                        << got[c.at] << ", sox " << want[c.at] << ")";
                // Not silence: the reference's level is there.
                EXPECT_GT(c.refPeak, level.gain[0] == '0' ? 30000 : 100) << "the reference itself";
                EXPECT_GE(c.gotPeak, c.refPeak - 1);
                std::remove(src.c_str());
            }
        }
    }
}

// tvx-convert (the window's Convert) keeps a file's rate and channels and writes 16-bit samples:
// every format above, to WAVE and to AIFF, within one step of sox's own 16-bit reading of it.
// (An 8-bit WAVE once overflowed the converter's buffer: its samples were widened in place.)
TEST_P(SampleFormatTable, ConvertMatchesSox) {
    const SampleFormat& f = GetParam();
    const std::string tool = TVX_BINARY_DIR "/tools/convert/tvx-convert";
    for (unsigned rate : {22050u, 44100u}) {
        for (int channels : {1, 2}) {
            const std::string tag =
                std::string(f.name) + "_" + std::to_string(rate) + "_" + std::to_string(channels);
            SCOPED_TRACE(tag);
            const std::string src = dir.file(tag + "." + f.ext);
            run("sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " + f.soxArgs +
                " -t " + f.ext + " '" + src + "' synth 0.3 sine 440" + (channels == 2 ? " sine 1000" : "") +
                " gain -1");
            const std::string ref = dir.file(tag + ".raw");
            run("sox -D '" + src + "' -b 16 -e signed -L -t raw '" + ref + "'");
            const std::vector<std::int16_t> want = le16(readFile(ref));
            ASSERT_FALSE(want.empty());
            for (const char* ext : {"wav", "aif"}) {
                SCOPED_TRACE(ext);
                const std::string out = dir.file(tag + "_out." + ext);
                const int status =
                    std::system(("'" + tool + "' '" + src + "' '" + out + "' >/dev/null").c_str());
                ASSERT_EQ(status, 0) << "tvx-convert failed";
                // sox reads the header back: the rate, channels and width of the file as written.
                EXPECT_EQ(captureText("soxi -r '" + out + "'"), std::to_string(rate));
                EXPECT_EQ(captureText("soxi -c '" + out + "'"), std::to_string(channels));
                EXPECT_EQ(captureText("soxi -b '" + out + "'"), "16");
                const std::string got = dir.file(tag + "_out.raw");
                run("sox '" + out + "' -t raw -e signed -L '" + got + "'");
                const std::vector<std::int16_t> converted = le16(readFile(got));
                EXPECT_EQ(converted.size(), want.size());
                const Comparison c = compare(converted, want);
                EXPECT_LE(c.maxStep, 1)
                    << "at sample " << c.at << " (got " << converted[c.at] << ", sox " << want[c.at] << ")";
                EXPECT_GT(c.refPeak, 20000) << "the reference itself";
                EXPECT_GE(c.gotPeak, c.refPeak - 1);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleFormatTable, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<SampleFormat>& i) {
                             return std::string(i.param.name);
                         });

// A float file past 0 dBFS clips to the largest sample of each sign, as sox does; a sample of 1.5
// read through an integer conversion that wraps would come out negative.
TEST(SampleFormatClipping, FloatAboveFullScaleClipsNeverWraps) {
    if (!haveTool("sox")) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    for (const char* args : {"-t wav -e float -b 32", "-t wav -e float -b 64", "-t aifc -e float -b 32"}) {
        SCOPED_TRACE(args);
        for (unsigned rate : {44100u, 48000u}) {
            SCOPED_TRACE(rate);
            const std::string src = dir.file("loud" + std::to_string(rate));
            // A sine at +6 dBFS: half of every cycle lies past full scale.
            run(std::string("sox -D -n -r ") + std::to_string(rate) + " -c 2 " + args + " '" + src +
                "' synth 0.2 sine 440 gain 6");
            const std::vector<std::int16_t> got = readerSamples(src);
            ASSERT_FALSE(got.empty());
            std::size_t top = 0, bottom = 0;
            // Around each peak the wave must stay at its own sign's limit: a wrap shows as a
            // jump across zero between neighbours.
            for (std::size_t i = 2; i < got.size(); i += 2) {
                if (got[i] == 32767) ++top;
                if (got[i] == -32768) ++bottom;
                EXPECT_LT(std::abs(int(got[i]) - int(got[i - 2])), 20000) << "a jump at frame " << i / 2;
            }
            // A third of the time or so is at each limit.
            EXPECT_GT(top, got.size() / 2 / 6);
            EXPECT_GT(bottom, got.size() / 2 / 6);
            if (rate == kCdSampleRate) {
                const std::string ref = dir.file("loud.raw");
                run("sox -D '" + src + "' -r 44100 -c 2 -b 16 -e signed -L -t raw '" + ref + "'");
                EXPECT_LE(compare(got, le16(readFile(ref))).maxStep, 1);
            }
        }
    }
}

// The tools that share the reader, with the file most audio editors export (32-bit float at
// 44.1 kHz) and its 64-bit and AIFC kin: tvx-convert writes 16-bit samples within one step of
// sox's, and tvx-mp3enc an MP3 that decodes to the same tone at the same level.
TEST(SampleFormatTools, FloatSourcesConvertAndEncodeAsTheySound) {
    for (const char* t : {"sox", "mpg123"})
        if (!haveTool(t)) GTEST_SKIP() << t << " is not installed";
    TempDir dir;
    const std::string convertTool = TVX_BINARY_DIR "/tools/convert/tvx-convert";
    const std::string mp3Tool = TVX_BINARY_DIR "/tools/mp3enc/tvx-mp3enc";
    const char* const sources[] = {"-t wav -e float -b 32", "-t wav -e float -b 64",
                                   "-t aifc -e float -b 32"};
    int n = 0;
    for (const char* args : sources) {
        SCOPED_TRACE(args);
        const std::string src = dir.file("float" + std::to_string(++n));
        run(std::string("sox -D -n -r 44100 -c 2 ") + args + " '" + src + "' synth 1 sine 1000 gain -6");
        const std::string ref = dir.file("ref.raw");
        run("sox -D '" + src + "' -b 16 -e signed -L -t raw '" + ref + "'");
        const std::vector<std::int16_t> want = le16(readFile(ref));

        const std::string wav = dir.file("converted.wav");
        std::remove(wav.c_str());
        run("'" + convertTool + "' '" + src + "' '" + wav + "' >/dev/null");
        const std::string got = dir.file("converted.raw");
        run("sox '" + wav + "' -t raw '" + got + "'");
        const std::vector<std::int16_t> converted = le16(readFile(got));
        EXPECT_EQ(converted.size(), want.size());
        const Comparison c = compare(converted, want);
        EXPECT_LE(c.maxStep, 1) << "tvx-convert at sample " << c.at;
        EXPECT_GT(c.gotPeak, 16000) << "tvx-convert wrote silence";

        const std::string mp3 = dir.file("encoded.mp3");
        std::remove(mp3.c_str());
        run("'" + mp3Tool + "' '" + src + "' '" + mp3 + "' >/dev/null");
        const std::string decoded = dir.file("decoded.raw");
        run("mpg123 -q -s '" + mp3 + "' >'" + decoded + "'");
        const std::vector<std::int16_t> pcm = le16(readFile(decoded));
        double sum = 0, refSum = 0;
        for (std::int16_t v : pcm) sum += double(v) * v;
        for (std::int16_t v : want) refSum += double(v) * v;
        ASSERT_FALSE(pcm.empty());
        const double levelDb = 10 * std::log10((sum / double(pcm.size())) / (refSum / double(want.size())));
        EXPECT_NEAR(levelDb, 0, 0.5) << "tvx-mp3enc: the MP3's level against the source's";
    }
}

}  // namespace
}  // namespace tvx::audio

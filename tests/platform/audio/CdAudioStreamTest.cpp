// CD mode of the audio reader: what resampling keeps and removes, and the exact lengths a burn
// counts sectors from.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/CdAudioStream.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace tvx::audio {
namespace {

using namespace tvx::audiotest;

// Amplitude of the `hz` component of one channel of interleaved stereo, over `count` frames from
// `first` (a whole number of cycles, so no window is needed).
double amplitudeAt(const std::vector<double>& stereo, double rate, double hz, std::size_t first,
                   std::size_t count) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double phase = 2 * std::numbers::pi * hz * double(i) / rate;
        sum += stereo[2 * (first + i)] * std::complex<double>(std::cos(phase), -std::sin(phase));
    }
    return 2 * std::abs(sum) / double(count);
}

double rms(const std::vector<double>& stereo, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += stereo[2 * (first + i)] * stereo[2 * (first + i)];
    return std::sqrt(sum / double(count));
}

double dB(double ratio) {
    return 20 * std::log10(ratio);
}

class CdAudioStreamTest : public ::testing::Test {
  protected:
    void SetUp() override { TVX_REQUIRE_AUDIO_TOOLS(); }

    // A 24-bit stereo sine of `hz` at `rate`, 2 s long, 3 dB below full scale.
    std::string tone(std::uint32_t rate, double hz) {
        const std::string p =
            dir.file("tone" + std::to_string(rate) + "_" + std::to_string(int(hz)) + ".wav");
        run("sox -n -r " + std::to_string(rate) + " -c 2 -b 24 '" + p + "' synth 2 sine " +
            std::to_string(int(hz)) + " gain -3");
        return p;
    }

    static std::vector<double> sourceSamples(const std::string& p) {
        std::unique_ptr<AudioDecoder> d;
        EXPECT_EQ(AudioDecoder::open(p, &d), kPlatformOK);
        std::vector<float> f(d->format().frames * d->format().channels);
        std::size_t got = 0;
        EXPECT_EQ(d->readFloat(f.data(), d->format().frames, &got), kPlatformOK);
        return std::vector<double>(f.begin(), f.end());
    }

    static std::vector<double> cdSamples(const std::string& p) {
        std::unique_ptr<AudioDecoder> d;
        EXPECT_EQ(AudioDecoder::open(p, &d), kPlatformOK);
        std::unique_ptr<CdAudioStream> cd;
        EXPECT_EQ(CdAudioStream::create(std::move(d), &cd), kPlatformOK);
        std::vector<std::uint8_t> bytes(cd->frames() * kCdBytesPerFrame);
        std::size_t got = 0;
        EXPECT_EQ(cd->read(bytes.data(), cd->frames(), false, &got), kPlatformOK);
        EXPECT_EQ(got, cd->frames());
        std::vector<double> v = be16(bytes);
        for (double& x : v) x /= 32768.0;
        return v;
    }

    TempDir dir;
};

TEST_F(CdAudioStreamTest, PassBandKeepsTheLevel) {
    // From 48 kHz: a tone well inside the band and one near its top keep their level within 0.1 dB.
    for (double hz : {1000.0, 18000.0}) {
        SCOPED_TRACE(hz);
        const std::string p = tone(48000, hz);
        // One second from a quarter second in: whole cycles of both tones at both rates.
        const double in = amplitudeAt(sourceSamples(p), 48000, hz, 12000, 48000);
        const double out = amplitudeAt(cdSamples(p), 44100, hz, 11025, 44100);
        ASSERT_GT(in, 0.5);
        EXPECT_LT(std::abs(dB(out / in)), 0.1) << "in " << in << " out " << out;
    }
}

TEST_F(CdAudioStreamTest, StopBandRemovesWhatCdAudioCannotHold) {
    // 23 kHz lies above the 22.05 kHz limit of CD audio: whatever is left of it (its alias at
    // 21.1 kHz or anything else) is at least 90 dB down.
    const std::string p = tone(48000, 23000);
    const auto src = sourceSamples(p);
    const auto cd = cdSamples(p);
    const double in = rms(src, 12000, 48000);
    const double out = rms(cd, 11025, 44100);
    ASSERT_GT(in, 0.3);
    EXPECT_LT(dB(std::max(out, 1e-12) / in), -90.0) << "left " << out << " of " << in;
}

TEST_F(CdAudioStreamTest, EveryReadIsFullUntilTheExactLength) {
    // Frame counts that do not divide evenly, read in chunks that cross every internal boundary.
    struct Case {
        std::uint32_t rate;
        const char* length;  // sox length in samples
        std::size_t chunk;
    };
    for (const Case& c : {Case{48000, "48007s", 588}, Case{32000, "31999s", 1}, Case{96000, "100003s", 4097},
                          Case{8000, "8001s", 7}, Case{88200, "88201s", 588 * 3}}) {
        SCOPED_TRACE(c.rate);
        const std::string p = dir.file("len" + std::to_string(c.rate) + ".wav");
        run("sox -n -r " + std::to_string(c.rate) + " -c 1 -b 16 '" + p + "' synth " + c.length +
            " sine 440 gain -6");
        std::unique_ptr<AudioDecoder> d;
        ASSERT_EQ(AudioDecoder::open(p, &d), kPlatformOK);
        const std::uint64_t frames = d->format().frames;
        std::unique_ptr<CdAudioStream> cd;
        ASSERT_EQ(CdAudioStream::create(std::move(d), &cd), kPlatformOK);
        const std::uint64_t want = (frames * 44100 + c.rate - 1) / c.rate;
        ASSERT_EQ(cd->frames(), want);
        std::vector<std::uint8_t> buf(c.chunk * kCdBytesPerFrame);
        std::uint64_t total = 0;
        for (;;) {
            std::size_t got = 0;
            ASSERT_EQ(cd->read(buf.data(), c.chunk, true, &got), kPlatformOK);
            if (got == 0) break;
            total += got;
            if (got < c.chunk) {
                ASSERT_EQ(total, want) << "a short read before the end";
            }
        }
        EXPECT_EQ(total, want);
        EXPECT_EQ(cd->framesLeft(), 0u);
    }
}

}  // namespace
}  // namespace tvx::audio

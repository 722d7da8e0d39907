#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>

#include "platform/audio/AudioContainer.h"
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/CdAudioStream.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace tvx::audio {
namespace {

using namespace tvx::audiotest;

struct Fixture {
    std::string name;
    AudioContainer container;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
};

FixtureSet& files() {
    static FixtureSet f = [] {
        FixtureSet s;
        s.add("s44.wav", [](FixtureSet&, const std::string& o) { makeTone(o, "-r 44100 -c 2 -b 16", 1.3); });
        s.add("s48_24.wav",
              [](FixtureSet&, const std::string& o) { makeTone(o, "-r 48000 -c 2 -b 24", 1.1); });
        s.add("m22_8.wav", [](FixtureSet&, const std::string& o) { makeTone(o, "-r 22050 -c 1 -b 8", 0.9); });
        s.add("s44.aiff", [](FixtureSet&, const std::string& o) { makeTone(o, "-r 44100 -c 2 -b 16", 1.2); });
        s.add("sowt.aifc", [](FixtureSet& s, const std::string& o) {
            writeAifcSowt(o, capture("sox '" + s.path("s44.aiff") + "' -t raw -L -e signed -b 16 -"), 2);
        });
        s.add("cbr.mp3", [](FixtureSet& s, const std::string& o) {
            run("lame --quiet -b 128 '" + s.path("s44.wav") + "' '" + o + "'");
        });
        s.add("vbr.mp3", [](FixtureSet& s, const std::string& o) {
            run("lame --quiet -V 4 '" + s.path("s44.wav") + "' '" + o + "'");
        });
        s.add("id3.mp3", [](FixtureSet& s, const std::string& o) {
            run("lame --quiet -b 160 --tt Title --ta Artist --add-id3v2 '" + s.path("s44.wav") + "' '" + o +
                "'");
        });
        s.add("m22.mp3", [](FixtureSet& s, const std::string& o) {
            run("lame --quiet -V 6 --tt Title --add-id3v2 '" + s.path("m22_8.wav") + "' '" + o + "'");
        });
        return s;
    }();
    return f;
}

const std::vector<Fixture> kFixtures = {
    {"s44.wav", AudioContainer::Wave, 44100, 2, 16},   {"s48_24.wav", AudioContainer::Wave, 48000, 2, 24},
    {"m22_8.wav", AudioContainer::Wave, 22050, 1, 8},  {"s44.aiff", AudioContainer::Aiff, 44100, 2, 16},
    {"sowt.aifc", AudioContainer::Aifc, 44100, 2, 16}, {"cbr.mp3", AudioContainer::Mpeg, 44100, 2, 16},
    {"vbr.mp3", AudioContainer::Mpeg, 44100, 2, 16},   {"id3.mp3", AudioContainer::Mpeg, 44100, 2, 16},
    {"m22.mp3", AudioContainer::Mpeg, 22050, 1, 16},
};

class AudioDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override { TVX_REQUIRE_AUDIO_TOOLS(); }
    static std::string path(const std::string& n) { return files().path(n); }

    static std::vector<std::uint8_t> decodeAll(AudioDecoder& d, bool littleEndian, std::size_t chunk = 1000) {
        std::vector<std::uint8_t> all;
        std::vector<std::uint8_t> buf(chunk * d.format().bytesPerFrame());
        for (;;) {
            std::size_t got = 0;
            EXPECT_EQ(d.readPcm(buf.data(), chunk, littleEndian, &got), kPlatformOK);
            if (got == 0) break;
            all.insert(all.end(), buf.begin(),
                       buf.begin() + std::ptrdiff_t(got * d.format().bytesPerFrame()));
        }
        return all;
    }
};

TEST_F(AudioDecoderTest, FormatAndExactLengthOfEveryKind) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<AudioDecoder> d;
        ASSERT_EQ(AudioDecoder::open(path(f.name), &d), kPlatformOK);
        EXPECT_EQ(d->format().container, f.container);
        EXPECT_EQ(d->format().sampleRate, f.rate);
        EXPECT_EQ(d->format().channels, f.channels);
        EXPECT_EQ(d->format().bitsPerSample, f.bits);
        std::uint64_t expected;
        if (f.container == AudioContainer::Mpeg) {
            // mpg123 decodes gaplessly: its output length is the track's length.
            expected = capture("mpg123 -q -s '" + path(f.name) + "'").size() / (2u * f.channels);
        } else {
            expected = soxiFrames(path(f.name));
        }
        EXPECT_EQ(d->format().frames, expected);
        // Decoding delivers exactly the announced frames.
        EXPECT_EQ(decodeAll(*d, false).size(), expected * d->format().bytesPerFrame());
    }
}

TEST_F(AudioDecoderTest, PcmSamplesEqualSoxBigEndianOutput) {
    for (const char* name : {"s44.wav", "s48_24.wav", "m22_8.wav", "s44.aiff", "sowt.aifc"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<AudioDecoder> d;
        ASSERT_EQ(AudioDecoder::open(path(name), &d), kPlatformOK);
        // Signed samples: sox would keep an 8-bit WAVE unsigned.
        const auto ref = capture(std::string("sox '") + path(name) + "' -t raw -B -e signed -");
        ASSERT_FALSE(ref.empty());
        const auto got = decodeAll(*d, false, 777);  // odd chunks cross every internal boundary
        EXPECT_TRUE(got == ref) << "sizes " << got.size() << " vs " << ref.size();
    }
}

TEST_F(AudioDecoderTest, LittleEndianDeliveryReversesEverySample) {
    std::unique_ptr<AudioDecoder> d;
    ASSERT_EQ(AudioDecoder::open(path("s48_24.wav"), &d), kPlatformOK);
    const auto ref = capture("sox '" + path("s48_24.wav") + "' -t raw -L -e signed -");
    EXPECT_TRUE(decodeAll(*d, true) == ref);
}

TEST_F(AudioDecoderTest, Mp3SamplesEqualMpg123Output) {
    for (const char* name : {"cbr.mp3", "vbr.mp3", "id3.mp3", "m22.mp3"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<AudioDecoder> d;
        ASSERT_EQ(AudioDecoder::open(path(name), &d), kPlatformOK);
        const auto ref = capture(std::string("mpg123 -q -e s16 -s '") + path(name) + "'");  // host order
        const auto got = decodeAll(*d, true);
        ASSERT_EQ(got.size(), ref.size());
        // The same library, though the command line may pick another synthesis routine: a
        // rounding step apart at most.
        int worst = 0;
        for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
            const int a = std::int16_t(got[i] | (got[i + 1] << 8)),
                      b = std::int16_t(ref[i] | (ref[i + 1] << 8));
            worst = std::max(worst, std::abs(a - b));
        }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(AudioDecoderTest, CdStreamLengthIsRoundedUpAt44100) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<AudioDecoder> d;
        ASSERT_EQ(AudioDecoder::open(path(f.name), &d), kPlatformOK);
        const std::uint64_t frames = d->format().frames;
        std::unique_ptr<CdAudioStream> cd;
        ASSERT_EQ(CdAudioStream::create(std::move(d), &cd), kPlatformOK);
        const std::uint64_t want = (frames * 44100 + f.rate - 1) / f.rate;
        EXPECT_EQ(cd->frames(), want);
        // Every read is filled to the brim until the end.
        std::vector<std::uint8_t> buf(588 * 4);
        std::uint64_t total = 0;
        for (;;) {
            std::size_t got = 0;
            ASSERT_EQ(cd->read(buf.data(), 588, false, &got), kPlatformOK);
            if (got == 0) break;
            total += got;
            if (got < 588) {
                EXPECT_EQ(total, want);
            }
        }
        EXPECT_EQ(total, want);
    }
}

TEST_F(AudioDecoderTest, CdStreamMatchesSoxConversion) {
    for (const char* name : {"s44.wav", "s48_24.wav", "m22_8.wav", "s44.aiff", "sowt.aifc"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<AudioDecoder> d;
        ASSERT_EQ(AudioDecoder::open(path(name), &d), kPlatformOK);
        std::unique_ptr<CdAudioStream> cd;
        ASSERT_EQ(CdAudioStream::create(std::move(d), &cd), kPlatformOK);
        std::vector<std::uint8_t> got(cd->frames() * 4);
        std::size_t n = 0;
        ASSERT_EQ(cd->read(got.data(), cd->frames(), false, &n), kPlatformOK);
        ASSERT_EQ(n, cd->frames());
        const auto ref =
            capture(std::string("sox '") + path(name) + "' -t raw -B -e signed -r 44100 -c 2 -b 16 -");
        // Lengths may differ by the resampler's rounding; the shapes must agree.
        ASSERT_NEAR(double(ref.size()), double(got.size()), 8.0);
        const auto a = be16(got), b = be16(ref);
        EXPECT_GT(correlation(a, b), 0.999);
        EXPECT_LT(relativeRmsError(a, b), 0.03);
    }
}

TEST_F(AudioDecoderTest, CdStreamOf44kStereoIsTheSamplesThemselves) {
    std::unique_ptr<AudioDecoder> d;
    ASSERT_EQ(AudioDecoder::open(path("s44.wav"), &d), kPlatformOK);
    std::unique_ptr<CdAudioStream> cd;
    ASSERT_EQ(CdAudioStream::create(std::move(d), &cd), kPlatformOK);
    std::vector<std::uint8_t> got(cd->frames() * 4);
    std::size_t n = 0;
    ASSERT_EQ(cd->read(got.data(), cd->frames(), true, &n), kPlatformOK);
    EXPECT_TRUE(got == capture("sox '" + path("s44.wav") + "' -t raw -L -"));
}

TEST_F(AudioDecoderTest, ContentDecidesTheKindNotTheName) {
    TempDir t;
    const std::string wavAsMp3 = t.file("really-a-wave.mp3");
    writeFile(wavAsMp3, readFile(path("m22_8.wav")));
    std::unique_ptr<AudioDecoder> d;
    ASSERT_EQ(AudioDecoder::open(wavAsMp3, &d), kPlatformOK);
    EXPECT_EQ(d->format().container, AudioContainer::Wave);
    const std::string mp3AsWav = t.file("really-an-mp3.wav");
    writeFile(mp3AsWav, readFile(path("cbr.mp3")));
    ASSERT_EQ(AudioDecoder::open(mp3AsWav, &d), kPlatformOK);
    EXPECT_EQ(d->format().container, AudioContainer::Mpeg);
}

// Changes a copy of a fixture and expects open (or decoding) to answer `status`.
struct Damage {
    const char* what;
    const char* source;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    PlatformStatus status;
};

TEST_F(AudioDecoderTest, DamagedFilesAnswerErrors) {
    auto put32le = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    };
    const std::vector<Damage> cases = {
        {"empty file", "s44.wav", [](auto& b) { b.clear(); }, kAudioUnknownFormat},
        {"text", "s44.wav", [](auto& b) { b.assign(5000, 'x'); }, kAudioUnknownFormat},
        {"wave cut in its data", "s44.wav",
         [](auto& b) { b.erase(b.begin() + std::ptrdiff_t(b.size() / 2), b.end()); }, kAudioTruncated},
        {"wave cut in its header", "s44.wav", [](auto& b) { b.erase(b.begin() + 30, b.end()); },
         kAudioTruncated},
        {"aiff cut in its data", "s44.aiff", [](auto& b) { b.erase(b.end() - 1000, b.end()); },
         kAudioTruncated},
        {"aifc cut in its data", "sowt.aifc", [](auto& b) { b.erase(b.end() - 3, b.end()); },
         kAudioTruncated},
        {"wave with zero channels", "s44.wav",
         [&](auto& b) {
             b[22] = 0;
             b[23] = 0;
         },
         kAudioBadData},
        {"wave with 200 channels", "s44.wav", [&](auto& b) { b[22] = 200; }, kAudioBadData},
        // Whole files of no frames hold no sound; they are not damaged.
        {"wave with no samples", "s44.wav",
         [&](auto& b) {
             b.resize(44);
             put32le(b, 4, 36);
             put32le(b, 40, 0);
         },
         kAudioNoSound},
        {"wave at 5 Hz", "s44.wav", [&](auto& b) { put32le(b, 24, 5); }, kAudioUnsupported},
        {"wave with a huge fmt chunk", "s44.wav", [&](auto& b) { put32le(b, 16, 0x7FFFFFF0); },
         kAudioBadData},
        {"wave claiming MP3 contents", "s44.wav", [&](auto& b) { b[20] = 0x55; }, kAudioUnsupported},
        {"mp3 frames overwritten", "cbr.mp3", [](auto& b) { std::fill(b.begin(), b.end(), 0xFF); },
         kAudioUnknownFormat},
        {"id3 tag with nothing after it", "id3.mp3",
         [](auto& b) {
             const std::size_t tag = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
             b.resize(tag);
         },
         kAudioUnknownFormat},
    };
    TempDir t;
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = readFile(path(c.source));
        c.edit(bytes);
        const std::string p = t.file("damaged");
        writeFile(p, bytes);
        std::unique_ptr<AudioDecoder> d;
        EXPECT_EQ(AudioDecoder::open(p, &d), c.status);
        EXPECT_EQ(d, nullptr);
    }
}

TEST_F(AudioDecoderTest, TruncatedMp3) {
    TempDir t;
    // With an Info tag the file announces its length: half of it is a damaged file.
    auto bytes = readFile(path("cbr.mp3"));
    bytes.resize(bytes.size() / 2 + 77);  // mid-frame
    writeFile(t.file("half.mp3"), bytes);
    std::unique_ptr<AudioDecoder> d;
    EXPECT_EQ(AudioDecoder::open(t.file("half.mp3"), &d), kAudioTruncated);
    // Without one, the frames that are there are the track (as any player decodes it).
    run("lame --quiet -t -b 128 '" + path("s44.wav") + "' '" + t.file("untagged.mp3") + "'");
    bytes = readFile(t.file("untagged.mp3"));
    bytes.resize(bytes.size() / 2 + 77);
    writeFile(t.file("half.mp3"), bytes);
    ASSERT_EQ(AudioDecoder::open(t.file("half.mp3"), &d), kPlatformOK);
    const auto ref = capture("mpg123 -q -e s16 -s '" + t.file("half.mp3") + "'");
    EXPECT_EQ(d->format().frames, ref.size() / 4);
    EXPECT_TRUE(decodeAll(*d, true) == ref);
}

TEST_F(AudioDecoderTest, FileShrinkingWhileDecodingIsAnError) {
    TempDir t;
    const std::string p = t.file("shrinks.wav");
    writeFile(p, readFile(path("s44.wav")));
    std::unique_ptr<AudioDecoder> d;
    ASSERT_EQ(AudioDecoder::open(p, &d), kPlatformOK);
    ASSERT_EQ(::truncate(p.c_str(), 20000), 0);
    std::vector<std::uint8_t> buf(d->format().frames * 4);
    std::size_t got = 0;
    EXPECT_EQ(d->readPcm(buf.data(), d->format().frames, false, &got), kAudioTruncated);
    EXPECT_LT(got, d->format().frames);
}

TEST_F(AudioDecoderTest, OnlyRegularFilesOpen) {
    TempDir t;
    std::unique_ptr<AudioDecoder> d;
    EXPECT_EQ(AudioDecoder::open(t.file("missing.wav"), &d), kAudioNotFound);
    EXPECT_EQ(AudioDecoder::open(t.path(), &d), kAudioNotRegularFile);
    ASSERT_EQ(::mkfifo(t.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(AudioDecoder::open(t.file("fifo"), &d), kAudioNotRegularFile);  // and does not block
}

TEST_F(AudioDecoderTest, AiffHeaderParserReportsSampleFormat) {
    struct Case {
        const char* name;
        std::uint32_t format;
    };
    for (const Case& c : {Case{"s44.aiff", fourCC("twos")}, Case{"sowt.aifc", fourCC("sowt")}}) {
        SCOPED_TRACE(c.name);
        const int fd = ::open(path(c.name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        AiffHeaderInfo info;
        EXPECT_EQ(ParseAIFFHeader(fd, &info), kPlatformOK);
        ::close(fd);
        EXPECT_EQ(info.format, c.format);
        EXPECT_DOUBLE_EQ(info.sampleRate, 44100.0);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleSize, 16);
        EXPECT_EQ(info.frames, soxiFrames(path(c.name)));
    }
    const int fd = ::open(path("s44.wav").c_str(), O_RDONLY);
    AiffHeaderInfo info;
    EXPECT_EQ(ParseAIFFHeader(fd, &info), kAudioUnknownFormat);
    ::close(fd);
}

TEST_F(AudioDecoderTest, AiffChunksInAnyOrder) {
    // Sound data ahead of the COMM chunk is legal AIFF.
    const auto orig = readFile(path("s44.aiff"));
    std::vector<std::uint8_t> ssnd, others;
    for (std::size_t pos = 12; pos + 8 <= orig.size();) {
        const std::uint32_t size =
            (orig[pos + 4] << 24) | (orig[pos + 5] << 16) | (orig[pos + 6] << 8) | orig[pos + 7];
        const std::size_t end = std::min(orig.size(), pos + 8 + size + (size & 1));
        auto& to =
            std::equal(orig.begin() + std::ptrdiff_t(pos), orig.begin() + std::ptrdiff_t(pos) + 4, "SSND")
                ? ssnd
                : others;
        to.insert(to.end(), orig.begin() + std::ptrdiff_t(pos), orig.begin() + std::ptrdiff_t(end));
        pos = end;
    }
    ASSERT_FALSE(ssnd.empty());
    std::vector<std::uint8_t> moved(orig.begin(), orig.begin() + 12);
    moved.insert(moved.end(), ssnd.begin(), ssnd.end());
    moved.insert(moved.end(), others.begin(), others.end());
    ASSERT_EQ(moved.size(), orig.size());
    TempDir t;
    writeFile(t.file("moved.aiff"), moved);
    std::unique_ptr<AudioDecoder> d;
    ASSERT_EQ(AudioDecoder::open(t.file("moved.aiff"), &d), kPlatformOK);
    EXPECT_TRUE(decodeAll(*d, false) == capture("sox '" + path("s44.aiff") + "' -t raw -B -"));
}

TEST_F(AudioDecoderTest, AiffSoundDataPaddedPastCommFramesPlaysCommFrames) {
    // Sound data padded to a block boundary holds more bytes than COMM's frames: the file is
    // whole, and its length is what COMM says.
    const auto orig = readFile(path("s44.aiff"));
    auto be32at = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return std::uint32_t((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);
    };
    auto put32at = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    std::size_t ssnd = 0;
    for (std::size_t pos = 12; pos + 8 <= orig.size();
         pos += 8 + be32at(orig, pos + 4) + (be32at(orig, pos + 4) & 1)) {
        if (std::equal(orig.begin() + std::ptrdiff_t(pos), orig.begin() + std::ptrdiff_t(pos) + 4, "SSND"))
            ssnd = pos;
    }
    ASSERT_NE(ssnd, 0u);
    const std::uint32_t size = be32at(orig, ssnd + 4);
    ASSERT_EQ(size % 2, 0u);
    for (std::uint32_t pad : {4u, 200u}) {
        SCOPED_TRACE(pad);
        auto padded = orig;
        padded.insert(padded.begin() + std::ptrdiff_t(ssnd + 8 + size), pad, 0);
        put32at(padded, ssnd + 4, size + pad);
        put32at(padded, 4, std::uint32_t(padded.size() - 8));
        TempDir t;
        writeFile(t.file("padded.aiff"), padded);
        std::unique_ptr<AudioDecoder> d;
        ASSERT_EQ(AudioDecoder::open(t.file("padded.aiff"), &d), kPlatformOK);
        EXPECT_EQ(d->format().frames, soxiFrames(path("s44.aiff")));
        EXPECT_TRUE(decodeAll(*d, false) == capture("sox '" + path("s44.aiff") + "' -t raw -B -"));
    }
}

TEST_F(AudioDecoderTest, AiffHeaderParserAnswersForShortSoundData) {
    TempDir t;
    auto bytes = readFile(path("s44.aiff"));
    bytes.erase(bytes.end() - 1000, bytes.end());
    writeFile(t.file("short.aiff"), bytes);
    const int fd = ::open(t.file("short.aiff").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    AiffHeaderInfo info;
    EXPECT_EQ(ParseAIFFHeader(fd, &info), kPlatformOK);  // big-endian, not the fallback's guess
    ::close(fd);
    EXPECT_EQ(info.format, fourCC("twos"));
    EXPECT_EQ(info.channels, 2);
}

TEST(AudioContainerTest, ExtendedRates) {
    const std::uint8_t r44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    const std::uint8_t r22050[10] = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    const std::uint8_t nan[10] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(extendedToDouble(r44100), 44100.0);
    EXPECT_DOUBLE_EQ(extendedToDouble(r22050), 22050.0);
    EXPECT_EQ(extendedToDouble(nan), 0.0);
    EXPECT_EQ(extendedToDouble(negative), 0.0);
}

}  // namespace
}  // namespace tvx::audio

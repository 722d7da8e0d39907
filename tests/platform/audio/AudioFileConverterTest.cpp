// The audio file converter and its header writers, read back with sox, soxi, mpg123 and mediainfo.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/AudioContainer.h"
#include "platform/audio/AudioFileConverter.h"
#include "platform/audio/WaveAiffHeaders.h"
#include "platform/core/ByteOrder.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace tvx::audio {
namespace {

using namespace tvx::audiotest;

// Uses lstat, so a symbolic link counts as present even when its target is missing, and a check on
// a name says nothing about what it points to.
bool exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Records what the converter reports, and raises the cancel flag when a named file starts.
struct RecordingSink : ConversionSink {
    std::vector<std::string> started;
    std::vector<double> percents;
    std::string cancelAt;
    std::atomic<bool>* flag = nullptr;
    void conversionFileStarted(const std::string& name) override {
        // Runs inside the converter's own callback, so the cancel flag is already up when the
        // converter goes on with the named file. The name is compared whole, so cancelAt must
        // match the form the converter reports, which is the bare file name.
        started.push_back(name);
        if (flag && name == cancelAt) flag->store(true);
    }
    void conversionProgress(double p) override { percents.push_back(p); }
};

// Runs one whole list on a converter that lives only for this call. Both pointers may stay null,
// for a run without reports and without a way to cancel.
ConversionOutcome convert(std::vector<ConversionItem> items, RecordingSink* sink = nullptr,
                          std::atomic<bool>* cancel = nullptr) {
    AudioFileConverter c(std::move(items), sink, cancel);
    return c.convertFile();
}

// Lets sox undo the container, so that a big-endian AIFF and a little-endian WAVE with equal
// samples give equal bytes.
std::vector<std::uint8_t> rawLE16(const std::string& path) {
    return capture("sox '" + path + "' -t raw -e signed -b 16 -L -");
}

// ----- header writers -----

struct HeaderCase {
    const char* name;
    std::uint32_t word;  // 0: the fixed variant
    // Length of the sample data in bytes, not frames: 176400 is one second of 44100 frames at 4
    // bytes each.
    std::uint32_t n;
    std::uint32_t rate;
    std::uint16_t channels;
};

TEST(WaveAiffHeaders, WaveAndAiffFieldsForFixedAndMp3Variants) {
    // The expected rate and channels come from the low two bytes of each word. In 0xFFFB90C4, 0x90
    // has rate index 0 (44100) and 0xC4 has mode 3 (one channel). The last row has no frame sync,
    // yet must still be accepted: 0x33 again gives index 0 and 0x04 gives mode 0, so 44100 and two
    // channels.
    const HeaderCase cases[] = {
        {"fixed, empty", 0, 0, 44100, 2},
        {"fixed, one second", 0, 176400, 44100, 2},
        {"MPEG-1 Layer III 48 kHz joint stereo", 0xFFFB6464, 192000, 48000, 2},
        {"MPEG-1 Layer III 44.1 kHz single channel", 0xFFFB90C4, 88200, 44100, 1},
        {"MPEG-1 32 kHz stereo", 0xFFFB9800, 1000, 32000, 2},
        {"ID3v2.4 tag read as a frame header", 0x49443304, 4000, 44100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t wav[kWaveHeaderSize], aif[kAiffHeaderSize];
        // A non-zero fill makes a field that the writer leaves untouched show up, where a zeroed
        // buffer would let it pass as a correct 0.
        std::memset(wav, 0xAA, sizeof wav);
        std::memset(aif, 0xAA, sizeof aif);
        if (c.word == 0) {
            createWaveHeader(wav, c.n);
            createAiffHeader(aif, c.n);
        } else {
            MP3FrameHeader h;
            ASSERT_TRUE(createMP3Header(&h, &c.word));
            createWaveHeader(wav, h, c.n);
            createAiffHeader(aif, h, c.n);
        }
        EXPECT_EQ(0, std::memcmp(wav, "RIFF", 4));
        // A RIFF size leaves out its own 8 leading bytes, so the 44-byte header adds 36 to the
        // data length.
        EXPECT_EQ(getLE32(wav + 4), c.n + 36);
        EXPECT_EQ(0, std::memcmp(wav + 8, "WAVEfmt ", 8));
        EXPECT_EQ(getLE32(wav + 16), 16u);
        EXPECT_EQ(getLE16(wav + 20), 1u);
        EXPECT_EQ(getLE16(wav + 22), c.channels);
        EXPECT_EQ(getLE32(wav + 24), c.rate);
        EXPECT_EQ(getLE32(wav + 28), c.rate * 2u * c.channels);
        EXPECT_EQ(getLE16(wav + 32), 2u * c.channels);
        EXPECT_EQ(getLE16(wav + 34), 16u);
        EXPECT_EQ(0, std::memcmp(wav + 36, "data", 4));
        EXPECT_EQ(getLE32(wav + 40), c.n);

        EXPECT_EQ(0, std::memcmp(aif, "FORM", 4));
        // The same rule in AIFF: 54 header bytes less the first 8 give 46.
        EXPECT_EQ(getBE32(aif + 4), c.n + 46);
        EXPECT_EQ(0, std::memcmp(aif + 8, "AIFFCOMM", 8));
        // The COMM body is 2 bytes of channels, 4 of frames, 2 of sample width and 10 of rate.
        EXPECT_EQ(getBE32(aif + 16), 18u);
        EXPECT_EQ(getBE16(aif + 20), c.channels);
        // AIFF counts frames where WAVE counts bytes: 88200 bytes of mono give 44100 frames, 1000
        // bytes of stereo give 250.
        EXPECT_EQ(getBE32(aif + 22), c.n / (2u * c.channels));
        EXPECT_EQ(getBE16(aif + 26), 16u);
        // Exact equality is sound here, since whole-number rates have exact values both in the
        // 80-bit format and in a double.
        EXPECT_EQ(extendedToDouble(aif + 28), double(c.rate));
        EXPECT_EQ(0, std::memcmp(aif + 38, "SSND", 4));
        // The SSND size takes in the two 4-byte fields, offset and block size, that stand before
        // the samples and are checked as zero below.
        EXPECT_EQ(getBE32(aif + 42), c.n + 8);
        EXPECT_EQ(getBE32(aif + 46), 0u);
        EXPECT_EQ(getBE32(aif + 50), 0u);
    }
    std::uint8_t aif[kAiffHeaderSize];
    createAiffHeader(aif, 0);
    // Checks the bytes themselves, without going through extendedToDouble. The exponent 0x400E is
    // 16383 + 15, and the mantissa begins with 0xAC44, which is 44100 with its top bit explicit,
    // as 44100 lies between 2^15 and 2^16.
    const std::uint8_t rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(aif + 28, rate44100, 10));
}

TEST(WaveAiffHeaders, FrameHeaderFieldsFromTheWord) {
    // MPEG-1 Layer III, no CRC, 128 kbit/s, 48 kHz, padded, private, joint stereo, mode ext 2,
    // copyright, original, emphasis 50/15.
    const std::uint32_t w = 0xFFFB67ED;
    MP3FrameHeader h;
    ASSERT_TRUE(createMP3Header(&h, &w));
    // The sync field keeps the top three bits of the second byte in place: 0xFB & 0xE0 is 0xE0.
    // The other fields are shifted down to small numbers.
    EXPECT_EQ(h.sync, 0xE0);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.layer, 1);
    EXPECT_EQ(h.protection, 1);
    // From the third byte, 0x67, or 0110 01 1 1: bit rate index 6, sampling index 1, then the
    // padding and private bits.
    EXPECT_EQ(h.bitRateIndex, 6);
    EXPECT_EQ(h.samplingIndex, 1);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.privateBit, 1);
    // From the last byte, 0xED, or 11 10 1 1 01: mode 3, extension 2, the two copy bits, emphasis
    // 1. The frame header keeps raw codes; turning mode 3 into one channel shows only in the
    // headers built from it.
    EXPECT_EQ(h.mode, 3);
    EXPECT_EQ(h.modeExtension, 2);
    EXPECT_EQ(h.copyRestricted, 1);
    EXPECT_EQ(h.notACopy, 1);
    EXPECT_EQ(h.emphasis, 1);
}

// ----- conversions read back by outside tools -----

TEST(AudioFileConverter, PlainWaveKeepsItsSampleBytesAndAiffSwapsEveryPair) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir;
    const std::string src = dir / "t.wav";
    makeTone(src, "-r 44100 -c 2 -b 16", 0.3);
    const auto in = readFile(src);
    // With a 44-byte header and 4 bytes per stereo frame, a multiple of 4 means whole frames, and
    // the pair loop below never reads past the end at i + 1.
    ASSERT_EQ(in.size() % 4, 0u);
    auto out = convert({{src, dir / "o.wav"}, {src, dir / "o.aif"}});
    ASSERT_TRUE(out.complete);
    ASSERT_TRUE(out.failed.empty());
    const auto w = readFile(dir / "o.wav");
    ASSERT_EQ(w.size(), in.size());
    EXPECT_TRUE(std::equal(in.begin() + 44, in.end(), w.begin() + 44));
    const auto a = readFile(dir / "o.aif");
    ASSERT_EQ(a.size(), in.size() - 44 + 54);
    // WAVE stores the low byte first and AIFF the high byte, so each pair must arrive crossed. The
    // offsets move from 44 to 54 because the headers differ in length.
    for (std::size_t i = 44; i < in.size(); i += 2) {
        ASSERT_EQ(a[i - 44 + 54], in[i + 1]) << i;
        ASSERT_EQ(a[i - 44 + 55], in[i]) << i;
    }
    EXPECT_EQ(captureText("soxi -r '" + dir / "o.aif" + "'"), "44100");
}

TEST(AudioFileConverter, KeepsTheSourceRateAndChannels) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir;
    const std::string m22 = dir / "m22.wav";
    // Not makeTone, which synthesises one tone for each of two channels; this source has to be
    // mono.
    run("sox -n -r 22050 -c 1 -b 16 '" + m22 + "' synth 0.5 sine 300");
    const std::string s24 = dir / "s24.wav";
    makeTone(s24, "-r 44100 -c 2 -b 24", 0.2);
    ASSERT_TRUE(convert({{m22, dir / "m22.aif"}, {s24, dir / "s24-16.wav"}}).complete);

    const std::string o = dir / "m22.aif";
    EXPECT_EQ(captureText("soxi -r '" + o + "'"), "22050");
    EXPECT_EQ(captureText("soxi -c '" + o + "'"), "1");
    EXPECT_EQ(captureText("soxi -b '" + o + "'"), "16");
    // Half a second at 22050 Hz, so a resampled output would show a different count.
    EXPECT_EQ(captureText("soxi -s '" + o + "'"), "11025");
    EXPECT_EQ(rawLE16(o), rawLE16(m22));

    // 24-bit samples arrive rounded to the nearest 16-bit step (ties to even), never as byte noise.
    const std::string o24 = dir / "s24-16.wav";
    EXPECT_EQ(captureText("soxi -b '" + o24 + "'"), "16");
    const auto raw24 = capture("sox '" + s24 + "' -t raw -e signed -b 24 -L -");
    const auto got = readFile(o24);
    // Three source bytes become two, so the sample count must stay the same.
    ASSERT_EQ(got.size() - 44, raw24.size() / 3 * 2);
    for (std::size_t i = 0; i < raw24.size() / 3; ++i) {
        // The three bytes go into the top of a 32-bit word, so that the shift back down by 8
        // carries the sign: FF FF FF becomes -1 and not 16777215.
        const std::int32_t v =
            std::int32_t(std::uint32_t(raw24[3 * i]) << 8 | std::uint32_t(raw24[3 * i + 1]) << 16 |
                         std::uint32_t(raw24[3 * i + 2]) << 24) >>
            8;
        // In the default rounding mode lrint sends ties to the even value: 128 gives 0 and 384
        // gives 2. The largest sample, 8388607, would round to 32768 and needs the limit; the
        // smallest, -8388608, gives exactly -32768 and needs none.
        const long want = std::min(32767L, std::lrint(double(v) / 256.0));
        const auto sample = std::int16_t(got[44 + 2 * i] | got[44 + 2 * i + 1] << 8);
        ASSERT_EQ(sample, want) << i;
    }
}

TEST(AudioFileConverter, Mp3WithATagBecomesWaveAtItsDecodedRate) {
    TVX_REQUIRE_AUDIO_TOOLS();
    if (!haveTool("mediainfo")) GTEST_SKIP() << "mediainfo is not installed";
    TempDir dir;
    const std::string s48m = dir / "s48m.wav";
    run("sox -n -r 48000 -c 1 -b 16 '" + s48m + "' synth 0.7 sine 500");
    const std::string mp3 = dir / "t.mp3";
    // The title forces an ID3v2 tag, which stands ahead of the first MPEG frame, so the converter
    // has to get past it before it finds the rate.
    run("lame --quiet -m m --resample 48 --id3v2-only --tt x '" + s48m + "' '" + mp3 + "'");
    const std::string o = dir / "t.wav";
    ASSERT_TRUE(convert({{mp3, o}}).complete);
    EXPECT_EQ(captureText("mediainfo --Inform='Audio;%SamplingRate% %Channel(s)%' '" + o + "'"), "48000 1");
    const std::string ref = dir / "ref.wav";
    run("mpg123 -q -w '" + ref + "' '" + mp3 + "'");
    // Whole vectors are compared, so one missing or extra sample at either end fails as surely as
    // a wrong value.
    EXPECT_EQ(rawLE16(o), rawLE16(ref));
}

// ----- failures, cancel, replacement -----

TEST(AudioFileConverter, AnUnreadableSourceFailsAloneAndLeavesNoDestination) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir;
    makeTone(dir / "a.wav", "-r 44100 -c 2 -b 16", 0.1);
    makeTone(dir / "c.wav", "-r 44100 -c 2 -b 16", 0.1);
    // Longer than a WAVE header, so the content is at fault and not merely the length.
    writeFile(dir / "x.wav", std::vector<std::uint8_t>(200, 'x'));
    RecordingSink sink;
    auto out = convert(
        {{dir / "a.wav", dir / "a.aif"}, {dir / "x.wav", dir / "x.aif"}, {dir / "c.wav", dir / "c.aif"}},
        &sink);
    // Complete means that the list was run to its end, not that every item succeeded; failures are
    // listed apart.
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(out.failed, std::vector<std::string>{dir / "x.wav"});
    EXPECT_EQ(out.reasons, std::vector<std::string>{
                               "the source is no audio file this program decodes (WAVE, AIFF or MP3)"});
    EXPECT_FALSE(exists(dir / "x.aif"));
    EXPECT_EQ(soxiFrames(dir / "a.aif"), 4410u);
    EXPECT_EQ(soxiFrames(dir / "c.aif"), 4410u);
    ASSERT_FALSE(sink.percents.empty());
    EXPECT_EQ(sink.percents.back(), 100.0);
    // Repeated values are allowed, but progress may never step back, not even across the failed
    // item.
    EXPECT_TRUE(std::is_sorted(sink.percents.begin(), sink.percents.end()));
}

TEST(AudioFileConverter, CancelInTheSecondOfThreeKeepsTheFirstOnly) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir;
    for (const char* n : {"1.wav", "2.wav", "3.wav"}) makeTone(dir / n, "-r 44100 -c 2 -b 16", 0.5);
    std::atomic<bool> cancel{false};
    RecordingSink sink;
    sink.cancelAt = "2.wav";
    sink.flag = &cancel;
    auto out = convert(
        {{dir / "1.wav", dir / "1.aif"}, {dir / "2.wav", dir / "2.aif"}, {dir / "3.wav", dir / "3.aif"}},
        &sink, &cancel);
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.complete);
    // The interrupted item counts as cancelled, not as failed, and its partial output must be
    // gone.
    EXPECT_TRUE(out.failed.empty());
    EXPECT_EQ(soxiFrames(dir / "1.aif"), 22050u);
    EXPECT_FALSE(exists(dir / "2.aif"));
    EXPECT_FALSE(exists(dir / "3.aif"));
    EXPECT_LT(sink.percents.back(), 100.0);
}

TEST(AudioFileConverter, ADestinationThatIsTheSourceFailsAndTheSourceStays) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir;
    const std::string src = dir / "s.wav";
    makeTone(src, "-r 44100 -c 2 -b 16", 0.2);
    const auto before = readFile(src);
    // The same file under two more names. Comparing path strings would miss both, and writing to
    // either would destroy the source.
    ASSERT_EQ(::link(src.c_str(), (dir / "hard.wav").c_str()), 0);
    ASSERT_EQ(::symlink(src.c_str(), (dir / "soft.aif").c_str()), 0);
    // The first three items confirm replacement, so their refusal must come from the identity of
    // the files and not from the destination being there already.
    auto out = convert({{src, dir / "hard.wav", true},
                        {src, dir / "soft.aif", true},
                        {src, src, true},
                        {dir / "gone.wav", dir / "g.aif"},
                        {src, dir / "s.mp3"}});
    EXPECT_EQ(out.failed.size(), 5u);
    // Reasons stand in the order of the items, which is what ties each text to its failure.
    EXPECT_EQ(out.reasons, (std::vector<std::string>{
                               "the destination is the source itself", "the destination is the source itself",
                               "the destination is the source itself",
                               "the source cannot be read: No such file or directory",
                               "the destination " + dir / "s.mp3" + " ends in neither .wav nor .aif"}));
    EXPECT_EQ(readFile(src), before);
    // Hashing from standard input keeps the file name out of the output, so equal contents give
    // equal text.
    EXPECT_EQ(capture("sha256sum < '" + src + "'"), capture("sha256sum < '" + dir / "hard.wav" + "'"));
}

TEST(AudioFileConverter, ExistingDestinationsAreReplacedOnlyWhenConfirmedAndOnlyOnSuccess) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir;
    makeTone(dir / "s.wav", "-r 44100 -c 2 -b 16", 0.1);
    writeFile(dir / "bad.wav", std::vector<std::uint8_t>(100, 'z'));
    const std::vector<std::uint8_t> old(10, 'o');
    // Ten bytes that are no audio, so an untouched destination is easy to tell from a converted
    // one.
    for (const char* n : {"keep.aif", "replaced.aif", "failed.aif"}) writeFile(dir / n, old);
    // A link planted where an unconfirmed destination goes is never followed.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link.aif").c_str()), 0);
    auto out = convert({{dir / "s.wav", dir / "keep.aif", false},
                        {dir / "s.wav", dir / "replaced.aif", true},
                        {dir / "bad.wav", dir / "failed.aif", true},
                        {dir / "s.wav", dir / "link.aif", false}});
    EXPECT_EQ(out.failed.size(), 3u);
    ASSERT_EQ(out.reasons.size(), 3u);
    // The middle reason, for bad.wav, is left unchecked here; indices 0 and 2 are the two
    // unconfirmed items.
    EXPECT_EQ(out.reasons[0], "the destination " + dir / "keep.aif" + " cannot be created: File exists");
    EXPECT_EQ(out.reasons[2], "the destination " + dir / "link.aif" + " cannot be created: File exists");
    EXPECT_EQ(readFile(dir / "keep.aif"), old);
    EXPECT_EQ(soxiFrames(dir / "replaced.aif"), 4410u);
    // Even with replacement confirmed, the old file survives when its conversion fails.
    EXPECT_EQ(readFile(dir / "failed.aif"), old);
    EXPECT_FALSE(exists(dir / "victim"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Two sources, three prepared destinations and the link itself make six; a leftover temporary
    // file would make seven.
    EXPECT_EQ(entries, 6u);  // no file left beside the destinations
}

TEST(AudioFileConverter, AnEmptyListCompletesAtOneHundred) {
    RecordingSink sink;
    // Built directly and not through convert(), because percent() has to be asked after the run.
    AudioFileConverter c({}, &sink, nullptr);
    EXPECT_TRUE(c.convertFile().complete);
    // With no items there is no work to divide by, and the result must still be exactly 100.
    EXPECT_EQ(c.percent(), 100.0);
}

}  // namespace
}  // namespace tvx::audio

namespace tvx::audio {
namespace {

TEST(AudioFileConverter, AFolderRunNamesEachOutputApartFromFilesAndEarlierChoices) {
    TVX_REQUIRE_AUDIO_TOOLS();
    TempDir dir;
    const std::string src = dir / "src", out = dir / "out";
    std::filesystem::create_directories(src);
    std::filesystem::create_directories(out);
    makeTone(src + "/a.wav", "-r 44100 -c 2 -b 16", 0.1);
    run("lame --quiet '" + src + "/a.wav' '" + src + "/a.mp3'");
    run("lame --quiet '" + src + "/a.wav' '" + src + "/b.mp3'");
    // Takes the plain name a.aif, so the plan has to look at the output folder as well as at its
    // own choices.
    writeFile(out + "/a.aif", {1, 2, 3});
    // The second a.mp3 is dropped, which leaves three items. For a.mp3, a.aif is on disk, so it
    // gets a1. For a.wav, a.aif is on disk and a1.aif is already promised though not yet written,
    // so it gets a2.
    const auto items =
        planFolderConversion({src + "/a.mp3", src + "/b.mp3", src + "/a.mp3", src + "/a.wav"}, out, "aif");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].destination, out + "/a1.aif");
    EXPECT_EQ(items[1].destination, out + "/b.aif");
    EXPECT_EQ(items[2].destination, out + "/a2.aif");
    ASSERT_TRUE(convert(items).failed.empty());
    for (const char* n : {"a1.aif", "b.aif", "a2.aif"})
        EXPECT_EQ(captureText("soxi -r '" + out + "/" + n + "'"), "44100") << n;
    // The file that was there first must come through the whole run unchanged.
    EXPECT_EQ(readFile(out + "/a.aif"), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tvx::audio

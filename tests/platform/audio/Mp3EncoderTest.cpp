#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/audio/Mp3Encoder.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace tvx {
namespace {

using namespace tvx::audiotest;

// Encodes a whole PCM byte stream the way the encoding sheet drives the encoder: 2304-byte reads,
// an output buffer of `outCap` bytes, n = 0 at the end of the input.
std::vector<std::uint8_t> encodeAll(Mp3EncHandle* h, const std::vector<std::uint8_t>& pcm, std::size_t outCap,
                                    int* calls = nullptr) {
    std::vector<std::uint8_t> mp3;
    std::vector<std::uint8_t> out(outCap);
    std::size_t pos = 0, bufLen = 0, bufPos = 0;
    std::uint8_t buf[2304];
    int n = 0;
    for (;; ++n) {
        if (n > 1000000) {
            ADD_FAILURE() << "the encode loop does not end";
            break;
        }
        if (bufPos == bufLen) {
            bufLen = std::min<std::size_t>(sizeof buf, pcm.size() - pos);
            std::memcpy(buf, pcm.data() + pos, bufLen);
            pos += bufLen;
            bufPos = 0;
        }
        std::size_t consumed = 0, anc = 14;
        const long r = mp3EncEncode(h, buf + bufPos, bufLen - bufPos, &consumed, out.data(), out.size(),
                                    reinterpret_cast<const std::uint8_t*>("Ancillary Data"), &anc);
        if (bufLen - bufPos == 0 && r == 0) break;
        if (r < 0) {
            ADD_FAILURE() << "encoder failed";
            break;
        }
        EXPECT_EQ(anc, 14u);  // LAME carries no ancillary data: nothing is claimed as embedded
        EXPECT_LE(consumed, bufLen - bufPos);
        EXPECT_LE(std::size_t(r), out.size());
        bufPos += consumed;
        mp3.insert(mp3.end(), out.begin(), out.begin() + r);
    }
    if (calls) *calls = n;
    return mp3;
}

class Mp3EncoderTest : public ::testing::Test {
  protected:
    void SetUp() override { TVX_REQUIRE_AUDIO_TOOLS(); }
    TempDir dir;

    // Host-order PCM of a tone (the encoder takes host order).
    std::vector<std::uint8_t> tone(int rate, int channels, double seconds) {
        const std::string w = dir.file("in.wav");
        makeTone(w, "-r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16", seconds);
        return capture("sox '" + w + "' -t raw -e signed -b 16 -");
    }

    // Length in frames, rate and channel count of an MP3 as mpg123 decodes it.
    void decodeWithMpg123(const std::vector<std::uint8_t>& mp3, std::uint64_t* frames, int* rate,
                          int* channels) {
        writeFile(dir.file("out.mp3"), mp3);
        run("mpg123 -q -w '" + dir.file("back.wav") + "' '" + dir.file("out.mp3") + "'");
        *frames = soxiFrames(dir.file("back.wav"));
        *rate = std::stoi(captureText("soxi -r '" + dir.file("back.wav") + "'"));
        *channels = std::stoi(captureText("soxi -c '" + dir.file("back.wav") + "'"));
    }
};

TEST_F(Mp3EncoderTest, RefusesRatesAndChannelsItWouldResample) {
    for (std::uint32_t rate : {0u, 1000u, 44000u, 44101u, 64000u, 88200u, 96000u}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(mp3EncOpen(rate, 2, 0), nullptr);
    }
    for (std::uint16_t ch : {0, 3, 6}) EXPECT_EQ(mp3EncOpen(44100, ch, 0), nullptr);
    for (std::uint32_t rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        Mp3EncHandle* h = mp3EncOpen(rate, 1, 0);
        EXPECT_NE(h, nullptr);
        mp3EncClose(h);
    }
    mp3EncClose(nullptr);  // ignored
}

TEST_F(Mp3EncoderTest, EncodedStreamDecodesAtItsRateAndLength) {
    struct Case {
        int rate, channels, outChannels;
        std::uint32_t bitRate;
        int quality;
    };
    for (const Case& c : {Case{44100, 2, 2, 128000, 0}, Case{48000, 2, 1, 96000, 2},
                          Case{22050, 1, 1, 64000, 1}, Case{8000, 1, 1, 32000, 7}}) {
        SCOPED_TRACE(c.rate);
        const auto pcm = tone(c.rate, c.channels, 1.5);
        const std::uint64_t inFrames = pcm.size() / (2u * c.channels);
        Mp3EncHandle* h = mp3EncOpen(std::uint32_t(c.rate), std::uint16_t(c.channels), c.quality);
        ASSERT_NE(h, nullptr);
        Mp3EncOutputFormat f{std::uint32_t(c.rate), std::uint16_t(c.outChannels), c.bitRate};
        EXPECT_EQ(mp3EncSetOutputFormat(h, &f), 0);
        const auto mp3 = encodeAll(h, pcm, 8192);
        mp3EncClose(h);
        ASSERT_GT(mp3.size(), 1000u);
        // No Info tag: the stream is written front to back and the tag could never be completed.
        const std::string head(mp3.begin(), mp3.begin() + 200);
        EXPECT_EQ(head.find("Info"), std::string::npos);
        EXPECT_EQ(head.find("Xing"), std::string::npos);
        std::uint64_t frames = 0;
        int rate = 0, channels = 0;
        decodeWithMpg123(mp3, &frames, &rate, &channels);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.outChannels);
        // Without a tag the decoder keeps the encoder's delay and the padding of the last frame.
        const std::uint64_t granule = c.rate >= 32000 ? 1152 : 576;
        EXPECT_GE(frames, inFrames);
        EXPECT_LE(frames, inFrames + 1105 + 2 * granule);
    }
}

TEST_F(Mp3EncoderTest, SmallOutputBufferGetsTheSameStream) {
    const auto pcm = tone(44100, 2, 1.0);
    Mp3EncHandle* a = mp3EncOpen(44100, 2, 0);
    Mp3EncHandle* b = mp3EncOpen(44100, 2, 0);
    const auto big = encodeAll(a, pcm, 8192);
    const auto small = encodeAll(b, pcm, 100);  // smaller than one frame
    mp3EncClose(a);
    mp3EncClose(b);
    EXPECT_TRUE(big == small) << big.size() << " vs " << small.size();
}

TEST_F(Mp3EncoderTest, EncodersInTwoThreadsAreIndependent) {
    const auto pcm = tone(44100, 2, 0.6);
    Mp3EncHandle* ref = mp3EncOpen(44100, 2, 0);
    const auto expected = encodeAll(ref, pcm, 8192);
    mp3EncClose(ref);
    std::vector<std::uint8_t> results[4];
    std::vector<std::thread> threads;
    for (auto& r : results) {
        threads.emplace_back([&pcm, &r] {
            Mp3EncHandle* h = mp3EncOpen(44100, 2, 0);
            r = encodeAll(h, pcm, 8192);
            mp3EncClose(h);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(r == expected);
}

TEST_F(Mp3EncoderTest, OddTailsAreConsumedAndTheLoopEnds) {
    auto pcm = tone(44100, 2, 0.5);
    for (std::size_t tail : {1u, 2u, 3u}) {
        SCOPED_TRACE(tail);
        auto odd = pcm;
        odd.resize(odd.size() + tail, 0x11);
        Mp3EncHandle* h = mp3EncOpen(44100, 2, 0);
        int calls = 0;
        const auto mp3 = encodeAll(h, odd, 8192, &calls);
        mp3EncClose(h);
        EXPECT_GT(mp3.size(), 0u);
        EXPECT_LT(calls, 1000);
    }
    // Bytes offered one at a time still make whole samples.
    Mp3EncHandle* h = mp3EncOpen(44100, 2, 0);
    std::uint8_t out[8192];
    std::size_t total = 0;
    for (std::size_t i = 0; i < 4 * 4608; ++i) {
        std::size_t consumed = 0, anc = 0;
        const long r = mp3EncEncode(h, &pcm[i], 1, &consumed, out, sizeof out, nullptr, &anc);
        ASSERT_GE(r, 0);
        ASSERT_EQ(consumed, 1u);
        total += std::size_t(r);
    }
    EXPECT_GT(total, 0u);
    mp3EncClose(h);
}

TEST_F(Mp3EncoderTest, OutputFormatRulesAndUseAfterTheEnd) {
    Mp3EncHandle* h = mp3EncOpen(22050, 1, 0);
    Mp3EncOutputFormat stereo{22050, 2, 64000};
    EXPECT_EQ(mp3EncSetOutputFormat(h, &stereo), -1);  // more channels than the input has
    Mp3EncOutputFormat resample{44100, 1, 64000};
    EXPECT_EQ(mp3EncSetOutputFormat(h, &resample), -1);
    Mp3EncOutputFormat ok{22050, 1, 48000};
    EXPECT_EQ(mp3EncSetOutputFormat(h, &ok), 0);
    const auto pcm = tone(22050, 1, 0.3);
    std::uint8_t out[8192];
    std::size_t consumed = 0, anc = 0;
    ASSERT_GE(mp3EncEncode(h, pcm.data(), pcm.size(), &consumed, out, sizeof out, nullptr, &anc), 0);
    EXPECT_EQ(consumed, pcm.size());
    EXPECT_EQ(mp3EncSetOutputFormat(h, &ok), -1);  // too late: encoding has begun
    while (mp3EncEncode(h, nullptr, 0, &consumed, out, sizeof out, nullptr, &anc) > 0) {
    }
    EXPECT_LT(mp3EncEncode(h, pcm.data(), 4, &consumed, out, sizeof out, nullptr, &anc), 0);
    mp3EncClose(h);
}

}  // namespace
}  // namespace tvx

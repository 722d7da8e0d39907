#include "platform/audio/WaveAiffHeaders.h"

#include <cstring>

#include "platform/core/ByteOrder.h"

namespace tvx::audio {

namespace {

constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kWavePcmFormat = 1;
constexpr std::uint32_t kFmtChunkSize = 16;
constexpr std::uint32_t kCommChunkSize = 18;

// RIFF WAVE layout (Multimedia Programming Interface and Data Specifications 1.0, "WAVE form").
enum WaveOffset : std::size_t {
    kRiffId = 0,
    kRiffSize = 4,  // everything after this field: 36 + N
    kWaveId = 8,
    kFmtId = 12,
    kFmtSize = 16,
    kFmtFormatTag = 20,
    kFmtChannels = 22,
    kFmtSampleRate = 24,
    kFmtByteRate = 28,
    kFmtBlockAlign = 32,
    kFmtBitsPerSample = 34,
    kDataId = 36,
    kDataSize = 40,
};

// AIFF layout (Audio Interchange File Format 1.3: FORM, COMM then SSND).
enum AiffOffset : std::size_t {
    kFormId = 0,
    kFormSize = 4,  // 46 + N
    kAiffId = 8,
    kCommId = 12,
    kCommSize = 16,
    kCommChannels = 20,
    kCommFrames = 22,
    kCommSampleSize = 26,
    kCommSampleRate = 28,
    kSsndId = 38,
    kSsndSize = 42,  // 8 + N
    kSsndOffset = 46,
    kSsndBlockSize = 50,
};

void putTag(std::uint8_t* p, const char (&tag)[5]) {
    std::memcpy(p, tag, 4);
}

}  // namespace

bool createMP3Header(MP3FrameHeader* out, const std::uint32_t* header) {
    const std::uint32_t w = *header;
    out->sync = std::uint8_t((w >> 16) & 0xE0);
    out->version = std::uint8_t((w >> 19) & 3);
    out->layer = std::uint8_t((w >> 17) & 3);
    out->protection = std::uint8_t((w >> 16) & 1);
    out->bitRateIndex = std::uint8_t((w >> 12) & 15);
    out->samplingIndex = std::uint8_t((w >> 10) & 3);
    out->padding = std::uint8_t((w >> 9) & 1);
    out->privateBit = std::uint8_t((w >> 8) & 1);
    out->mode = std::uint8_t((w >> 6) & 3);
    out->modeExtension = std::uint8_t((w >> 4) & 3);
    out->copyRestricted = std::uint8_t((w >> 3) & 1);
    out->notACopy = std::uint8_t((w >> 2) & 1);
    out->emphasis = std::uint8_t(w & 3);
    return true;
}

std::uint32_t mp3SampleRate(const MP3FrameHeader& h) {
    switch (h.samplingIndex) {
        case 0:
            return 44100;
        case 1:
            return 48000;
        default:
            return 32000;
    }
}

std::uint16_t mp3Channels(const MP3FrameHeader& h) {
    return h.mode == 3 ? 1 : 2;
}

void putExtended80(std::uint8_t* out, std::uint32_t value) {
    std::memset(out, 0, 10);
    if (value == 0) return;
    int shift = 0;
    while (!(value & 0x80000000u)) {
        value <<= 1;
        ++shift;
    }
    // Exponent bias 16383; the integer bit is explicit, so the mantissa is the value left-aligned.
    putBE16(out, std::uint16_t(16383 + 31 - shift));
    putBE32(out + 2, value);
}

void writeWaveHeader(std::uint8_t* out, std::uint32_t rate, std::uint16_t channels,
                     std::uint32_t sampleBytes) {
    std::memset(out, 0, kWaveHeaderSize);
    const std::uint16_t blockAlign = std::uint16_t(channels * (kBitsPerSample / 8));
    putTag(out + kRiffId, "RIFF");
    putLE32(out + kRiffSize, sampleBytes + 36);
    putTag(out + kWaveId, "WAVE");
    putTag(out + kFmtId, "fmt ");
    putLE32(out + kFmtSize, kFmtChunkSize);
    putLE16(out + kFmtFormatTag, kWavePcmFormat);
    putLE16(out + kFmtChannels, channels);
    putLE32(out + kFmtSampleRate, rate);
    putLE32(out + kFmtByteRate, rate * blockAlign);
    putLE16(out + kFmtBlockAlign, blockAlign);
    putLE16(out + kFmtBitsPerSample, kBitsPerSample);
    putTag(out + kDataId, "data");
    putLE32(out + kDataSize, sampleBytes);
}

void writeAiffHeader(std::uint8_t* out, std::uint32_t rate, std::uint16_t channels,
                     std::uint32_t sampleBytes) {
    std::memset(out, 0, kAiffHeaderSize);
    const std::uint32_t frameBytes = std::uint32_t(channels) * (kBitsPerSample / 8);
    putTag(out + kFormId, "FORM");
    putBE32(out + kFormSize, sampleBytes + 46);
    putTag(out + kAiffId, "AIFF");
    putTag(out + kCommId, "COMM");
    putBE32(out + kCommSize, kCommChunkSize);
    putBE16(out + kCommChannels, channels);
    putBE32(out + kCommFrames, frameBytes ? sampleBytes / frameBytes : 0);
    putBE16(out + kCommSampleSize, kBitsPerSample);
    putExtended80(out + kCommSampleRate, rate);
    putTag(out + kSsndId, "SSND");
    putBE32(out + kSsndSize, sampleBytes + 8);
    putBE32(out + kSsndOffset, 0);
    putBE32(out + kSsndBlockSize, 0);
}

void createWaveHeader(std::uint8_t* out, std::uint32_t sampleBytes) {
    writeWaveHeader(out, 44100, 2, sampleBytes);
}

void createAiffHeader(std::uint8_t* out, std::uint32_t sampleBytes) {
    writeAiffHeader(out, 44100, 2, sampleBytes);
}

void createWaveHeader(std::uint8_t* out, const MP3FrameHeader& mp3, std::uint32_t sampleBytes) {
    writeWaveHeader(out, mp3SampleRate(mp3), mp3Channels(mp3), sampleBytes);
}

void createAiffHeader(std::uint8_t* out, const MP3FrameHeader& mp3, std::uint32_t sampleBytes) {
    writeAiffHeader(out, mp3SampleRate(mp3), mp3Channels(mp3), sampleBytes);
}

}  // namespace tvx::audio

// The two file headers the audio converter and the track extraction write: a 44-byte WAVE header
// and a 54-byte AIFF header for 16-bit PCM, each followed directly by N sample bytes. The fixed
// variants describe CD audio (44100 Hz, 2 channels); the MP3 variants take rate and channels from
// an MPEG audio frame header. Every byte not named by a format is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx::audio {

inline constexpr std::size_t kWaveHeaderSize = 44;
inline constexpr std::size_t kAiffHeaderSize = 54;

// The 13 fields of an MPEG audio frame header (ISO/IEC 11172-3, 2.4.1.3), one byte each, from the
// first four bytes of a file read as one big-endian word.
struct MP3FrameHeader {
    std::uint8_t sync = 0;  // the last three bits of the frame sync, in the top three bits (0xE0)
    std::uint8_t version = 0;
    std::uint8_t layer = 0;
    std::uint8_t protection = 0;
    std::uint8_t bitRateIndex = 0;
    std::uint8_t samplingIndex = 0;
    std::uint8_t padding = 0;
    std::uint8_t privateBit = 0;
    std::uint8_t mode = 0;  // 3: single channel
    std::uint8_t modeExtension = 0;
    std::uint8_t copyRestricted = 0;
    std::uint8_t notACopy = 0;
    std::uint8_t emphasis = 0;
};

// Fills the record from the header word; answers true.
bool createMP3Header(MP3FrameHeader* out, const std::uint32_t* header);
// The MPEG-1 rate of the record's sampling index (0: 44100, 1: 48000, else 32000) and its
// channel count (1 in single-channel mode, else 2).
std::uint32_t mp3SampleRate(const MP3FrameHeader& h);
std::uint16_t mp3Channels(const MP3FrameHeader& h);

// A WAVE or AIFF header of 16-bit PCM at `rate` with `channels` over `sampleBytes` bytes.
void writeWaveHeader(std::uint8_t* out, std::uint32_t rate, std::uint16_t channels,
                     std::uint32_t sampleBytes);
void writeAiffHeader(std::uint8_t* out, std::uint32_t rate, std::uint16_t channels,
                     std::uint32_t sampleBytes);

// The fixed CD variants.
void createWaveHeader(std::uint8_t* out, std::uint32_t sampleBytes);
void createAiffHeader(std::uint8_t* out, std::uint32_t sampleBytes);
// The MP3 variants.
void createWaveHeader(std::uint8_t* out, const MP3FrameHeader& mp3, std::uint32_t sampleBytes);
void createAiffHeader(std::uint8_t* out, const MP3FrameHeader& mp3, std::uint32_t sampleBytes);

// An integer rate as the 80-bit IEEE 754 extended number AIFF stores (10 bytes, big-endian).
void putExtended80(std::uint8_t* out, std::uint32_t value);

}  // namespace tvx::audio

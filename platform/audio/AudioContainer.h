// Recognising audio files by their contents, and reading the headers of WAVE and AIFF files.
//
// These parsers see outside input: every read is bounds-checked against the file size, chunk
// walks are capped, and nothing trusts a length field without checking it against what is there.
#pragma once

#include <cstdint>

#include "platform/audio/AudioStatus.h"

namespace tvx::audio {

enum class AudioContainer { Unknown, Wave, Aiff, Aifc, Mpeg };

// Largest audio file we open (WAVE and AIFF cannot describe more; an hour of MP3 is ~60 MB).
inline constexpr std::uint64_t kMaxAudioFileBytes = 4ull << 30;
inline constexpr std::uint16_t kMaxAudioChannels = 8;
inline constexpr std::uint32_t kMinAudioRate = 1000;
inline constexpr std::uint32_t kMaxAudioRate = 384000;

constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// What a WAVE or AIFF header declares.
struct PcmHeader {
    AudioContainer container = AudioContainer::Unknown;
    double sampleRate = 0;  // AIFF stores an 80-bit float; WAVE an integer
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    // AIFF: the compression type ('twos' for plain AIFF, 'NONE', 'sowt', 'fl32', ...).
    // WAVE: the format tag (1 PCM, 3 float, ...; the sub-format of an extensible header).
    std::uint32_t format = 0;
    bool integerPcm = false;       // uncompressed integer samples: sizes can be checked
    std::uint64_t dataOffset = 0;  // first sample byte
    std::uint64_t dataBytes = 0;   // sample bytes present in the file
    std::uint64_t frames = 0;      // frames the header declares (AIFF), or dataBytes / frame size
};

// The container of an open file, from its first bytes. Answers Unknown for anything else.
AudioContainer sniffContainer(int fd, std::uint64_t fileSize);

// Reads the header of a WAVE or AIFF/AIFC file and checks it against the file size: a data chunk
// that claims more than the file holds answers kAudioTruncated. A WAVE data size left as 0 or
// 0xFFFFFFFF by a streaming writer is taken here up to the end of the file; the decoder then opens
// the 0xFFFFFFFF form, and refuses the 0 form as damaged, since the sound library reads no frames
// from it and the lengths disagree.
PlatformStatus readPcmHeader(int fd, std::uint64_t fileSize, PcmHeader* out);

// Finds the first MPEG audio frame of a file (after an ID3v2 tag) that starts a run of
// consistent frames. *offset receives its position. kAudioUnknownFormat when there is none.
PlatformStatus findMpegStart(int fd, std::uint64_t fileSize, std::uint64_t* offset);

// The AIFF header parser the encoding and conversion code asks for the sample layout of an
// AIFF or AIFC file: rate, channels, sample size and sample format ('twos' big-endian, 'sowt'
// little-endian, or the AIFC compression type). Sound data shorter than COMM promises is no
// failure here: the layout is still known.
struct AiffHeaderInfo {
    double sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t sampleSize = 0;
    std::uint32_t format = 0;
    std::uint32_t frames = 0;
    std::uint64_t soundDataOffset = 0;
};
PlatformStatus ParseAIFFHeader(int fd, AiffHeaderInfo* out);

// Reads exactly n bytes at off; false on a short read or an error.
bool readFully(int fd, std::uint64_t off, void* buf, std::size_t n);

// An 80-bit IEEE 754 extended number (AIFF sample rate) as a double; 0 for NaN, infinity or
// values out of range.
double extendedToDouble(const std::uint8_t* p);

}  // namespace tvx::audio

// The MP3 encoder: 16-bit PCM in, MPEG audio Layer III frames out, over libmp3lame.
//
// Four operations: open with the input rate, channel count and quality; set the output format;
// encode; close. The encoder never resamples (a rate it does not take is refused at open, where
// LAME would quietly convert), consumes every byte it is offered (a partial sample frame waits for
// the rest) and hands out output larger than the caller's buffer over several calls. The stream
// begins with the place of its Info tag (frame count, encoder delay and padding, by which decoders
// give back exactly the samples encoded); once the stream is complete the caller writes the tag
// (mp3EncInfoFrame) over that first frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx {

struct Mp3EncHandle;

struct Mp3EncOutputFormat {
    std::uint32_t sampleRate = 0;  // must equal the input rate: no resampling
    std::uint16_t channels = 0;    // 1 or 2, at most the input's
    std::uint32_t bitRate = 0;     // bit/s, constant bit rate
};

// Whether mp3EncOpen takes this input rate.
bool mp3EncTakesRate(std::uint32_t sampleRate);

// Quality levels: 0 standard, 1 high (slower), 2 fast. Any other value is taken as 0.
// Answers null for a rate other than 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or
// 48000 Hz, or a channel count other than 1 or 2. The output starts as the input's rate and
// channel count at 128 kbit/s.
Mp3EncHandle* mp3EncOpen(std::uint32_t sampleRate, std::uint16_t channels, int quality);

// Sets the output channel count and bit rate; only before the first encode. Answers 0, or -1 when
// the format is refused (another rate, more channels than the input, no bit rate), in which case
// the open format stays.
int mp3EncSetOutputFormat(Mp3EncHandle* h, const Mp3EncOutputFormat* format);

// Encodes `pcmBytes` bytes of interleaved 16-bit PCM in host byte order. *consumed receives the
// input bytes taken (all of them, unless output from earlier calls still waits). Answers the MP3
// bytes written into `out` (at most `outCapacity`; 0 when no frame was completed) or a negative
// value on failure. With pcmBytes 0 the encoder flushes what it holds; once a call with no input
// answers 0 the stream is complete. Ancillary bytes are not carried by this encoder: *ancCount is
// left as it is.
long mp3EncEncode(Mp3EncHandle* h, const std::uint8_t* pcm, std::size_t pcmBytes, std::size_t* consumed,
                  std::uint8_t* out, std::size_t outCapacity, const std::uint8_t* ancillary,
                  std::size_t* ancCount);

// The Info tag frame that replaces the stream's first frame, once mp3EncEncode has answered 0 to a
// call without input. Answers its size (0 before the end, after a failure, or when `capacity` is
// too small: a frame takes at most 2880 bytes).
std::size_t mp3EncInfoFrame(Mp3EncHandle* h, std::uint8_t* out, std::size_t capacity);

// Releases the encoder; a null handle is ignored.
void mp3EncClose(Mp3EncHandle* h);

}  // namespace tvx

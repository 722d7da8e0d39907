// Decoding of one audio file (WAVE, AIFF, AIFC, MP3) to uncompressed PCM at its own rate, channel
// count and sample width. libsndfile reads WAVE and AIFF, libmpg123 MPEG audio; the kind is
// recognised from the contents, never from the name.
//
// The frame count is exact before any decoding (MP3 streams are scanned, encoder delay and
// padding removed), and decoding delivers exactly that many frames: a stream that ends early or
// turns inconsistent answers an error instead of short or made-up data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioContainer.h"
#include "platform/audio/AudioStatus.h"

namespace tvx::audio {

struct AudioFormat {
    AudioContainer container = AudioContainer::Unknown;
    std::uint32_t sampleRate = 0;  // frames a second (AIFF rates rounded to the nearest)
    std::uint16_t channels = 0;
    // Width of the delivered samples: 8, 16, 24 or 32 for integer PCM; compressed and
    // floating-point sources are delivered as 16-bit.
    std::uint16_t bitsPerSample = 0;
    std::uint64_t frames = 0;

    std::size_t bytesPerFrame() const { return std::size_t(bitsPerSample / 8) * channels; }
};

class AudioDecoder {
  public:
    virtual ~AudioDecoder();

    // Opens a regular file (never following into a device or a pipe) and reads its length.
    static PlatformStatus open(const std::string& path, std::unique_ptr<AudioDecoder>* out);

    const AudioFormat& format() const { return format_; }
    std::uint64_t framesLeft() const { return format_.frames - position_; }
    // Raw bytes of the open file at `offset`, beside the decoding: kPlatformOK with *got < count at
    // the end of the file, kAudioIOError when the read fails.
    PlatformStatus readFileBytes(std::uint64_t offset, void* out, std::size_t count, std::size_t* got) const;

    // Up to `frames` frames of signed integer PCM in the delivered width, most significant byte
    // first or, with littleEndian, least significant first. *got is 0 only at the end.
    PlatformStatus readPcm(std::uint8_t* out, std::size_t frames, bool littleEndian, std::size_t* got);

    // Up to `frames` frames as interleaved floats in [-1, 1].
    PlatformStatus readFloat(float* out, std::size_t frames, std::size_t* got);

  protected:
    AudioDecoder() = default;
    virtual PlatformStatus decodeFloat(float* out, std::size_t frames, std::size_t* got) = 0;
    // Signed 16-bit host-order samples (used when the delivered width is 16).
    virtual PlatformStatus decodeShort(std::int16_t* out, std::size_t frames, std::size_t* got) = 0;
    // Signed 32-bit host-order samples, left-aligned (used for 8, 24 and 32-bit delivery).
    virtual PlatformStatus decodeInt(std::int32_t* out, std::size_t frames, std::size_t* got) = 0;

    AudioFormat format_;
    std::uint64_t position_ = 0;
    int fd_ = -1;

  private:
    PlatformStatus finishRead(std::size_t asked, std::size_t got, PlatformStatus st, std::size_t* out);
    std::unique_ptr<std::int32_t[]> scratch_;
};

}  // namespace tvx::audio

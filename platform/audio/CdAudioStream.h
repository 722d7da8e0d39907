// CD audio from any decoded file: 44.1 kHz, stereo, 16-bit, resampled with libsoxr (high quality) when
// the source has another rate. Mono is played on both sides; of more channels the first two (front
// left and right) are kept.
//
// The length is fixed before decoding: ceil(frames x 44100 / rate). Every read is filled completely
// until that length is reached, so a burn can count sectors from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioDecoder.h"

namespace tvx::audio {

inline constexpr std::uint32_t kCdSampleRate = 44100;
inline constexpr std::size_t kCdBytesPerFrame = 4;

// Frames of 44.1 kHz audio that `frames` at `rate` last, rounded up.
std::uint64_t cdFramesFor(std::uint64_t frames, std::uint32_t rate);

class CdAudioStream {
  public:
    ~CdAudioStream();
    static PlatformStatus create(std::unique_ptr<AudioDecoder> decoder, std::unique_ptr<CdAudioStream>* out);

    std::uint64_t frames() const { return total_; }
    std::uint64_t framesLeft() const { return total_ - delivered_; }
    const AudioDecoder& decoder() const { return *decoder_; }

    // Up to `frames` frames of 16-bit stereo, most significant byte first unless littleEndian.
    // Fewer than asked only at the end of the stream.
    PlatformStatus read(std::uint8_t* out, std::size_t frames, bool littleEndian, std::size_t* got);

  private:
    CdAudioStream() = default;
    PlatformStatus readDirect(std::uint8_t* out, std::size_t frames, bool littleEndian, std::size_t* got);
    PlatformStatus refill();

    std::unique_ptr<AudioDecoder> decoder_;
    std::uint64_t total_ = 0;
    std::uint64_t delivered_ = 0;
    bool direct_ = false;  // 44.1 kHz 16-bit mono or stereo: no float round trip
    void* src_ = nullptr;  // soxr resampler, when resampling
    double ratio_ = 1.0;
    std::vector<float> in_;              // decoded stereo input not yet consumed by the resampler
    std::size_t inPos_ = 0, inLen_ = 0;  // in frames
    std::vector<float> decoded_;         // one chunk of source channels
    std::vector<float> out_;             // converted stereo output not yet delivered
    std::size_t outPos_ = 0, outLen_ = 0;
    std::vector<std::uint8_t> mono_;
    bool inputEnded_ = false;
    bool drained_ = false;  // nothing more will come: pad with silence up to total_
};

}  // namespace tvx::audio

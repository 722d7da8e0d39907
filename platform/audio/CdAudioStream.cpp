/*
 * Delivers a decoded file as 16-bit stereo at 44.1 kHz, with a frame count fixed when the stream
 * is created. Sources already at that rate and width go through readDirect, which copies samples
 * without converting them. For the others, read takes finished float frames from out_ and calls
 * refill when they run out; refill decodes a chunk, folds it to stereo in in_ and passes it
 * through the resampler if there is one. The position and length pairs for in_ and out_ carry
 * unfinished chunks from one call to the next, so calls must not overlap.
 */
#include "platform/audio/CdAudioStream.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/audio/SampleConversion.h"
#include "platform/core/ByteOrder.h"

namespace tvx::audio {

namespace {
constexpr std::size_t kChunkFrames = 4096;
}  // namespace

// Adding rate - 1 before dividing rounds up: one frame at 48000 gives (44100 + 47999) / 48000 = 1,
// and three at 22050 give 6. A rate of zero gives no frames.
std::uint64_t cdFramesFor(std::uint64_t frames, std::uint32_t rate) {
    if (rate == 0) return 0;
    return (frames * kCdSampleRate + rate - 1) / rate;
}

CdAudioStream::~CdAudioStream() {
    if (src_) soxr_delete(static_cast<soxr_t>(src_));
}

// Takes the decoder over even when it fails, and sets *out only on success. The resampler is
// created for two channels because refill has reduced the source to stereo before it.
PlatformStatus CdAudioStream::create(std::unique_ptr<AudioDecoder> decoder,
                                     std::unique_ptr<CdAudioStream>* out) {
    if (!decoder || !out) return kPlatformBadArgument;
    std::unique_ptr<CdAudioStream> s(new (std::nothrow) CdAudioStream);
    if (!s) return kPlatformNoMemory;
    const AudioFormat& f = decoder->format();
    s->total_ = cdFramesFor(f.frames, f.sampleRate);
    s->direct_ = f.sampleRate == kCdSampleRate && f.bitsPerSample == 16 && f.channels <= 2;
    if (f.sampleRate != kCdSampleRate) {
        // High quality: 20-bit precision, pass band flat to 91% of the new Nyquist frequency, the
        // setting sox's own rate effect uses by default.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t err = nullptr;
        s->src_ = soxr_create(double(f.sampleRate), double(kCdSampleRate), 2, &err, &io, &quality, nullptr);
        if (!s->src_ || err) return kPlatformNoMemory;
        s->ratio_ = double(kCdSampleRate) / double(f.sampleRate);
    }
    // Direct stereo needs no buffer, as the decoder writes straight into the caller's. At 22050 Hz
    // the ratio is 2, so out_ has room for 4096 x 2 + 64 = 8256 frames; without resampling the
    // ratio stays 1 and a chunk still fits.
    try {
        if (!s->direct_) {
            s->in_.resize(kChunkFrames * 2);
            s->decoded_.resize(kChunkFrames * f.channels);
            // Room for one chunk at the ratio plus the resampler's slack.
            s->out_.resize((std::size_t(std::ceil(kChunkFrames * s->ratio_)) + 64) * 2);
        } else if (f.channels == 1) {
            s->mono_.resize(kChunkFrames * 2);
        }
    } catch (const std::bad_alloc&) {
        return kPlatformNoMemory;
    }
    s->decoder_ = std::move(decoder);
    *out = std::move(s);
    return kPlatformOK;
}

// Stereo passes through unchanged. Mono is read in chunks into mono_ and each two-byte sample is
// copied to both sides; the byte order is already right. On an error *got still counts the frames
// copied before it.
PlatformStatus CdAudioStream::readDirect(std::uint8_t* out, std::size_t frames, bool littleEndian,
                                         std::size_t* got) {
    if (decoder_->format().channels == 2) return decoder_->readPcm(out, frames, littleEndian, got);
    std::size_t total = 0;
    *got = 0;
    while (total < frames) {
        std::size_t g = 0;
        const PlatformStatus st =
            decoder_->readPcm(mono_.data(), std::min(kChunkFrames, frames - total), littleEndian, &g);
        std::uint8_t* p = out + total * kCdBytesPerFrame;
        for (std::size_t i = 0; i < g; ++i) {
            std::memcpy(p + 4 * i, &mono_[2 * i], 2);
            std::memcpy(p + 4 * i + 2, &mono_[2 * i], 2);
        }
        total += g;
        if (st != kPlatformOK) {
            *got = total;
            return st;
        }
        if (g == 0) break;
    }
    *got = total;
    return kPlatformOK;
}

PlatformStatus CdAudioStream::refill() {
    const std::size_t channels = decoder_->format().channels;
    // The resampler may take only part of a chunk, so new input is decoded only when the last has
    // been used up. Reading earlier would overwrite frames still waiting.
    if (inPos_ == inLen_ && !inputEnded_) {
        std::size_t g = 0;
        const PlatformStatus st = decoder_->readFloat(decoded_.data(), kChunkFrames, &g);
        if (st != kPlatformOK) return st;
        if (g == 0) inputEnded_ = true;
        for (std::size_t i = 0; i < g; ++i) {
            const float* s = &decoded_[i * channels];
            in_[2 * i] = s[0];
            in_[2 * i + 1] = channels > 1 ? s[1] : s[0];
        }
        inPos_ = 0;
        inLen_ = g;
    }
    outPos_ = 0;
    outLen_ = 0;
    if (!src_) {  // 44.1 kHz, other width or channel count: no resampling
        std::copy(in_.begin(), in_.begin() + std::ptrdiff_t(inLen_ * 2), out_.begin());
        outLen_ = inLen_;
        inPos_ = inLen_;
        if (inputEnded_) drained_ = true;
        return kPlatformOK;
    }
    // At the end of the input, a null input asks the resampler to flush what it holds back.
    std::size_t used = 0, made = 0;
    const soxr_error_t err =
        soxr_process(static_cast<soxr_t>(src_), inputEnded_ ? nullptr : in_.data() + inPos_ * 2,
                     inLen_ - inPos_, &used, out_.data(), out_.size() / 2, &made);
    if (err) return kAudioBadData;
    inPos_ += used;
    outLen_ = made;
    // Drained means that a flush produced nothing more. A call may also end with no output before
    // that, when the resampler is still gathering input; read then simply calls again.
    if (inputEnded_ && outLen_ == 0 && inPos_ == inLen_) drained_ = true;
    return kPlatformOK;
}

PlatformStatus CdAudioStream::read(std::uint8_t* out, std::size_t frames, bool littleEndian,
                                   std::size_t* got) {
    *got = 0;
    if (!out) return kPlatformBadArgument;
    // Clamping to the fixed length also cuts off surplus frames from the resampler.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(frames, framesLeft()));
    std::size_t done = 0;
    PlatformStatus status = kPlatformOK;
    if (direct_) {
        status = readDirect(out, want, littleEndian, &done);
    } else {
        while (done < want) {
            // Leftover output goes first, then silence once drained, and only then a refill, which
            // resets out_ and would lose frames not yet delivered.
            if (outPos_ < outLen_) {
                const std::size_t n = std::min(outLen_ - outPos_, want - done);
                std::uint8_t* p = out + done * kCdBytesPerFrame;
                const float* s = &out_[outPos_ * 2];
                for (std::size_t i = 0; i < n * 2; ++i) {
                    const std::uint16_t v = std::uint16_t(floatToPcm16(s[i]));
                    if (littleEndian)
                        putLE16(p + 2 * i, v);
                    else
                        putBE16(p + 2 * i, v);
                }
                outPos_ += n;
                done += n;
            } else if (drained_) {
                // The resampler's length can fall a frame short of the rounded-up count.
                std::memset(out + done * kCdBytesPerFrame, 0, (want - done) * kCdBytesPerFrame);
                done = want;
            } else {
                status = refill();
                if (status != kPlatformOK) break;
            }
        }
    }
    // Counted on failure as well, so framesLeft agrees with what the caller received.
    delivered_ += done;
    *got = done;
    return status;
}

}  // namespace tvx::audio

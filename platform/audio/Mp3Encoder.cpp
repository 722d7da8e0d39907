#include "platform/audio/Mp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace tvx {

namespace {
// LAME fills shared tables the first time an encoder is set up; two windows may start encoders
// at once.
std::mutex gLameSetupMutex;

// Frames handed to LAME per call: bounds the memory of one call whatever the caller offers.
constexpr std::size_t kMaxFramesPerCall = 1152 * 32;
constexpr std::uint32_t kDefaultBitRate = 128000;

bool supportedRate(std::uint32_t r) {
    switch (r) {
        case 8000:
        case 11025:
        case 12000:
        case 16000:
        case 22050:
        case 24000:
        case 32000:
        case 44100:
        case 48000:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool mp3EncTakesRate(std::uint32_t sampleRate) {
    return supportedRate(sampleRate);
}

namespace {

// LAME's algorithm quality (0 best, 9 fastest) for our three levels.
int lameQuality(int level) {
    switch (level) {
        case 1:
            return 2;  // high
        case 2:
            return 7;  // fast
        default:
            return 3;  // standard: LAME's own default
    }
}
}  // namespace

struct Mp3EncHandle {
    lame_global_flags* gf = nullptr;
    std::uint32_t rate = 0;
    std::uint16_t inChannels = 0;
    std::uint16_t outChannels = 0;
    std::uint32_t bitRate = kDefaultBitRate;
    int quality = 0;
    bool started = false;
    bool flushed = false;
    bool failed = false;
    std::uint8_t carry[4] = {};  // the start of a sample frame whose rest has not come yet
    std::size_t carryLen = 0;
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> pending;  // encoded bytes the caller has not taken yet
    std::size_t pendingPos = 0;

    ~Mp3EncHandle() {
        if (gf) lame_close(gf);
    }

    bool start() {
        lame_set_num_channels(gf, inChannels);
        lame_set_in_samplerate(gf, int(rate));
        lame_set_out_samplerate(gf, int(rate));
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, int(bitRate / 1000));
        lame_set_quality(gf, lameQuality(quality));
        lame_set_mode(gf, outChannels == 1 ? MONO : JOINT_STEREO);
        lame_set_bWriteVbrTag(gf, 1);  // the Info tag: decoders trim the delay and the padding
        std::lock_guard<std::mutex> lock(gLameSetupMutex);
        if (lame_init_params(gf) < 0) return false;
        started = true;
        return true;
    }

    std::size_t drain(std::uint8_t* out, std::size_t cap) {
        const std::size_t n = std::min(cap, pending.size() - pendingPos);
        if (n) std::memcpy(out, pending.data() + pendingPos, n);
        pendingPos += n;
        if (pendingPos == pending.size()) {
            pending.clear();
            pendingPos = 0;
        }
        return n;
    }
};

Mp3EncHandle* mp3EncOpen(std::uint32_t sampleRate, std::uint16_t channels, int quality) {
    if (!supportedRate(sampleRate) || (channels != 1 && channels != 2)) return nullptr;
    auto* h = new (std::nothrow) Mp3EncHandle;
    if (!h) return nullptr;
    {
        std::lock_guard<std::mutex> lock(gLameSetupMutex);
        h->gf = lame_init();
    }
    if (!h->gf) {
        delete h;
        return nullptr;
    }
    h->rate = sampleRate;
    h->inChannels = channels;
    h->outChannels = channels;
    h->quality = (quality >= 0 && quality <= 2) ? quality : 0;
    return h;
}

int mp3EncSetOutputFormat(Mp3EncHandle* h, const Mp3EncOutputFormat* f) {
    if (!h || !f || h->started) return -1;
    if (f->sampleRate != h->rate || f->channels < 1 || f->channels > h->inChannels) return -1;
    if (f->bitRate < 8000 || f->bitRate > 320000) return -1;
    h->outChannels = f->channels;
    h->bitRate = f->bitRate;
    return 0;
}

long mp3EncEncode(Mp3EncHandle* h, const std::uint8_t* pcm, std::size_t pcmBytes, std::size_t* consumed,
                  std::uint8_t* out, std::size_t outCapacity, const std::uint8_t* /*ancillary*/,
                  std::size_t* /*ancCount*/) {
    if (consumed) *consumed = 0;
    if (!h || !consumed || (!out && outCapacity) || (!pcm && pcmBytes) || h->failed) return -1;
    // Output of earlier calls goes first; new input waits so that memory stays bounded.
    if (h->pendingPos < h->pending.size()) return long(h->drain(out, outCapacity));
    try {
        if (!h->started && !h->start()) {
            h->failed = true;
            return -1;
        }
        if (pcmBytes == 0) {
            if (!h->flushed) {
                // A partial sample frame left at the end is no sample: it is dropped.
                h->carryLen = 0;
                h->flushed = true;
                h->pending.resize(7200);
                const int n = lame_encode_flush(h->gf, h->pending.data(), int(h->pending.size()));
                if (n < 0) {
                    h->failed = true;
                    h->pending.clear();
                    return -1;
                }
                h->pending.resize(std::size_t(n));
                h->pendingPos = 0;
            }
            return long(h->drain(out, outCapacity));
        }
        if (h->flushed) return -1;  // input after the end of the stream

        const std::size_t frameBytes = std::size_t(h->inChannels) * 2;
        const std::size_t available = h->carryLen + pcmBytes;
        std::size_t frames = std::min(available / frameBytes, kMaxFramesPerCall);
        // Bytes of this call's input that go into whole frames, plus the tail kept for later.
        std::size_t take = frames * frameBytes - std::min(frames * frameBytes, h->carryLen);
        if (frames < kMaxFramesPerCall) take = pcmBytes;  // everything else fits in the carry
        h->samples.resize(frames * h->inChannels);
        auto* dst = reinterpret_cast<std::uint8_t*>(h->samples.data());
        const std::size_t fromCarry = std::min(h->carryLen, frames * frameBytes);
        if (frames) {
            std::memcpy(dst, h->carry, fromCarry);
            std::memcpy(dst + fromCarry, pcm, frames * frameBytes - fromCarry);
        }
        // What is left of carry and input becomes the new carry (less than one frame).
        std::uint8_t rest[4];
        std::size_t restLen = 0;
        for (std::size_t i = fromCarry; i < h->carryLen; ++i) rest[restLen++] = h->carry[i];
        for (std::size_t i = frames * frameBytes - fromCarry; i < take; ++i) rest[restLen++] = pcm[i];
        std::memcpy(h->carry, rest, restLen);
        h->carryLen = restLen;
        *consumed = take;

        if (frames) {
            h->pending.resize(frames + frames / 4 + 7200);
            const int n = h->inChannels == 2
                              ? lame_encode_buffer_interleaved(h->gf, h->samples.data(), int(frames),
                                                               h->pending.data(), int(h->pending.size()))
                              : lame_encode_buffer(h->gf, h->samples.data(), h->samples.data(), int(frames),
                                                   h->pending.data(), int(h->pending.size()));
            if (n < 0) {
                h->failed = true;
                h->pending.clear();
                return -1;
            }
            h->pending.resize(std::size_t(n));
            h->pendingPos = 0;
        }
        return long(h->drain(out, outCapacity));
    } catch (const std::bad_alloc&) {
        h->failed = true;
        return -1;
    }
}

void mp3EncClose(Mp3EncHandle* h) {
    delete h;
}

std::size_t mp3EncInfoFrame(Mp3EncHandle* h, std::uint8_t* out, std::size_t capacity) {
    if (!h || !out || !h->flushed || h->failed || h->pendingPos < h->pending.size()) return 0;
    const std::size_t n = lame_get_lametag_frame(h->gf, out, capacity);
    return n <= capacity ? n : 0;
}

}  // namespace tvx

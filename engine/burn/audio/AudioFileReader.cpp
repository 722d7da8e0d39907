/*
 * Opens one audio file through a decoder and hands its samples out in blocks, either in the file's
 * own layout or converted to CD audio. The free functions are the interface: they test for a null
 * reader and pass on to MP3Reader, which is opened by its constructor. Its valid flag, frame count
 * and end flag outlive a close, so the length stays known after the file is released.
 */
#include "engine/burn/audio/AudioFileReader.h"

#include <memory>
#include <new>
#include <string>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/CdAudioStream.h"

namespace tvx {

using audio::AudioDecoder;
using audio::CdAudioStream;

// While the file is open, one of cd_ and decoder_ is set, never both; after close() neither is.
// The methods choose their path by testing cd_, not cdMode_.
class MP3Reader {
  public:
    // A null path becomes an empty one, which open() refuses. Running out of memory may throw from
    // here; create() catches it.
    MP3Reader(const char* path, bool cdMode) : path_(path ? path : ""), cdMode_(cdMode) {
        valid_ = open() == kNoErr;
    }

    Status open();
    // Leaves valid_ set, and that is why a later open() returns at once without opening the file
    // again.
    void close() {
        cd_.reset();
        decoder_.reset();
    }
    Status next(int count, void* buffer, long* outBytes, bool swap);
    Status readBytes(std::uint32_t offset, std::uint32_t count, void* buffer);
    const AudioDecoder* decoder() const { return cd_ ? &cd_->decoder() : decoder_.get(); }

    std::uint32_t frameCount_ = 0;
    std::string path_;
    bool endOfData_ = false;
    std::uint32_t blockSize_ = kCDDABlockSize;
    bool valid_ = false;
    bool cdMode_ = false;
    std::unique_ptr<AudioDecoder> decoder_;  // native mode
    std::unique_ptr<CdAudioStream> cd_;      // CD mode (owns its decoder)
};

namespace {

// Decoder statuses without a case of their own count as a damaged file.
Status engineStatus(PlatformStatus s) {
    switch (s) {
        case kPlatformOK:
            return kNoErr;
        case audio::kAudioNotFound:
            return kAudioErrNotFound;
        case audio::kAudioNotRegularFile:
        case audio::kAudioUnknownFormat:
            return kAudioErrNoSoundTrack;
        case audio::kAudioIOError:
            return kAudioErrIO;
        case audio::kAudioTruncated:
            return kAudioErrTruncated;
        case audio::kAudioUnsupported:
            return kAudioErrUnsupported;
        case audio::kAudioTooLarge:
            return kAudioErrTooLarge;
        case audio::kAudioNoSound:
            return kAudioErrNoSound;
        case kPlatformNoMemory:
            return kErrNoMemory;
        case kPlatformBadArgument:
            return kErrBadArgument;
        default:
            return kAudioErrDamaged;
    }
}

}  // namespace

Status MP3Reader::open() {
    if (valid_) return kNoErr;
    close();
    if (path_.empty()) return kAudioErrNotFound;
    std::unique_ptr<AudioDecoder> dec;
    PlatformStatus st = AudioDecoder::open(path_, &dec);
    if (st != kPlatformOK) return engineStatus(st);
    std::uint64_t frames = dec->format().frames;
    if (cdMode_) {
        // The decoder moves into the CD stream, whose count of converted frames then replaces the
        // file's own.
        st = CdAudioStream::create(std::move(dec), &cd_);
        if (st != kPlatformOK) return engineStatus(st);
        frames = cd_->frames();
    } else {
        decoder_ = std::move(dec);
    }
    // The frame count is a 32-bit field: a longer file (over a day at 44.1 kHz) is refused
    // rather than burnt cut short.
    if (frames > 0xFFFFFFFFull) {
        // The decoder is already stored at this point; without the close a reader that is not
        // valid could still deliver samples.
        close();
        return kAudioErrTooLarge;
    }
    frameCount_ = std::uint32_t(frames);
    endOfData_ = false;
    valid_ = true;
    return kNoErr;
}

// Only whole frames are asked for: with one block of 1000 bytes and 6-byte frames that is 166
// frames, so at most 996 bytes. A CD sector of 2352 bytes holds 588 frames of 4 bytes.
Status MP3Reader::next(int count, void* buffer, long* outBytes, bool swap) {
    if (outBytes) *outBytes = 0;
    if (count <= 0 || !buffer) return kNoErr;
    const AudioDecoder* d = decoder();
    if (!d) return kNoErr;
    const std::size_t frameBytes = cd_ ? audio::kCdBytesPerFrame : d->format().bytesPerFrame();
    // Multiplied in 64 bits, since count times block size can pass 32 bits.
    const std::uint64_t capacity = std::uint64_t(count) * blockSize_;
    const std::size_t frames = std::size_t(capacity / frameBytes);
    std::size_t got = 0;
    PlatformStatus st;
    if (cd_) {
        st = cd_->read(static_cast<std::uint8_t*>(buffer), frames, swap, &got);
    } else {
        st = decoder_->readPcm(static_cast<std::uint8_t*>(buffer), frames, swap, &got);
    }
    // Set before the status is looked at, so frames decoded ahead of an error are still reported.
    if (outBytes) *outBytes = long(got * frameBytes);
    const std::uint64_t left = cd_ ? cd_->framesLeft() : decoder_->framesLeft();
    // The flag rises in the same call that delivers the last frames, so a caller must use those
    // bytes before it stops.
    if (st != kPlatformOK || left == 0) endOfData_ = true;
    return engineStatus(st);
}

// The open check comes first: a closed reader gives kAudioErrNotOpen even for a count of 0. On
// kAudioErrTruncated the buffer may hold the part that was read.
Status MP3Reader::readBytes(std::uint32_t offset, std::uint32_t count, void* buffer) {
    const AudioDecoder* d = decoder();
    if (!d) return kAudioErrNotOpen;
    if (count == 0) return kNoErr;
    if (!buffer) return kErrBadArgument;
    std::size_t got = 0;
    if (d->readFileBytes(offset, buffer, count, &got) != kPlatformOK) return kAudioErrIO;
    return got < count ? kAudioErrTruncated : kNoErr;
}

namespace {
// Null means only that memory ran out. A file that fails to open still gives a reader, with valid_
// false, which the caller must release with termAudio.
MP3Reader* create(const char* path, bool cdMode) {
    try {
        return new MP3Reader(path, cdMode);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace

MP3Reader* initAudio(const char* path) {
    return create(path, false);
}
MP3Reader* initAudioForCD(const char* path) {
    return create(path, true);
}

int isValidAudioFile(MP3Reader* r) {
    return r && r->valid_ ? 1 : 0;
}

void termAudio(MP3Reader* r) {
    delete r;
}

Status OpenMP3(MP3Reader* r) {
    if (!r) return kErrBadArgument;
    // Opening allocates, and the exception must become a status here, as in create().
    try {
        return r->open();
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

Status CloseMP3(MP3Reader* r) {
    if (r) r->close();
    return kNoErr;
}

void SetBlockSize(MP3Reader* r, std::uint32_t bytes) {
    if (r) r->blockSize_ = bytes;
}

std::uint32_t GetBlockSize(MP3Reader* r) {
    return r ? r->blockSize_ : 0;
}

Status GetNextCDDABlock(MP3Reader* r, int count, void* buffer, long* outBytes, bool swap) {
    if (!r) {
        if (outBytes) *outBytes = 0;
        return kErrBadArgument;
    }
    return r->next(count, buffer, outBytes, swap);
}

int isEndOfFile(MP3Reader* r) {
    return r && r->endOfData_ ? 1 : 0;
}

std::uint32_t GetMP3FrameCount(MP3Reader* r) {
    return r ? r->frameCount_ : 0;
}

// Needs an open decoder as well as valid_, so it answers false after CloseMP3. Each output pointer
// may be null.
bool GetAudioFormat(MP3Reader* r, std::uint32_t* sampleRate, std::uint16_t* channels,
                    std::uint16_t* bitsPerSample) {
    if (!r || !r->valid_ || !r->decoder()) return false;
    const audio::AudioFormat& f = r->decoder()->format();
    if (sampleRate) *sampleRate = r->cdMode_ ? audio::kCdSampleRate : f.sampleRate;
    if (channels) *channels = r->cdMode_ ? 2 : f.channels;
    if (bitsPerSample) *bitsPerSample = r->cdMode_ ? 16 : f.bitsPerSample;
    return true;
}

Status ReadBytes(MP3Reader* r, std::uint32_t offset, std::uint32_t count, void* buffer) {
    if (!r) return kErrBadArgument;
    return r->readBytes(offset, count, buffer);
}

}  // namespace tvx

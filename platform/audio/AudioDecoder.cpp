/*
 * Opens an audio file by its contents and hands out its frames as floats or as packed integer PCM.
 * AudioDecoder::open checks the descriptor, sniffs the container and starts either the libsndfile
 * or the mpg123 subclass, whose start fills format_ and must succeed before anything is read.
 * readFloat and readPcm cap a request at the frames left, call the subclass's decodeFloat,
 * decodeShort or decodeInt, and pass the outcome to finishRead, which advances position_ and turns
 * a short result into an error. The base class owns the file descriptor, while each subclass owns
 * its library handle.
 */
#include "platform/audio/AudioDecoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

#include "platform/audio/SampleConversion.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Log.h"
#include "platform/files/FileIO.h"

namespace tvx::audio {

namespace {

// Frames converted per step; bounds the scratch memory whatever the caller asks for.
constexpr std::size_t kChunkFrames = 4096;

// Reads WAVE and AIFF through libsndfile. Integer formats use the library's own conversions; float
// and double sources set floatSamples_, and their integer reads detour through floats_.
class SndfileDecoder final : public AudioDecoder {
  public:
    // Runs before the base destructor, so libsndfile lets go of the file while the descriptor is
    // still open. sf_ is null when start never ran or the open failed.
    ~SndfileDecoder() override {
        if (sf_) sf_close(sf_);
    }

    // Opens the library on fd and cross-checks its view of the file against the header parsed
    // beforehand. fd_ is set first, so the base destructor closes the descriptor even when a check
    // below fails.
    PlatformStatus start(int fd, const PcmHeader& header) {
        fd_ = fd;
        SF_INFO info{};
        // The final 0 tells libsndfile to leave the descriptor open on sf_close; the base class
        // closes it, and a second close could hit an unrelated file that got the same number.
        sf_ = sf_open_fd(fd, SFM_READ, &info, 0);
        if (!sf_) {
            logf(LogLevel::Info, "audio: libsndfile refuses the file: %s", sf_strerror(nullptr));
            // Plain integer PCM is within the library's reach, so a refusal is put down to damage;
            // for other encodings it may simply lack support.
            return header.integerPcm ? kAudioBadData : kAudioUnsupported;
        }
        sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (info.channels != header.channels || info.frames < 0 || info.samplerate <= 0) return kAudioBadData;
        // An AIFF rate can have a fraction while the library reports an integer, so the two are
        // compared after rounding.
        if (std::lround(header.sampleRate) != info.samplerate) return kAudioBadData;
        // For plain PCM the header and the library must agree on the length; anything else means
        // the two read the file differently and neither can be trusted. AIFF sound data may be
        // padded past COMM's frames (block alignment), which the library counts as frames: COMM
        // holds the length there, and the header check made sure the data holds it.
        const bool aiff =
            header.container == AudioContainer::Aiff || header.container == AudioContainer::Aifc;
        // With 1000 frames in COMM, an AIFF passes when the library counts 1024, and keeps 1000 as
        // its length, but fails at 990; a WAVE must match exactly. Other encodings skip this test
        // and take the library's count.
        if (header.integerPcm &&
            (aiff ? std::uint64_t(info.frames) < header.frames : std::uint64_t(info.frames) != header.frames))
            return kAudioBadData;
        format_.container = header.container;
        format_.sampleRate = std::uint32_t(info.samplerate);
        format_.channels = std::uint16_t(info.channels);
        format_.frames = header.integerPcm ? header.frames : std::uint64_t(info.frames);
        // bitsPerSample sets the sample width readPcm writes, which need not be the width stored
        // in the file: compressed and floating-point sources come out as 16 bits.
        switch (info.format & SF_FORMAT_SUBMASK) {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
                format_.bitsPerSample = 8;
                break;
            case SF_FORMAT_PCM_24:
                format_.bitsPerSample = 24;
                break;
            case SF_FORMAT_PCM_32:
                format_.bitsPerSample = 32;
                break;
            case SF_FORMAT_FLOAT:
            case SF_FORMAT_DOUBLE:
                // The library hands floating-point samples to an integer read unscaled (a sample
                // of 0.5 reads as 0), or scaled to the file's own peak when asked: neither is the
                // sound. Integer reads of these go through floats here, scaled by full scale.
                floatSamples_ = true;
                format_.bitsPerSample = 16;
                break;
            default:
                format_.bitsPerSample = 16;
                break;
        }
        return kPlatformOK;
    }

  protected:
    PlatformStatus decodeFloat(float* out, std::size_t frames, std::size_t* got) override {
        return done(sf_readf_float(sf_, out, sf_count_t(frames)), got);
    }
    PlatformStatus decodeShort(std::int16_t* out, std::size_t frames, std::size_t* got) override {
        if (!floatSamples_) return done(sf_readf_short(sf_, out, sf_count_t(frames)), got);
        const PlatformStatus st = decodeToFloats(frames, got);
        const std::size_t n = *got * format_.channels;
        for (std::size_t i = 0; i < n; ++i) out[i] = floatToPcm16(floats_[i]);
        return st;
    }
    PlatformStatus decodeInt(std::int32_t* out, std::size_t frames, std::size_t* got) override {
        if (!floatSamples_) return done(sf_readf_int(sf_, out, sf_count_t(frames)), got);
        const PlatformStatus st = decodeToFloats(frames, got);
        const std::size_t n = *got * format_.channels;
        for (std::size_t i = 0; i < n; ++i) out[i] = floatToPcm32(floats_[i]);
        return st;
    }

  private:
    // Turns a libsndfile frame count into a status. A short count without an error still answers
    // OK here; finishRead is what reports it as truncated.
    PlatformStatus done(sf_count_t n, std::size_t* got) {
        *got = n > 0 ? std::size_t(n) : 0;
        if (n < 0 || sf_error(sf_) != SF_ERR_NO_ERROR) return kAudioBadData;
        return kPlatformOK;
    }
    PlatformStatus decodeToFloats(std::size_t frames, std::size_t* got) {
        floats_.resize(frames * format_.channels);
        return done(sf_readf_float(sf_, floats_.data(), sf_count_t(frames)), got);
    }
    SNDFILE* sf_ = nullptr;
    bool floatSamples_ = false;
    std::vector<float> floats_;
};

// Decodes MPEG audio through mpg123, which is restricted to 16-bit output; the float and 32-bit
// reads are derived from decodeShort by way of tmp_.
class Mpg123Decoder final : public AudioDecoder {
  public:
    ~Mpg123Decoder() override {
        if (mh_) {
            mpg123_close(mh_);
            mpg123_delete(mh_);
        }
    }

    PlatformStatus start(int fd) {
        static std::once_flag once;
        // Library-wide setup, run once per process even if several threads open files together.
        std::call_once(once, [] { mpg123_init(); });
        fd_ = fd;
        int err = MPG123_OK;
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) return kPlatformNoMemory;
        // Gapless: encoder delay and padding are not part of the track. No "Frankenstein"
        // streams: a file whose format changes half-way is damaged, not a second song.
        mpg123_param(mh_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0);
        // Clears mpg123's accepted output formats, then allows signed 16-bit alone at each rate it
        // supports. decodeShort relies on this when it counts two bytes per sample.
        mpg123_format_none(mh_);
        const long* rates = nullptr;
        std::size_t nrates = 0;
        mpg123_rates(&rates, &nrates);
        for (std::size_t i = 0; i < nrates; ++i)
            mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_fd(mh_, fd) != MPG123_OK) return kAudioBadData;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) return kAudioBadData;
        if (encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2) || rate <= 0)
            return kAudioBadData;
        // An encoder's Info tag announces the length; a scan of every frame tells what is there.
        // Less than announced is a truncated file: decoding would end early in the middle of a
        // burn, so it is refused now.
        long delay = -1;
        double unused = 0;
        // Without a tag giving the encoder delay, the length before the scan may be just an
        // estimate, so it is not held against the file.
        const bool tagged =
            mpg123_getstate(mh_, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
        const off_t announced = mpg123_length(mh_);
        if (mpg123_scan(mh_) != MPG123_OK) return kAudioBadData;
        off_t length = mpg123_length(mh_);
        if (length <= 0) return kAudioBadData;
        // If the tag promises 1,000,000 frames, a scan that finds 990,000 is refused, and one that
        // finds 1,000,500 is cut back to 1,000,000. An untagged file takes the scanned length.
        if (tagged && announced > 0) {
            if (length < announced) return kAudioTruncated;
            length = announced;  // frames after the announced end are not decoded
        }
        format_.container = AudioContainer::Mpeg;
        format_.sampleRate = std::uint32_t(rate);
        format_.channels = std::uint16_t(channels);
        format_.bitsPerSample = 16;
        format_.frames = std::uint64_t(length);
        rate_ = rate;
        return kPlatformOK;
    }

  protected:
    // mpg123 counts bytes, so the request is turned into bytes and back: 100 stereo frames are 400
    // bytes. The loop continues because one read may deliver less than asked. On an error *got
    // stays 0, even if earlier passes filled part of out.
    PlatformStatus decodeShort(std::int16_t* out, std::size_t frames, std::size_t* got) override {
        const std::size_t frameBytes = std::size_t(format_.channels) * 2;
        auto* p = reinterpret_cast<unsigned char*>(out);
        std::size_t have = 0;
        const std::size_t want = frames * frameBytes;
        *got = 0;
        while (have < want && !ended_) {
            std::size_t n = 0;
            const int r = mpg123_read(mh_, p + have, want - have, &n);
            have += n;
            if (r == MPG123_DONE) {
                // Stays set, so later calls return no frames without touching mpg123 again.
                ended_ = true;
            } else if (r == MPG123_NEW_FORMAT) {
                // This result may merely announce the format already in use, so it is an error
                // only if rate, channels or encoding differ from what start recorded.
                long rate = 0;
                int ch = 0, enc = 0;
                mpg123_getformat(mh_, &rate, &ch, &enc);
                if (rate != rate_ || ch != format_.channels || enc != MPG123_ENC_SIGNED_16)
                    return kAudioBadData;
            } else if (r != MPG123_OK) {
                logf(LogLevel::Info, "audio: mpg123: %s", mpg123_strerror(mh_));
                return kAudioBadData;
            } else if (n == 0) {
                ended_ = true;  // no progress and no error: treat as the end, never spin
            }
        }
        *got = have / frameBytes;
        return kPlatformOK;
    }
    PlatformStatus decodeFloat(float* out, std::size_t frames, std::size_t* got) override {
        const PlatformStatus st = decodeToTemp(frames, got);
        const std::size_t n = *got * format_.channels;
        // Full scale maps to -1.0 up to just under 1.0: 16384 becomes 0.5 and -32768 becomes -1.0.
        for (std::size_t i = 0; i < n; ++i) out[i] = float(tmp_[i]) * (1.0f / 32768.0f);
        return st;
    }
    PlatformStatus decodeInt(std::int32_t* out, std::size_t frames, std::size_t* got) override {
        const PlatformStatus st = decodeToTemp(frames, got);
        const std::size_t n = *got * format_.channels;
        // Puts the 16-bit sample in the top half, the left-aligned form readPcm expects: 1 becomes
        // 65536. The shift is done unsigned because left-shifting a negative value is not
        // portable.
        for (std::size_t i = 0; i < n; ++i) out[i] = std::int32_t(std::uint32_t(std::int32_t(tmp_[i])) << 16);
        return st;
    }

  private:
    PlatformStatus decodeToTemp(std::size_t frames, std::size_t* got) {
        tmp_.resize(frames * format_.channels);
        return decodeShort(tmp_.data(), frames, got);
    }

    mpg123_handle* mh_ = nullptr;
    std::vector<std::int16_t> tmp_;
    long rate_ = 0;
    bool ended_ = false;
};

}  // namespace

// Runs after the subclass destructor has released its library handle, which still refers to this
// descriptor.
AudioDecoder::~AudioDecoder() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads raw file bytes, not decoded sound, and leaves position_ alone. Whatever the failure, the
// caller sees kAudioIOError, with *got still set to the count reported.
PlatformStatus AudioDecoder::readFileBytes(std::uint64_t offset, void* out, std::size_t count,
                                           std::size_t* got) const {
    std::uint64_t n = 0;
    const PlatformStatus s = files::readAtOffset(fd_, out, count, offset, &n);
    *got = std::size_t(n);
    return s == kPlatformOK ? kPlatformOK : kAudioIOError;
}

PlatformStatus AudioDecoder::open(const std::string& path, std::unique_ptr<AudioDecoder>* out) {
    if (!out) return kPlatformBadArgument;
    out->reset();
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; such files are then turned away by the S_ISREG
    // test.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? kAudioNotFound : kAudioIOError;
    struct stat st {};
    // Examines the open descriptor rather than the path, so the file checked is the file decoded
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return kAudioIOError;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return kAudioNotRegularFile;
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size > kMaxAudioFileBytes) {
        ::close(fd);
        return kAudioTooLarge;
    }
    try {
        const AudioContainer kind = sniffContainer(fd, size);
        PlatformStatus status;
        std::unique_ptr<AudioDecoder> dec;
        if (kind == AudioContainer::Mpeg) {
            auto m = std::make_unique<Mpg123Decoder>();
            status = m->start(fd);
            dec = std::move(m);
        } else if (kind != AudioContainer::Unknown) {
            PcmHeader header;
            status = readPcmHeader(fd, size, &header);
            auto s = std::make_unique<SndfileDecoder>();
            // A header that failed to parse never reaches the library; its status falls through to
            // the common exit below.
            if (status == kPlatformOK) status = s->start(fd, header);
            dec = std::move(s);
        } else {
            ::close(fd);
            return kAudioUnknownFormat;
        }
        // start normally sets fd_ itself, but it is skipped when the header is bad, and this
        // assignment covers that case.
        dec->fd_ = fd;  // the decoder closes it from here on, success or not
        // The limits are tested before emptiness, so an empty file with an unsupported rate
        // answers kAudioUnsupported. An MPEG file without frames was already refused in start as
        // kAudioBadData.
        if (status == kPlatformOK) {
            const AudioFormat& f = dec->format_;
            if (f.channels == 0 || f.channels > kMaxAudioChannels || f.sampleRate < kMinAudioRate ||
                f.sampleRate > kMaxAudioRate)
                status = kAudioUnsupported;
            else if (f.frames == 0)
                status = kAudioNoSound;  // whole, and empty: not damaged
        }
        if (status != kPlatformOK) return status;
        *out = std::move(dec);
        return kPlatformOK;
    } catch (const std::bad_alloc&) {
        return kPlatformNoMemory;
    }
}

// Common bookkeeping after a decode step. Frames obtained are counted in position_ and reported
// even when st is an error, and a decoder error takes precedence over kAudioTruncated.
PlatformStatus AudioDecoder::finishRead(std::size_t asked, std::size_t got, PlatformStatus st,
                                        std::size_t* out) {
    position_ += got;
    *out = got;
    if (st != kPlatformOK) return st;
    // The length was promised at open; a decoder that runs dry before it was lying or the file
    // changed under us.
    if (got < asked) return kAudioTruncated;
    return kPlatformOK;
}

PlatformStatus AudioDecoder::readFloat(float* out, std::size_t frames, std::size_t* got) {
    *got = 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(frames, framesLeft()));
    // At the end of the track this answers OK with *got at 0, which is how a caller tells the end
    // from a truncated file.
    if (n == 0) return kPlatformOK;
    std::size_t g = 0;
    const PlatformStatus st = decodeFloat(out, n, &g);
    return finishRead(n, std::min(g, n), st, got);
}

// Writes interleaved, tightly packed samples in the requested byte order; out must hold frames *
// channels * (bitsPerSample / 8) bytes. After a failure *got still tells how many frames at the
// start of out were filled.
PlatformStatus AudioDecoder::readPcm(std::uint8_t* out, std::size_t frames, bool littleEndian,
                                     std::size_t* got) {
    *got = 0;
    const std::size_t ch = format_.channels;
    // Allocated on first use and kept for later calls. The nothrow form makes a failed allocation
    // a status rather than an exception; at eight channels the buffer is 4096 * 8 * 4 = 131072
    // bytes.
    if (!scratch_) {
        scratch_.reset(new (std::nothrow) std::int32_t[kChunkFrames * ch]);
        if (!scratch_) return kPlatformNoMemory;
    }
    std::size_t total = 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(frames, framesLeft()));
    const std::size_t width = format_.bitsPerSample / 8;
    while (total < n) {
        // A request for 10000 frames runs as steps of 4096, 4096 and 1808.
        const std::size_t want = std::min(kChunkFrames, n - total);
        std::size_t g = 0;
        PlatformStatus st;
        if (width == 2) {
            // The 32-bit scratch buffer doubles as 16-bit storage; a step fills at most half of
            // it.
            auto* s = reinterpret_cast<std::int16_t*>(scratch_.get());
            st = decodeShort(s, want, &g);
            g = std::min(g, want);
            std::uint8_t* p = out + total * ch * 2;
            const std::size_t samples = g * ch;
            if (littleEndian) {
                for (std::size_t i = 0; i < samples; ++i) putLE16(p + 2 * i, std::uint16_t(s[i]));
            } else {
                for (std::size_t i = 0; i < samples; ++i) putBE16(p + 2 * i, std::uint16_t(s[i]));
            }
        } else {
            st = decodeInt(scratch_.get(), want, &g);
            g = std::min(g, want);
            std::uint8_t* p = out + total * ch * width;
            const std::size_t samples = g * ch;
            for (std::size_t i = 0; i < samples; ++i) {
                const std::uint32_t v = std::uint32_t(scratch_[i]);
                std::uint8_t* q = p + i * width;
                // Left-aligned: the top `width` bytes are the sample.
                for (std::size_t b = 0; b < width; ++b) {
                    // For a 24-bit sample v = 0x12345600 the bytes taken are 12, 34, 56.
                    // Big-endian stores them in that order; little-endian mirrors the index and
                    // stores 56, 34, 12.
                    const std::uint8_t byte = std::uint8_t(v >> (24 - 8 * b));
                    q[littleEndian ? width - 1 - b : b] = byte;
                }
            }
        }
        std::size_t accounted = 0;
        // Settled per step, so position_ matches the frames delivered even if a later step fails.
        // A step shorter than want ends the loop here, so the loop cannot spin on a decoder that
        // returns nothing.
        const PlatformStatus fin = finishRead(want, g, st, &accounted);
        total += accounted;
        if (fin != kPlatformOK) {
            *got = total;
            return fin;
        }
    }
    *got = total;
    return kPlatformOK;
}

}  // namespace tvx::audio

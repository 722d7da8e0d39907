/*
 * Encodes a list of audio files to MP3, or copies those that are already MP3 by name when
 * converting. run walks the items and gives each to encodeItem or copyItem, whose answer decides
 * whether the run goes on. encodeItem reads samples through a PcmSource, which hides whether they
 * come from a decoder, a resampled stream or a bare file, and feeds them to the encoder until it
 * has been flushed. Progress is kept in atomic byte counters, and the current name and the list of
 * opened encoders under a mutex, so another thread can read them during the run.
 */
#include "platform/audio/Mp3EncodeRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/CdAudioStream.h"
#include "platform/audio/Mp3Encoder.h"
#include "platform/audio/SampleConversion.h"

namespace tvx::audio {

namespace {

// One read's worth of samples: 576 frames of 16-bit stereo or 1152 of mono.
constexpr std::size_t kPcmBufferBytes = 2304;
constexpr std::size_t kOutputBufferBytes = 8192;
constexpr int kCopyChunks = 100;
constexpr char kAncillary[] = "Ancillary Data";
// Drops the terminating null, leaving the 14 characters of the text.
constexpr std::size_t kAncillaryBytes = sizeof kAncillary - 1;
constexpr std::uint32_t kRawRate = 44100;
constexpr std::uint16_t kRawChannels = 2;
constexpr bool kHostLittleEndian = std::endian::native == std::endian::little;

// A leading dot counts here, so ".mp3" gives "mp3"; dots in folder names do not.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Gives 0 for a file that cannot be examined, so it adds nothing to the progress totals.
double sizeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

// Interleaved 16-bit host-order samples of one input, and how many input bytes they stand for.
class PcmSource {
  public:
    virtual ~PcmSource() = default;
    // Up to n bytes; 0 at the end, -1 on a read error.
    virtual long read(std::uint8_t* out, std::size_t n) = 0;
    // Counts from the start of the input, not since the last read; encodeItem takes the
    // difference.
    virtual double inputBytesRead() const = 0;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
};

// Feeds the encoder at the file's own rate and channel count. Progress is the decoded share of the
// frames applied to the file size, so compressed files count in file bytes: 1000 of 4000 frames in
// a file of 1000000 bytes stand for 250000.
class DecodedSource final : public PcmSource {
  public:
    DecodedSource(std::unique_ptr<AudioDecoder> d, double fileBytes)
        : decoder_(std::move(d)), bytes_(fileBytes) {
        rate = decoder_->format().sampleRate;
        channels = decoder_->format().channels;
    }
    long read(std::uint8_t* out, std::size_t n) override {
        const std::size_t frameBytes = std::size_t(channels) * 2;
        // Only whole frames are read; a buffer smaller than one frame gives 0, which the caller
        // takes for the end.
        const std::size_t frames = n / frameBytes;
        if (frames == 0) return 0;
        std::size_t got = 0;
        if (decoder_->format().bitsPerSample == 16) {
            if (decoder_->readPcm(out, frames, kHostLittleEndian, &got) != kNoErr) return -1;
        } else {
            floats_.resize(frames * channels);
            if (decoder_->readFloat(floats_.data(), frames, &got) != kNoErr) return -1;
            for (std::size_t i = 0; i < got * channels; ++i) {
                // Copied bytewise because out is a byte buffer with no promise of alignment for
                // 16-bit access. The value stays in host order, as the base class requires.
                const std::int16_t v = floatToPcm16(floats_[i]);
                std::memcpy(out + 2 * i, &v, 2);
            }
        }
        done_ += got;
        return long(got * frameBytes);
    }
    double inputBytesRead() const override {
        const std::uint64_t total = decoder_->format().frames;
        // A file without frames counts as wholly read, which also avoids dividing by zero.
        return total == 0 ? bytes_ : bytes_ * double(done_) / double(total);
    }

  private:
    std::unique_ptr<AudioDecoder> decoder_;
    double bytes_;
    std::uint64_t done_ = 0;
    std::vector<float> floats_;
};

// A decoded file at a rate the encoder does not take, as CD audio (44.1 kHz stereo).
class ResampledSource final : public PcmSource {
  public:
    ResampledSource(std::unique_ptr<CdAudioStream> s, double fileBytes)
        : stream_(std::move(s)), bytes_(fileBytes) {
        rate = kCdSampleRate;
        channels = 2;
    }
    long read(std::uint8_t* out, std::size_t n) override {
        std::size_t got = 0;
        if (stream_->read(out, n / kCdBytesPerFrame, kHostLittleEndian, &got) != kNoErr) return -1;
        return long(got * kCdBytesPerFrame);
    }
    // Measured in frames delivered at 44.1 kHz, since the stream's total is in those too; the
    // share is the same as in source frames.
    double inputBytesRead() const override {
        const std::uint64_t total = stream_->frames();
        return total == 0 ? bytes_ : bytes_ * double(total - stream_->framesLeft()) / double(total);
    }

  private:
    std::unique_ptr<CdAudioStream> stream_;
    double bytes_;
};

// A file taken as raw 16-bit stereo samples from its first byte.
class RawSource final : public PcmSource {
  public:
    // Takes over the descriptor and closes it in the destructor. Bytes are swapped only when the
    // file's order differs from the host's.
    RawSource(int fd, bool littleEndian) : fd_(fd), swap_(littleEndian != kHostLittleEndian) {
        rate = kRawRate;
        channels = kRawChannels;
    }
    ~RawSource() override { ::close(fd_); }
    long read(std::uint8_t* out, std::size_t n) override {
        ssize_t got;
        do got = ::read(fd_, out, n);
        while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        if (swap_)
            for (ssize_t i = 0; i + 1 < got; i += 2) std::swap(out[i], out[i + 1]);
        read_ += double(got);
        return long(got);
    }
    double inputBytesRead() const override { return read_; }

  private:
    int fd_;
    bool swap_;
    double read_ = 0;
};

// CannotOpen ends the whole run in encodeItem, while NotAudio only skips the item.
enum class SourceOpen { Opened, CannotOpen, NotAudio };

// The file itself could not be read (as against read and found to hold no audio we decode).
bool unreadable(PlatformStatus s) {
    return s == kAudioNotFound || s == kAudioNotRegularFile || s == kAudioIOError || s == kAudioTooLarge;
}

// A file with no header the decoder knows is taken as raw samples only when its name says it is a
// CD track copied as bare samples.
bool rawTrackName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == "aif" || ext == "aiff" || ext == "cda" || ext == "cdda";
}

// Chooses the source for a path. A rate the encoder takes with one or two channels is decoded as
// it is; anything else decodable, such as six channels, goes through CdAudioStream. *out is set
// only when the answer is Opened.
SourceOpen openSource(const std::string& path, std::unique_ptr<PcmSource>* out) {
    std::unique_ptr<AudioDecoder> decoder;
    const PlatformStatus s = AudioDecoder::open(path, &decoder);
    if (s == kNoErr) {
        const AudioFormat& f = decoder->format();
        if (mp3EncTakesRate(f.sampleRate) && f.channels >= 1 && f.channels <= 2) {
            *out = std::make_unique<DecodedSource>(std::move(decoder), sizeOf(path));
            return SourceOpen::Opened;
        }
        std::unique_ptr<CdAudioStream> stream;
        if (CdAudioStream::create(std::move(decoder), &stream) != kNoErr) return SourceOpen::NotAudio;
        *out = std::make_unique<ResampledSource>(std::move(stream), sizeOf(path));
        return SourceOpen::Opened;
    }
    if (unreadable(s)) return SourceOpen::CannotOpen;
    // Anything else would be encoded as noise.
    if (s != kAudioUnknownFormat || !rawTrackName(path)) return SourceOpen::NotAudio;
    // O_NONBLOCK keeps the open from hanging on a pipe with no writer. The type is then checked on
    // the descriptor itself, so it holds for the very file that will be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return SourceOpen::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return SourceOpen::CannotOpen;
    }
    *out = std::make_unique<RawSource>(fd, true);
    return SourceOpen::Opened;
}

// False when either path cannot be examined, so a destination that does not exist yet passes.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Default for options_.write. Answers n or -1 and never a partial count, which is what writeAll
// compares against.
long writeToFd(int fd, const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        done += std::size_t(w);
    }
    return long(done);
}

}  // namespace

// Follows the same decisions as openSource and must change along with it. A file that cannot be
// read is accepted here, and the run then reports it.
bool mp3EncodeRunTakes(const std::string& path) {
    std::unique_ptr<AudioDecoder> decoder;
    const PlatformStatus s = AudioDecoder::open(path, &decoder);
    return s == kNoErr || unreadable(s) || (s == kAudioUnknownFormat && rawTrackName(path));
}

// Replaces stored values out of range: a quality outside 0 to 2 becomes 0, a bit rate of zero or
// less becomes 128000, and channel counts other than 1 and 2 become 2. A stored 192 gives 192000
// bits a second.
Mp3EncodeSettings mp3SettingsFromStored(int quality, int kbitPerSecond, int channels) {
    Mp3EncodeSettings s;
    s.quality = quality >= 0 && quality <= 2 ? quality : 0;
    s.bitRate = kbitPerSecond <= 0 ? 128000u : std::uint32_t(kbitPerSecond) * 1000u;
    s.channels = channels == 1 || channels == 2 ? std::uint16_t(channels) : std::uint16_t(2);
    return s;
}

Mp3EncodeRun::Mp3EncodeRun(Options options) : options_(std::move(options)) {
    if (!options_.write) options_.write = writeToFd;
}

// Returns a copy made under the lock, because run replaces the name at each item.
std::string Mp3EncodeRun::fileName() const {
    std::lock_guard<std::mutex> g(mutex_);
    return fileName_;
}

std::vector<Mp3EncodeOpen> Mp3EncodeRun::opens() const {
    std::lock_guard<std::mutex> g(mutex_);
    return opens_;
}

// A load followed by a store is not one atomic step, so only the thread in run may call this;
// other threads just read the counters.
void Mp3EncodeRun::addRead(double n) {
    currentRead_.store(currentRead_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    overallRead_.store(overallRead_.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

bool Mp3EncodeRun::writeAll(int fd, const std::uint8_t* data, std::size_t n) {
    // Nothing to write is success without a call, as the encoder may take input and give no bytes
    // back.
    return n == 0 || options_.write(fd, data, n) == long(n);
}

Mp3EncodeResult Mp3EncodeRun::run() {
    Mp3EncodeResult result;
    double total = 0;
    // The total is complete before the first item, so overall progress has a fixed end.
    for (const Mp3EncodeItem& item : options_.items) total += sizeOf(item.input);
    overallTotal_.store(total, std::memory_order_release);
    overallRead_.store(0, std::memory_order_release);
    for (const Mp3EncodeItem& item : options_.items) {
        if (cancelRequested()) break;
        currentRead_.store(0, std::memory_order_release);
        currentTotal_.store(sizeOf(item.input), std::memory_order_release);
        {
            std::lock_guard<std::mutex> g(mutex_);
            fileName_ = item.displayName;
        }
        // Decided by the extension alone; the contents are not looked at. Outside Conversion mode
        // an MP3 source is decoded and encoded again.
        const bool copy = options_.mode == Mp3EncodeMode::Conversion && lowerExtension(item.input) == "mp3";
        if ((copy ? copyItem(item, result) : encodeItem(item, result)) == ItemEnd::StopRun) break;
    }
    result.cancelled = cancelRequested();
    return result;
}

// Answers a descriptor open for writing and emptied, or -1. Conversion may create the file by
// path; the other mode demands an existing one in a folder listed in outputFolders.
int Mp3EncodeRun::openOutput(const Mp3EncodeItem& item) {
    if (options_.mode == Mp3EncodeMode::Conversion) {
        // A destination that is the source itself is never emptied before it is read.
        if (sameFile(item.input, item.output)) return -1;
        int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        // With exclusive set, an existing file makes the open fail instead of being emptied.
        if (item.exclusive) flags |= O_EXCL;
        const int fd = ::open(item.output.c_str(), flags, 0644);
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // A layout's output is its temporary file: directly inside one of our folders, a regular file
    // of ours, opened without creating it and without following a link.
    const std::size_t slash = item.output.rfind('/');
    // A path without a folder part or ending in a slash names no file directly inside a folder.
    if (slash == std::string::npos || slash + 1 >= item.output.size()) return -1;
    const std::string folder = slash == 0 ? "/" : item.output.substr(0, slash);
    const std::string name = item.output.substr(slash + 1);
    if (name == "." || name == "..") return -1;
    // The folder is opened first and recognised by device and inode, not by its spelling. The file
    // is then opened relative to this same descriptor, so renaming the folder in between cannot
    // redirect the open.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir < 0) return -1;
    struct stat ds {};
    bool allowed = ::fstat(dir, &ds) == 0;
    allowed =
        allowed && std::any_of(options_.outputFolders.begin(), options_.outputFolders.end(),
                               [&](const auto& f) { return f.first == ds.st_dev && f.second == ds.st_ino; });
    int fd = -1;
    // Without O_CREAT a missing temporary file is a failure rather than a new file.
    if (allowed) fd = ::openat(dir, name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    ::close(dir);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The source is opened before the output, so an input that cannot be decoded does not cost an
// existing destination its contents. Problems with one item's sound let the run go on; failing to
// open the input or the output stops it.
Mp3EncodeRun::ItemEnd Mp3EncodeRun::encodeItem(const Mp3EncodeItem& item, Mp3EncodeResult& result) {
    std::unique_ptr<PcmSource> source;
    switch (openSource(item.input, &source)) {
        case SourceOpen::Opened:
            break;
        case SourceOpen::NotAudio:
            std::fprintf(stderr, "%s holds no audio the decoder reads\n", item.input.c_str());
            return fail(item, result, Mp3EncodeFailure::NotAudio, ItemEnd::Next);
        case SourceOpen::CannotOpen:
            std::fprintf(stderr, "couldn't open file\n");
            return fail(item, result, Mp3EncodeFailure::CannotOpen, ItemEnd::StopRun);
    }
    const int out = openOutput(item);
    if (out < 0) {
        std::fprintf(stderr, "couldn't create output file %s\n", item.output.c_str());
        return fail(item, result, Mp3EncodeFailure::CannotWrite, ItemEnd::StopRun);
    }
    // Asked for again at each item, so a changed setting takes effect from the next file on.
    const Mp3EncodeSettings settings = options_.settings ? options_.settings() : Mp3EncodeSettings{};
    {
        std::lock_guard<std::mutex> g(mutex_);
        opens_.push_back(
            {source->rate, source->channels, settings.quality, settings.bitRate, settings.channels});
    }
    Mp3EncHandle* enc = mp3EncOpen(source->rate, source->channels, settings.quality);
    if (!enc) {
        // Nothing can be encoded at this rate: an empty file must not pass for an MP3.
        std::fprintf(stderr, "the encoder refuses %u Hz, %u channels\n", unsigned(source->rate),
                     unsigned(source->channels));
        ::close(out);
        // Removed only in Conversion mode, where openOutput may have created it; the other mode's
        // file existed beforehand and is left in place.
        if (options_.mode == Mp3EncodeMode::Conversion) ::unlink(item.output.c_str());
        return fail(item, result, Mp3EncodeFailure::EncoderFailed, ItemEnd::Next);
    }
    // The output keeps the source's rate, while channels and bit rate come from the settings.
    const Mp3EncOutputFormat format{source->rate, settings.channels, settings.bitRate};
    mp3EncSetOutputFormat(enc, &format);

    std::uint8_t pcm[kPcmBufferBytes];
    std::uint8_t mp3[kOutputBufferBytes];
    // The bytes from pos up to have are read but not yet taken by the encoder.
    std::size_t have = 0, pos = 0;
    double readBefore = 0;
    bool wrote = true, complete = false;
    while (!cancelRequested()) {
        // Refilled only when the encoder has taken everything. At the end of the input a read
        // gives 0, so have and pos are both 0 and the encoder is called with no input, which makes
        // it hand out what it still holds.
        if (pos == have) {
            const long got = source->read(pcm, sizeof pcm);
            if (got < 0) {
                std::fprintf(stderr, "couldn't read %s\n", item.input.c_str());
                fail(item, result, Mp3EncodeFailure::CannotRead, ItemEnd::Next);
                break;
            }
            have = std::size_t(got);
            pos = 0;
            const double now = source->inputBytesRead();
            // inputBytesRead is a running count, so only its growth since the last read is added.
            addRead(now - readBefore);
            readBefore = now;
        }
        std::size_t consumed = 0;
        // Points at the part of the text not yet embedded: with 10 of 14 bytes left it starts at
        // offset 4. The count is a member and is not reset here, so the text does not begin again
        // with each file.
        const std::uint8_t* anc =
            reinterpret_cast<const std::uint8_t*>(kAncillary) + (kAncillaryBytes - ancillaryLeft_);
        const long r =
            mp3EncEncode(enc, pcm + pos, have - pos, &consumed, mp3, sizeof mp3, anc, &ancillaryLeft_);
        // The stream is complete only when there is no input and the encoder gives nothing more.
        // No output while input remains is normal, and the loop goes on.
        if (have == pos && r == 0) {
            complete = true;
            break;
        }
        if (r < 0) {
            std::fprintf(stderr, "\nmp3EncEncode() failed\n");
            fail(item, result, Mp3EncodeFailure::EncoderFailed, ItemEnd::Next);
            break;
        }
        // Keeps pos from passing have, since have - pos is unsigned and would wrap to a huge
        // length.
        pos += std::min(consumed, have - pos);
        if (!writeAll(out, mp3, std::size_t(r))) {
            std::fprintf(stderr, "couldn't write %s\n", item.output.c_str());
            wrote = false;
            break;
        }
    }
    // The stream's first frame becomes its Info tag, now that its length is known.
    std::uint8_t tag[kOutputBufferBytes];
    // Needs the finished stream, so it is skipped after a cancel or an error, and it must come
    // before mp3EncClose. pwrite at offset 0 replaces the bytes already there.
    const std::size_t tagBytes = complete && wrote ? mp3EncInfoFrame(enc, tag, sizeof tag) : 0;
    if (tagBytes && ::pwrite(out, tag, tagBytes, 0) != ssize_t(tagBytes)) {
        std::fprintf(stderr, "couldn't write %s\n", item.output.c_str());
        wrote = false;
    }
    // A delayed write error may show only at the close, so its result counts as part of writing.
    if (::close(out) != 0) wrote = false;
    mp3EncClose(enc);
    if (wrote)
        ++result.numEncoded;
    else
        fail(item, result, Mp3EncodeFailure::CannotWrite, ItemEnd::Next);
    return ItemEnd::Next;
}

// Keeps the name and cause of the first failure; later ones leave them as they are. Handing end
// back lets the caller record the failure and return in one statement.
Mp3EncodeRun::ItemEnd Mp3EncodeRun::fail(const Mp3EncodeItem& item, Mp3EncodeResult& result,
                                         Mp3EncodeFailure why, ItemEnd end) {
    if (!result.failed) {
        const std::size_t slash = item.input.rfind('/');
        result.failedName = slash == std::string::npos ? item.input : item.input.substr(slash + 1);
        result.failure = why;
    }
    result.failed = true;
    return end;
}

// Copies the input byte for byte, advancing the same progress counters as encoding does.
Mp3EncodeRun::ItemEnd Mp3EncodeRun::copyItem(const Mp3EncodeItem& item, Mp3EncodeResult& result) {
    const int in = ::open(item.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0) ::close(in);
        std::fprintf(stderr, "couldn't open file\n");
        return fail(item, result, Mp3EncodeFailure::CannotOpen, ItemEnd::StopRun);
    }
    const int out = openOutput(item);
    if (out < 0) {
        ::close(in);
        std::fprintf(stderr, "couldn't create output file %s\n", item.output.c_str());
        return fail(item, result, Mp3EncodeFailure::CannotWrite, ItemEnd::StopRun);
    }
    // A hundred parts, each flushed, so that the bars move; what is left goes in one piece.
    const std::size_t size = std::size_t(st.st_size);
    // For 1000050 bytes this is 10000, so a hundred parts leave 50 for the last call. Below 100
    // bytes it is 0, the loop is skipped and that last call copies the whole file.
    const std::size_t chunk = size / kCopyChunks;
    // At least 65536 bytes, so small files are not copied in tiny steps; a larger part fits in one
    // read.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(chunk, 1 << 16));
    bool ok = true;
    std::size_t done = 0;
    // Copies n bytes from offset done, which every step moves on, so the next call continues where
    // this one stopped. After a failure ok stays false and further calls do nothing.
    auto copy = [&](std::size_t n) {
        while (ok && n > 0) {
            const std::size_t step = std::min(n, buffer.size());
            const ssize_t got = ::pread(in, buffer.data(), step, off_t(done));
            // The size was taken at the start, so a read of 0 here means the file has become
            // shorter since.
            if (got <= 0) {  // the source ended early or could not be read
                ok = false;
                break;
            }
            ok = writeAll(out, buffer.data(), std::size_t(got));
            done += std::size_t(got);
            n -= std::size_t(got);
            addRead(double(got));
        }
    };
    for (int i = 0; i < kCopyChunks && chunk > 0 && ok && !cancelRequested(); ++i) {
        copy(chunk);
        ::fdatasync(out);
    }
    if (ok && done < size) copy(size - done);
    if (::close(out) != 0) ok = false;
    ::close(in);
    if (!ok) {
        std::fprintf(stderr, "couldn't copy %s\n", item.input.c_str());
        fail(item, result, Mp3EncodeFailure::CannotWrite, ItemEnd::Next);
    }
    return ItemEnd::Next;
}

}  // namespace tvx::audio

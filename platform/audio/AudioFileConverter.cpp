/*
 * Turns a list of audio files into WAVE or AIFF files of 16-bit samples, one after another on the
 * calling thread. convertFile opens the sources once to add up the output bytes, then has
 * convertOne open them again, so that progress is measured against the whole run. convertOne pulls
 * chunks from an AudioDecoder, narrows them where needed and writes them behind a blank header
 * that is filled in last. The output is held by a Destination, whose destructor removes it unless
 * finish has succeeded, so an early return needs no cleanup of its own. planFolderConversion
 * chooses names and creates nothing.
 */
#include "platform/audio/AudioFileConverter.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "platform/audio/AudioDecoder.h"
#include "platform/audio/SampleConversion.h"
#include "platform/audio/WaveAiffHeaders.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Log.h"
#include "platform/files/FileCopy.h"

namespace tvx::audio {

namespace {

// Keeps the sample bytes plus an AIFF header within 32 bits, so the byte count can be narrowed for
// the header without wrapping.
constexpr std::uint64_t kMaxSampleBytes = std::numeric_limits<std::uint32_t>::max() - kAiffHeaderSize;

// Looks at the last path component alone, so a dot in a folder name does not count: "/a.b/track"
// gives an empty string, "/a/Song.WAV" gives "wav". A name whose only dot comes first, such as
// ".wav", has no extension here.
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two bytes a sample whatever width the source has; frames is 64-bit, so the product is too. One
// second of 44.1 kHz stereo is 44100 x 2 x 2 = 176400 bytes.
std::uint64_t outputBytes(const AudioFormat& f) {
    return f.frames * f.channels * 2;
}

// Compares device and inode after following links. A path that cannot be examined, such as a
// destination not yet created, matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes at a given offset without moving the descriptor's own position. Short writes are resumed;
// a write of zero bytes counts as failure, or the loop could spin.
bool pwriteAll(int fd, const std::uint8_t* p, std::size_t n, off_t off) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
        off += w;
    }
    return true;
}

// The file being written: the destination itself, or a file beside it that replaces it at the end.
class Destination {
  public:
    ~Destination() { discard(); }

    // path_ is set only once a file has been created. When creation fails because the name exists,
    // path_ stays empty and discard leaves that file alone.
    bool create(const ConversionItem& item) {
        finalPath_ = item.destination;
        if (item.replace) {
            const auto slash = item.destination.find_last_of('/');
            const std::string dir = slash == std::string::npos ? "." : item.destination.substr(0, slash);
            std::string tmpl = dir + "/." + lastComponent(item.destination) + ".XXXXXX";
            // The temporary name lies in the destination's own folder because rename cannot cross
            // file systems. mkostemp fills in the X's in place, so tmpl holds the real name
            // afterwards.
            fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
            if (fd_ < 0) return false;
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd_, 0666 & ~mask);
            path_ = tmpl;
        } else {
            fd_ =
                ::open(item.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0) return false;
            path_ = item.destination;
        }
        return true;
    }
    int fd() const { return fd_; }

    // fd_ is cleared before the close so that discard cannot close it a second time. path_ is
    // cleared only after the rename; on failure it still names the file, and the destructor
    // removes it.
    bool finish() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return false;
        if (path_ != finalPath_ && ::rename(path_.c_str(), finalPath_.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
    }

  private:
    int fd_ = -1;
    std::string path_;  // what we created (removed unless finished)
    std::string finalPath_;
};

}  // namespace

ConversionFormat conversionFormatOf(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "wav" || ext == "wave") return ConversionFormat::Wave;
    if (ext == "aif" || ext == "aiff") return ConversionFormat::Aiff;
    return ConversionFormat::Unknown;
}

std::vector<ConversionItem> planFolderConversion(const std::vector<std::string>& sources,
                                                 const std::string& folder, const std::string& ext) {
    std::vector<ConversionItem> items;
    std::set<std::string> seen, chosen;
    for (const auto& src : sources) {
        if (!seen.insert(src).second) continue;
        std::string base = lastComponent(src);
        const auto dot = base.find_last_of('.');
        if (dot != std::string::npos && dot > 0) base.resize(dot);
        // lstat does not follow links, so a dangling link also makes a name taken. With "/a/x.mp3"
        // and "/b/x.mp3" and an empty folder, the first becomes "x.wav" and the second "x1.wav".
        auto taken = [&](const std::string& p) {
            struct stat st {};
            return chosen.count(p) > 0 || ::lstat(p.c_str(), &st) == 0;
        };
        std::string dst = folder + "/" + base + "." + ext;
        for (unsigned k = 1; taken(dst); ++k) dst = folder + "/" + base + std::to_string(k) + "." + ext;
        chosen.insert(dst);
        items.push_back({src, dst, false});
    }
    return items;
}

AudioFileConverter::AudioFileConverter(std::vector<ConversionItem> items, ConversionSink* sink,
                                       const std::atomic<bool>* cancel)
    : items_(std::move(items)), sink_(sink), cancel_(cancel) {}

// Takes output bytes, the unit of total_: 32768 of 3276800 adds one percent. The cap is needed
// because a source that failed to open in the first pass is not in the total.
void AudioFileConverter::advance(std::uint64_t bytes) {
    if (total_ == 0) return;
    percent_ = std::min(100.0, percent_ + double(bytes) / double(total_) * 100.0);
    if (sink_) sink_->conversionProgress(percent_);
}

ConversionOutcome AudioFileConverter::convertFile() {
    ConversionOutcome outcome;
    total_ = 0;
    percent_ = 0;
    if (sink_) sink_->conversionProgress(0);
    for (const auto& item : items_) {
        std::unique_ptr<AudioDecoder> d;
        // A source that does not open adds nothing here and is reported by convertOne. The decoder
        // goes out of scope each time, so one source is open at a time.
        if (AudioDecoder::open(item.source, &d) == 0) total_ += outputBytes(d->format());
    }
    for (const auto& item : items_) {
        std::string why;
        const ItemResult r = convertOne(item, &why);
        if (r == ItemResult::Cancelled) {
            outcome.cancelled = true;
            return outcome;
        }
        if (r == ItemResult::Failed) {
            outcome.failed.push_back(item.source);
            outcome.reasons.push_back(why);
            logf(LogLevel::Warn, "audio conversion of %s to %s failed: %s", item.source.c_str(),
                 item.destination.c_str(), why.c_str());
        }
    }
    // Failed items never report their remaining bytes, so the bar is brought to its end here.
    percent_ = 100;
    if (sink_) sink_->conversionProgress(100);
    outcome.complete = true;
    return outcome;
}

// Checks that need no output come first, so a rejected item creates nothing. Once dest exists,
// every return before a successful finish removes it through the destructor.
AudioFileConverter::ItemResult AudioFileConverter::convertOne(const ConversionItem& item, std::string* why) {
    const auto fail = [why](std::string text) {
        *why = std::move(text);
        return ItemResult::Failed;
    };
    const auto failErrno = [&](const std::string& what) { return fail(what + ": " + std::strerror(errno)); };
    const ConversionFormat format = conversionFormatOf(item.destination);
    if (format == ConversionFormat::Unknown)
        return fail("the destination " + item.destination + " ends in neither .wav nor .aif");
    // Never read and write one file: a link (hard or symbolic) to the source counts as the source.
    if (sameFile(item.source, item.destination)) return fail("the destination is the source itself");
    if (cancel_ && cancel_->load(std::memory_order_acquire)) return ItemResult::Cancelled;

    std::unique_ptr<AudioDecoder> decoder;
    if (const PlatformStatus opened = AudioDecoder::open(item.source, &decoder); opened != kPlatformOK) {
        // The path is examined again to tell a missing or unreachable source, which has a system
        // error to show, from one whose contents cannot be decoded.
        struct stat st {};
        if (::stat(item.source.c_str(), &st) != 0) return failErrno("the source cannot be read");
        // A whole file without frames is named as the burn names it.
        if (opened == kAudioNoSound) return fail(audioStatusText(opened));
        return fail("the source is no audio file this program decodes (WAVE, AIFF or MP3)");
    }
    const AudioFormat& in = decoder->format();
    // The channel count is a divisor further down and must not be zero.
    if (in.channels == 0 || in.bitsPerSample == 0) return fail("the source gives no channels or sample size");
    if (outputBytes(in) > kMaxSampleBytes)
        return fail("the source's sound is longer than a WAVE or AIFF file holds");

    Destination dest;
    if (!dest.create(item)) return failErrno("the destination " + item.destination + " cannot be created");
    const std::size_t headerSize = format == ConversionFormat::Wave ? kWaveHeaderSize : kAiffHeaderSize;
    // Zeros hold the header's place so that the samples land at their final offset; the real
    // header needs the byte count, known after the loop.
    std::uint8_t header[kAiffHeaderSize] = {};
    if (!tvx::files::writeAll(dest.fd(), header, headerSize))
        return failErrno("the destination cannot be written");

    if (sink_) sink_->conversionFileStarted(lastComponent(item.source));

    // 16-bit samples come as they are; any other width (8, 24, 32-bit integers) through floats
    // rounded to the nearest 16-bit step, as the burn's reader and sox narrow them.
    const bool direct16 = in.bitsPerSample == 16;
    const bool littleOut = format == ConversionFormat::Wave;
    // Whole frames to a chunk: stereo gives 32768 / 4 = 8192. More than 16384 channels would give
    // zero, hence the minimum of one.
    const std::size_t chunkFrames = std::max<std::size_t>(1, kChunkBytes / (2 * in.channels));
    std::vector<std::uint8_t> buf(chunkFrames * in.channels * 2);
    std::vector<float> floats(direct16 ? 0 : chunkFrames * in.channels);
    std::uint64_t written = 0;
    while (decoder->framesLeft() > 0) {
        if (cancel_ && cancel_->load(std::memory_order_acquire)) return ItemResult::Cancelled;
        std::size_t got = 0;
        const PlatformStatus st = direct16 ? decoder->readPcm(buf.data(), chunkFrames, littleOut, &got)
                                           : decoder->readFloat(floats.data(), chunkFrames, &got);
        // No frames while some are still due is an error too; otherwise the loop would never end.
        if (st != 0 || got == 0)
            return fail("the source cannot be decoded past frame " +
                        std::to_string(written / (2 * std::uint64_t(in.channels))));
        const std::size_t samples = got * in.channels;
        // Skipped for 16-bit sources, whose bytes readPcm has already put in the output's order.
        for (std::size_t i = 0; !direct16 && i < samples; ++i) {
            const auto v = std::uint16_t(floatToPcm16(floats[i]));
            if (littleOut)
                putLE16(buf.data() + 2 * i, v);
            else
                putBE16(buf.data() + 2 * i, v);
        }
        if (!tvx::files::writeAll(dest.fd(), buf.data(), samples * 2))
            return failErrno("the destination cannot be written");
        written += samples * 2;
        advance(samples * 2);
    }

    if (format == ConversionFormat::Wave)
        writeWaveHeader(header, in.sampleRate, in.channels, std::uint32_t(written));
    else
        writeAiffHeader(header, in.sampleRate, in.channels, std::uint32_t(written));
    // Overwrites the zeros at offset 0 before finish, so a replaced file never appears under its
    // final name with a blank header.
    if (!pwriteAll(dest.fd(), header, headerSize, 0)) return failErrno("the destination cannot be written");
    if (!dest.finish()) return failErrno("the destination cannot be put in place");
    return ItemResult::Done;
}

}  // namespace tvx::audio

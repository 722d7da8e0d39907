#include "platform/audio/AudioContainer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/ByteOrder.h"

namespace tvx::audio {

namespace {

// A file with more chunks than this before its sample data is not one we want to walk.
constexpr int kMaxChunks = 4096;
// How far past an ID3v2 tag we look for the first MPEG frame (junk, padding).
constexpr std::size_t kMpegSearchWindow = 64 * 1024;
// Consecutive frames that must agree before a run counts as MPEG audio.
constexpr int kMpegChainFrames = 3;

bool isPrintableId(const std::uint8_t* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

// WAVE sub-format GUIDs end with this tail after the 16-bit format tag and two zero bytes.
const std::uint8_t kWaveGuidTail[12] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38};

PlatformStatus readWave(int fd, std::uint64_t fileSize, PcmHeader* out) {
    std::uint8_t hdr[12];
    if (!readFully(fd, 0, hdr, 12)) return kAudioTruncated;
    bool haveFmt = false;
    std::uint64_t pos = 12;
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        std::uint8_t ch[8];
        if (pos + 8 > fileSize || !readFully(fd, pos, ch, 8)) {
            return haveFmt ? kAudioTruncated : kAudioBadData;  // no data chunk before the end
        }
        const std::uint32_t size = getLE32(ch + 4);
        const std::uint64_t body = pos + 8;
        if (!std::memcmp(ch, "fmt ", 4)) {
            if (size < 16 || size > 1024) return kAudioBadData;
            std::uint8_t f[40] = {};
            const std::size_t n = size < sizeof f ? size : sizeof f;
            if (body + n > fileSize || !readFully(fd, body, f, n)) return kAudioTruncated;
            std::uint32_t tag = getLE16(f);
            out->channels = getLE16(f + 2);
            out->sampleRate = getLE32(f + 4);
            const std::uint16_t blockAlign = getLE16(f + 12);
            out->bitsPerSample = getLE16(f + 14);
            if (tag == 0xFFFE) {  // extensible: the real format tag opens the sub-format GUID
                if (size < 40 || std::memcmp(f + 26, kWaveGuidTail, sizeof kWaveGuidTail) != 0)
                    return kAudioUnsupported;
                tag = getLE16(f + 24);
            }
            out->format = tag;
            out->integerPcm = tag == 1;
            if (out->integerPcm) {
                const unsigned bytes = (out->bitsPerSample + 7u) / 8u;
                if (out->bitsPerSample == 0 || bytes > 4 || blockAlign != bytes * out->channels)
                    return kAudioBadData;
            }
            haveFmt = true;
        } else if (!std::memcmp(ch, "data", 4)) {
            if (!haveFmt) return kAudioBadData;
            out->dataOffset = body;
            const std::uint64_t available = fileSize - body;
            if (size == 0 || size == 0xFFFFFFFFu) {
                out->dataBytes = available;  // written as a stream, size never filled in
            } else if (size > available) {
                return kAudioTruncated;
            } else {
                out->dataBytes = size;
            }
            return kPlatformOK;
        } else if (!isPrintableId(ch)) {
            return kAudioBadData;
        }
        pos = body + size + (size & 1);
    }
    return kAudioBadData;
}

// The sound data of an AIFF file against what COMM promises. `strict` refuses a file whose data
// ends early; the header parser for callers that only want the layout passes false.
PlatformStatus checkAiffData(std::uint64_t fileSize, std::uint64_t ssndBody, std::uint32_t ssndSize,
                             std::uint32_t offset, bool strict, PcmHeader* out) {
    out->dataOffset = ssndBody + 8 + offset;
    if (out->dataOffset > fileSize) return strict ? kAudioTruncated : kPlatformOK;
    const std::uint64_t available = fileSize - out->dataOffset;
    const std::uint64_t declared = std::uint64_t(ssndSize) - 8 - offset;
    out->dataBytes = declared < available ? declared : available;
    if (out->integerPcm && strict) {
        const std::uint64_t frameBytes = std::uint64_t((out->bitsPerSample + 7) / 8) * out->channels;
        if (frameBytes == 0) return kAudioBadData;
        // The frame count of COMM is what the file promises; the sound data must hold it.
        if (out->frames * frameBytes > available) return kAudioTruncated;
        if (out->frames * frameBytes > declared) return kAudioBadData;
    }
    return kPlatformOK;
}

PlatformStatus readAiff(int fd, std::uint64_t fileSize, bool aifc, bool strict, PcmHeader* out) {
    bool haveComm = false, haveSsnd = false;
    std::uint64_t ssndBody = 0;
    std::uint32_t ssndSize = 0, ssndOffset = 0;
    std::uint64_t pos = 12;
    // The chunks may come in any order; walk until both COMM and SSND are known.
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        if (haveComm && haveSsnd) return checkAiffData(fileSize, ssndBody, ssndSize, ssndOffset, strict, out);
        std::uint8_t ch[8];
        if (pos + 8 > fileSize || !readFully(fd, pos, ch, 8)) {
            if (haveComm && !strict) return kPlatformOK;
            return haveComm || haveSsnd ? kAudioTruncated : kAudioBadData;
        }
        const std::uint32_t size = getBE32(ch + 4);
        const std::uint64_t body = pos + 8;
        if (!std::memcmp(ch, "COMM", 4) && !haveComm) {
            if (size < 18 || size > 1024) return kAudioBadData;
            std::uint8_t c[22] = {};
            const std::size_t n = aifc ? 22 : 18;
            if (aifc && size < 22) return kAudioBadData;
            if (body + n > fileSize || !readFully(fd, body, c, n)) return kAudioTruncated;
            out->channels = getBE16(c);
            out->frames = getBE32(c + 2);
            out->bitsPerSample = getBE16(c + 6);
            out->sampleRate = extendedToDouble(c + 8);
            out->format = aifc ? getBE32(c + 18) : fourCC("twos");
            out->integerPcm = out->format == fourCC("twos") || out->format == fourCC("NONE") ||
                              out->format == fourCC("sowt");
            if (out->integerPcm && (out->bitsPerSample == 0 || out->bitsPerSample > 32)) return kAudioBadData;
            haveComm = true;
        } else if (!std::memcmp(ch, "SSND", 4) && !haveSsnd) {
            if (size < 8) return kAudioBadData;
            std::uint8_t s[8];
            if (body + 8 > fileSize || !readFully(fd, body, s, 8)) {
                if (!strict && haveComm) return kPlatformOK;
                return kAudioTruncated;
            }
            ssndOffset = getBE32(s);
            if (ssndOffset > size - 8) return kAudioBadData;
            ssndBody = body;
            ssndSize = size;
            haveSsnd = true;
        } else if (!isPrintableId(ch)) {
            return kAudioBadData;
        }
        pos = body + size + (size & 1);
    }
    return kAudioBadData;
}

// One MPEG audio frame header: its length in bytes, or 0 when the word is no usable header.
struct MpegHeader {
    unsigned version = 0, layer = 0, rateIndex = 0;
    std::uint32_t length = 0;
};

bool parseMpegHeader(std::uint32_t w, MpegHeader* h) {
    if ((w & 0xFFE00000u) != 0xFFE00000u) return false;
    const unsigned version = (w >> 19) & 3, layer = (w >> 17) & 3, br = (w >> 12) & 15, sr = (w >> 10) & 3,
                   pad = (w >> 9) & 1, emphasis = w & 3;
    if (version == 1 || layer == 0 || br == 0 || br == 15 || sr == 3 || emphasis == 2) return false;
    static const std::uint16_t kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    static const std::uint16_t kBitrates[2][3][15] = {
        {// MPEG-1: layer III, II, I
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
        {// MPEG-2 and 2.5
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}};
    const bool mpeg1 = version == 3;
    const std::uint32_t rate = kRates[version][sr];
    const std::uint32_t bitrate = std::uint32_t(kBitrates[mpeg1 ? 0 : 1][layer - 1][br]) * 1000;
    std::uint32_t len;
    if (layer == 3) {  // layer I
        len = (12 * bitrate / rate + pad) * 4;
    } else if (layer == 1 && !mpeg1) {  // layer III of MPEG-2 / 2.5: half the slots
        len = 72 * bitrate / rate + pad;
    } else {
        len = 144 * bitrate / rate + pad;
    }
    if (len < 4) return false;
    h->version = version;
    h->layer = layer;
    h->rateIndex = sr;
    h->length = len;
    return true;
}

// Skips any ID3v2 tags at pos; answers the offset after them.
std::uint64_t skipId3v2(int fd, std::uint64_t fileSize, std::uint64_t pos) {
    for (int i = 0; i < 4; ++i) {
        std::uint8_t t[10];
        if (pos + 10 > fileSize || !readFully(fd, pos, t, 10)) break;
        if (std::memcmp(t, "ID3", 3) != 0 || t[3] == 0xFF || t[4] == 0xFF) break;
        if ((t[6] | t[7] | t[8] | t[9]) & 0x80) break;
        const std::uint64_t size = (std::uint64_t(t[6]) << 21) | (t[7] << 14) | (t[8] << 7) | t[9];
        pos += 10 + size + ((t[5] & 0x10) ? 10 : 0);
    }
    return pos;
}

// True when a run of frames starting at `at` agrees (or runs cleanly into the end of the file).
bool mpegChainAt(int fd, std::uint64_t fileSize, std::uint64_t at, const std::uint8_t* window,
                 std::uint64_t windowStart, std::size_t windowLen) {
    MpegHeader first;
    std::uint64_t pos = at;
    for (int i = 0; i < kMpegChainFrames; ++i) {
        if (pos == fileSize && i > 0) return true;  // a short file of whole frames
        std::uint8_t b[4];
        if (pos + 4 > fileSize) return false;
        if (pos >= windowStart && pos + 4 <= windowStart + windowLen) {
            std::memcpy(b, window + (pos - windowStart), 4);
        } else if (!readFully(fd, pos, b, 4)) {
            return false;
        }
        MpegHeader h;
        if (!parseMpegHeader(getBE32(b), &h)) return false;
        if (i == 0) {
            first = h;
        } else if (h.version != first.version || h.layer != first.layer || h.rateIndex != first.rateIndex) {
            return false;
        }
        if (pos + h.length > fileSize) return false;
        pos += h.length;
    }
    return true;
}

}  // namespace

bool readFully(int fd, std::uint64_t off, void* buf, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        off += std::uint64_t(r);
        n -= std::size_t(r);
    }
    return true;
}

double extendedToDouble(const std::uint8_t* p) {
    const int exponent = getBE16(p) & 0x7FFF;
    const bool negative = p[0] & 0x80;
    const std::uint64_t mantissa = getBE64(p + 2);
    if (exponent == 0x7FFF || negative) return 0;
    if (mantissa == 0) return 0;
    const double v = std::ldexp(double(mantissa), exponent - 16383 - 63);
    return std::isfinite(v) ? v : 0;
}

AudioContainer sniffContainer(int fd, std::uint64_t fileSize) {
    std::uint8_t h[12] = {};
    if (fileSize >= 12 && readFully(fd, 0, h, 12)) {
        if (!std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVE", 4)) return AudioContainer::Wave;
        if (!std::memcmp(h, "FORM", 4) && !std::memcmp(h + 8, "AIFF", 4)) return AudioContainer::Aiff;
        if (!std::memcmp(h, "FORM", 4) && !std::memcmp(h + 8, "AIFC", 4)) return AudioContainer::Aifc;
    }
    std::uint64_t start = 0;
    return findMpegStart(fd, fileSize, &start) == kPlatformOK ? AudioContainer::Mpeg
                                                              : AudioContainer::Unknown;
}

namespace {
PlatformStatus readHeader(int fd, std::uint64_t fileSize, bool strict, PcmHeader* out) {
    *out = PcmHeader{};
    out->container = sniffContainer(fd, fileSize);
    PlatformStatus st;
    switch (out->container) {
        case AudioContainer::Wave:
            st = readWave(fd, fileSize, out);
            break;
        case AudioContainer::Aiff:
            st = readAiff(fd, fileSize, false, strict, out);
            break;
        case AudioContainer::Aifc:
            st = readAiff(fd, fileSize, true, strict, out);
            break;
        default:
            return kAudioUnknownFormat;
    }
    if (st != kPlatformOK) return st;
    if (out->channels == 0 || out->channels > kMaxAudioChannels)
        return out->channels ? kAudioUnsupported : kAudioBadData;
    if (!(out->sampleRate >= kMinAudioRate && out->sampleRate <= kMaxAudioRate)) return kAudioUnsupported;
    if (out->integerPcm && out->container == AudioContainer::Wave) {
        const std::uint64_t frameBytes = std::uint64_t((out->bitsPerSample + 7) / 8) * out->channels;
        out->frames = out->dataBytes / frameBytes;
    }
    return kPlatformOK;
}
}  // namespace

PlatformStatus readPcmHeader(int fd, std::uint64_t fileSize, PcmHeader* out) {
    return readHeader(fd, fileSize, true, out);
}

PlatformStatus findMpegStart(int fd, std::uint64_t fileSize, std::uint64_t* offset) {
    const std::uint64_t begin = skipId3v2(fd, fileSize, 0);
    if (begin >= fileSize) return kAudioUnknownFormat;
    const std::size_t len = std::size_t(std::min<std::uint64_t>(kMpegSearchWindow, fileSize - begin));
    std::vector<std::uint8_t> window(len);
    if (!readFully(fd, begin, window.data(), len)) return kAudioIOError;
    for (std::size_t i = 0; i + 4 <= len; ++i) {
        if (window[i] != 0xFF || (window[i + 1] & 0xE0) != 0xE0) continue;
        if (mpegChainAt(fd, fileSize, begin + i, window.data(), begin, len)) {
            *offset = begin + i;
            return kPlatformOK;
        }
    }
    return kAudioUnknownFormat;
}

PlatformStatus ParseAIFFHeader(int fd, AiffHeaderInfo* out) {
    if (!out) return kPlatformBadArgument;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return kAudioIOError;
    PcmHeader h;
    // Only the layout is asked for: a file whose sound data ends early still has one.
    const PlatformStatus st = readHeader(fd, std::uint64_t(end), false, &h);
    if (st != kPlatformOK) return st;
    if (h.container != AudioContainer::Aiff && h.container != AudioContainer::Aifc)
        return kAudioUnknownFormat;
    out->sampleRate = h.sampleRate;
    out->channels = h.channels;
    out->sampleSize = h.bitsPerSample;
    out->format = h.format;
    out->frames = std::uint32_t(h.frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : h.frames);
    out->soundDataOffset = h.dataOffset;
    return kPlatformOK;
}

const char* audioStatusText(PlatformStatus s) {
    switch (s) {
        case kPlatformOK:
            return "no error";
        case kAudioNotFound:
            return "the audio file does not exist";
        case kAudioNotRegularFile:
            return "not a regular file";
        case kAudioIOError:
            return "the audio file could not be read";
        case kAudioUnknownFormat:
            return "not a WAVE, AIFF or MP3 file";
        case kAudioBadData:
            return "the audio file is damaged";
        case kAudioTruncated:
            return "the audio file ends before its sound does";
        case kAudioUnsupported:
            return "this kind of audio is not supported";
        case kAudioTooLarge:
            return "the audio file is too large";
        case kAudioNoSound:
            return "the audio file holds no sound";
        case kAudioEncoderError:
            return "the MP3 encoder failed";
        default:
            return "audio error";
    }
}

}  // namespace tvx::audio

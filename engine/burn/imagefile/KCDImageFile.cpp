#include "engine/burn/imagefile/KCDImageFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/burn/imagefile/ImageFileFormat.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/Msf.h"
#include "platform/device/Mmc.h"
#include "platform/files/FileIO.h"

using tvx::getLE16;
using tvx::getLE32;
using tvx::putLE16;
using tvx::putLE32;

namespace {

// The fixed fields of the image file, little-endian, by offset. Header (the counts, the session and
// track tables and the CD-Text pointer are named in KCDImageFile.h):
constexpr std::size_t kHdrMagic = 0;          // 4 bytes
constexpr std::size_t kHdrReserved8 = 8;      // 2 bytes
constexpr std::size_t kHdrCreationTime = 10;  // 4 bytes
constexpr std::size_t kHdrReserved398 = 398;  // 3 x 4 bytes
constexpr std::size_t kHdrReserved410 = 410;  // 2 bytes
constexpr std::size_t kHdrReserved412 = 412;  // 4 x 4 bytes
// Session record:
constexpr std::size_t kSesFirstTrack = 0;     // 2 bytes
constexpr std::size_t kSesTrackCount = 2;     // 2 bytes
constexpr std::size_t kSesSAO = 4;            // 1 byte
constexpr std::size_t kSesAlwaysOne = 8;      // 1 byte
constexpr std::size_t kSesKind = 12;          // 2 bytes
constexpr std::size_t kSesCloseDisc = 14;     // 1 byte
constexpr std::size_t kSesStartAddress = 18;  // 4 bytes, signed
// Track record:
constexpr std::size_t kTrkNumber = 0;          // 2 bytes
constexpr std::size_t kTrkKind = 4;            // 2 bytes
constexpr std::size_t kTrkReserved6 = 6;       // 2 bytes
constexpr std::size_t kTrkBlockSize = 282;     // 4 bytes
constexpr std::size_t kTrkFileOffset = 286;    // 4 bytes
constexpr std::size_t kTrkLength = 290;        // 4 bytes
constexpr std::size_t kTrkReserved294 = 294;   // 4 bytes
constexpr std::size_t kTrkReserved298 = 298;   // 4 bytes
constexpr std::size_t kTrkText = 302;          // the track's text bytes
constexpr std::size_t kTrkReserved316 = 316;   // 1 byte
constexpr std::size_t kTrkPregap = 324;        // 2 bytes
constexpr std::size_t kTrkReserved326 = 326;   // 2 bytes
constexpr std::size_t kTrkReserved328 = 328;   // 98 x 4 bytes
constexpr std::size_t kTrkStartAddress = 720;  // 4 bytes, signed

}  // namespace

// ---- record codecs ----

void KCDEncodeSession(const KCDSESSION& s, std::uint8_t* out) {
    std::memset(out, 0, kKCDSessionRecordSize);
    putLE16(out + kSesFirstTrack, s.firstTrack);
    putLE16(out + kSesTrackCount, s.trackCount);
    out[kSesSAO] = s.sao;
    out[kSesAlwaysOne] = s.alwaysOne;
    putLE16(out + kSesKind, s.kind);
    out[kSesCloseDisc] = s.closeDisc;
    putLE32(out + kSesStartAddress, std::uint32_t(s.startAddress));
}

KCDSESSION KCDDecodeSession(const std::uint8_t* in) {
    KCDSESSION s;
    s.firstTrack = getLE16(in + kSesFirstTrack);
    s.trackCount = getLE16(in + kSesTrackCount);
    s.sao = in[kSesSAO];
    s.alwaysOne = in[kSesAlwaysOne];
    s.kind = getLE16(in + kSesKind);
    s.closeDisc = in[kSesCloseDisc];
    s.startAddress = std::int32_t(getLE32(in + kSesStartAddress));
    return s;
}

void KCDEncodeTrack(const KCDTRACK& t, std::uint8_t* out) {
    std::memset(out, 0, kKCDTrackRecordSize);
    putLE16(out + kTrkNumber, t.number);
    putLE16(out + kTrkKind, t.kind);
    putLE16(out + kTrkReserved6, t.reserved6);
    putLE32(out + kTrkBlockSize, t.blockSize);
    putLE32(out + kTrkFileOffset, t.fileOffset);
    putLE32(out + kTrkLength, t.length);
    putLE32(out + kTrkReserved294, t.reserved294);
    putLE32(out + kTrkReserved298, t.reserved298);
    std::memcpy(out + kTrkText, t.text, sizeof t.text);
    out[kTrkReserved316] = t.reserved316;
    putLE16(out + kTrkPregap, t.pregap);
    putLE16(out + kTrkReserved326, t.reserved326);
    for (int i = 0; i < 98; ++i) putLE32(out + kTrkReserved328 + 4 * i, t.reserved328[i]);
    putLE32(out + kTrkStartAddress, std::uint32_t(t.startAddress));
}

KCDTRACK KCDDecodeTrack(const std::uint8_t* in) {
    KCDTRACK t;
    t.number = getLE16(in + kTrkNumber);
    t.kind = getLE16(in + kTrkKind);
    t.reserved6 = getLE16(in + kTrkReserved6);
    t.blockSize = getLE32(in + kTrkBlockSize);
    t.fileOffset = getLE32(in + kTrkFileOffset);
    t.length = getLE32(in + kTrkLength);
    t.reserved294 = getLE32(in + kTrkReserved294);
    t.reserved298 = getLE32(in + kTrkReserved298);
    std::memcpy(t.text, in + kTrkText, sizeof t.text);
    t.reserved316 = in[kTrkReserved316];
    t.pregap = getLE16(in + kTrkPregap);
    t.reserved326 = getLE16(in + kTrkReserved326);
    for (int i = 0; i < 98; ++i) t.reserved328[i] = getLE32(in + kTrkReserved328 + 4 * i);
    t.startAddress = std::int32_t(getLE32(in + kTrkStartAddress));
    return t;
}

void KCDEncodeHeader(const KCDHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kKCDHeaderSize);
    putLE32(out + kHdrMagic, h.magic);
    putLE16(out + kHdrReserved8, h.reserved8);
    putLE32(out + kHdrCreationTime, h.creationTime);
    for (int i = 0; i < 3; ++i) putLE32(out + kHdrReserved398 + 4 * i, h.reserved398[i]);
    putLE16(out + kHdrReserved410, h.reserved410);
    for (int i = 0; i < 4; ++i) putLE32(out + kHdrReserved412 + 4 * i, h.reserved412[i]);
    const unsigned sessions = std::min<unsigned>(h.sessionCount, kKCDMaxSessions);
    const unsigned tracks = std::min<unsigned>(h.trackCount, kKCDMaxTracks);
    for (unsigned i = 0; i < sessions; ++i)
        KCDEncodeSession(h.sessions[i], out + kKCDOffSessions + kKCDSessionRecordSize * i);
    for (unsigned i = 0; i < tracks; ++i)
        KCDEncodeTrack(h.tracks[i], out + kKCDOffTracks + kKCDTrackRecordSize * i);
    putLE16(out + kKCDOffSessionCount, std::uint16_t(sessions));
    putLE16(out + kKCDOffTrackCount, std::uint16_t(tracks));
    putLE32(out + kKCDOffCDTextOffset, h.cdTextOffset);
    putLE32(out + kKCDOffCDTextLength, h.cdTextLength);
}

tvx::Status KCDDecodeHeader(const std::uint8_t* in, std::size_t inLength, std::uint64_t fileSize,
                            KCDHeader* out) {
    if (in == nullptr || out == nullptr) return tvx::kErrBadArgument;
    if (inLength < kKCDHeaderSize || fileSize < kKCDHeaderSize) return kKCD_ErrNotImage;
    if (getLE32(in + kHdrMagic) == kKCDIncompleteMagic) return kKCD_ErrIncomplete;
    if (getLE32(in + kHdrMagic) != kKCDMagic) return kKCD_ErrNotImage;
    const std::uint16_t sessions = getLE16(in + kKCDOffSessionCount);
    const std::uint16_t tracks = getLE16(in + kKCDOffTrackCount);
    if (sessions > kKCDMaxSessions || tracks > kKCDMaxTracks) return kKCD_ErrNotImage;

    KCDHeader h;
    h.magic = getLE32(in + kHdrMagic);
    h.reserved8 = getLE16(in + kHdrReserved8);
    h.creationTime = getLE32(in + kHdrCreationTime);
    for (int i = 0; i < 3; ++i) h.reserved398[i] = getLE32(in + kHdrReserved398 + 4 * i);
    h.reserved410 = getLE16(in + kHdrReserved410);
    for (int i = 0; i < 4; ++i) h.reserved412[i] = getLE32(in + kHdrReserved412 + 4 * i);
    h.sessionCount = sessions;
    h.trackCount = tracks;
    h.cdTextOffset = getLE32(in + kKCDOffCDTextOffset);
    h.cdTextLength = getLE32(in + kKCDOffCDTextLength);

    for (unsigned i = 0; i < tracks; ++i) {
        const KCDTRACK t = KCDDecodeTrack(in + kKCDOffTracks + kKCDTrackRecordSize * i);
        if (t.blockSize == 0 || t.blockSize > kKCDMaxBlockSize) return kKCD_ErrNotImage;
        if (t.fileOffset < kKCDHeaderSize) return kKCD_ErrNotImage;
        if (std::uint64_t(t.fileOffset) + t.length > fileSize) return kKCD_ErrTruncated;
        h.tracks[i] = t;
    }
    for (unsigned i = 0; i < sessions; ++i) {
        const KCDSESSION s = KCDDecodeSession(in + kKCDOffSessions + kKCDSessionRecordSize * i);
        if (s.trackCount != 0 && (s.firstTrack == 0 || unsigned(s.firstTrack) + s.trackCount - 1 > tracks))
            return kKCD_ErrNotImage;
        h.sessions[i] = s;
    }
    // The header names a CD-Text block only when both numbers are set.
    if (h.cdTextOffset != 0 && h.cdTextLength != 0) {
        if (h.cdTextOffset < kKCDHeaderSize || h.cdTextLength > kKCDMaxCDTextLength) return kKCD_ErrNotImage;
        if (std::uint64_t(h.cdTextOffset) + h.cdTextLength > fileSize) return kKCD_ErrTruncated;
    }
    *out = h;
    return tvx::kNoErr;
}

// ---- the layout a header records ----

std::uint32_t KCDStoredBlockSize(std::uint16_t trackKind) {
    switch (trackKind) {
        case kKCDTrackAudio:
            return 2352;
        case kKCDTrackMode1:
            return 2048;
        case kKCDTrackForm1:  // with its 8-byte sub-header
        case kKCDTrackMode2:
            return 2336;
        case kKCDTrackForm2:
            return 2324;
        default:
            return 0;
    }
}

std::string KCDLayoutRefusal(const KCDHeader& h, const std::vector<std::uint32_t>& trackBlocks) {
    using std::to_string;
    constexpr std::int64_t kMaxAddress = 0x7FFFFFFF;
    if (h.sessionCount == 0 || h.sessionCount > kKCDMaxSessions || h.trackCount > kKCDMaxTracks)
        return "names " + to_string(h.sessionCount) + " sessions and " + to_string(h.trackCount) +
               " tracks (1 to " + to_string(kKCDMaxSessions) + " sessions and at most " +
               to_string(kKCDMaxTracks) + " tracks can be)";
    std::uint32_t next = 1;         // the track the next session must begin with
    std::int64_t previousEnd = -1;  // the end of the session before
    std::int64_t total = 0;
    for (std::uint16_t n = 1; n <= h.sessionCount; ++n) {
        const KCDSESSION& s = h.sessions[n - 1];
        if (s.kind > kKCDSessionCDI)
            return "gives session " + to_string(n) + " a kind no session has (" + to_string(s.kind) + ")";
        if (s.trackCount == 0) return "gives session " + to_string(n) + " no track";
        if (s.firstTrack != next)
            return "gives session " + to_string(n) + " its tracks from track " + to_string(s.firstTrack) +
                   ", where track " + to_string(next) + " follows the tracks before";
        const std::uint32_t last = std::uint32_t(s.firstTrack) + s.trackCount - 1;
        if (last > h.trackCount)
            return "gives session " + to_string(n) + " track " + to_string(last) + ", which it does not hold";
        const std::int64_t firstStart = h.tracks[s.firstTrack - 1].startAddress;
        if (s.startAddress != 0 && s.startAddress != firstStart)
            return "starts session " + to_string(n) + " at block " + to_string(s.startAddress) +
                   " and its first track at block " + to_string(firstStart);
        if (n > 1) {
            const std::int64_t gap = n == 2 ? tvx::msf::kSecondSessionGap : tvx::msf::kLaterSessionGap;
            if (firstStart < previousEnd)
                return "starts session " + to_string(n) + " at block " + to_string(firstStart) +
                       ", before the end of session " + to_string(n - 1);
            // Behind the session before, but closer than a CD's gap (as a DVD's later session may lie).
            if (firstStart - gap < previousEnd)
                return "starts session " + to_string(n) + " at block " + to_string(firstStart) + ", " +
                       to_string(firstStart - previousEnd) + " blocks behind the end of session " +
                       to_string(n - 1) + " (block " + to_string(previousEnd) +
                       "), where a later session lies " + to_string(gap) +
                       " blocks behind the one before at the soonest";
        }
        std::int64_t end = -1;
        for (std::uint32_t number = s.firstTrack; number <= last; ++number) {
            const KCDTRACK& t = h.tracks[number - 1];
            const std::string track = "track " + to_string(number);
            const std::uint32_t stored = KCDStoredBlockSize(t.kind);
            if (stored == 0) return "gives " + track + " a kind no track has (" + to_string(t.kind) + ")";
            if (t.blockSize != stored)
                return "gives " + track + " blocks of " + to_string(t.blockSize) +
                       " bytes, where a track of its kind is stored in blocks of " + to_string(stored);
            const std::uint32_t blocks = number <= trackBlocks.size() ? trackBlocks[number - 1] : 0;
            if (blocks == 0) return "gives " + track + " no whole block";
            const std::int64_t start = t.startAddress;
            if (start < 0 || start < end)
                return "puts " + track + " at block " + to_string(start) +
                       (start < 0 ? ", before the disc's first" : ", inside the track before it");
            end = start + blocks;
            if (end > kMaxAddress)
                return "puts " + track + " at block " + to_string(start) + ", which no disc can end behind";
            total += blocks;
        }
        previousEnd = end;
        next = last + 1;
    }
    if (next <= h.trackCount)
        return "holds tracks " + to_string(next) + " to " + to_string(h.trackCount) +
               " that no session takes";
    if (total > kMaxAddress) return "records more blocks than any disc holds";
    return {};
}

// ---- kind conversions ----

std::uint16_t KCDSessionKindFromFormat(std::uint8_t sessionFormat, bool firstTrackAudio) {
    switch (sessionFormat) {
        case tvx::mmc::session::kCDI:
            return kKCDSessionCDI;
        case tvx::mmc::session::kCDDAOrCDROM:
            return firstTrackAudio ? kKCDSessionAudio : kKCDSessionCDROM;
        case tvx::mmc::session::kCDROMXA:
            return kKCDSessionXA;
        default:
            return kKCDSessionCDROM;
    }
}

std::uint8_t KCDSessionFormatFromKind(std::uint16_t kind) {
    switch (kind) {
        case kKCDSessionXA:
            return tvx::mmc::session::kCDROMXA;
        case kKCDSessionCDI:
            return tvx::mmc::session::kCDI;
        default:
            return tvx::mmc::session::kCDDAOrCDROM;
    }
}

std::uint16_t KCDTrackKindFromMode(std::uint8_t mode) {
    namespace block = tvx::mmc::block;
    switch (mode) {
        case block::kRaw:
            return kKCDTrackAudio;
        case block::kMode1:
            return kKCDTrackMode1;
        case block::kMode2Form1:
            return kKCDTrackForm1;
        case block::kMode2Form2:
            return kKCDTrackForm2;
        case block::kMode2:
        case block::kMode2Mixed:
            return kKCDTrackMode2;
        default:
            return kKCDTrackMode1;
    }
}

std::uint8_t KCDTrackModeFromKind(std::uint16_t kind) {
    namespace block = tvx::mmc::block;
    switch (kind) {
        case kKCDTrackAudio:
            return block::kRaw;
        case kKCDTrackForm1:
            return block::kMode2Form1;
        case kKCDTrackForm2:
            return block::kMode2Form2;
        case kKCDTrackMode2:
            return block::kMode2;
        default:
            return block::kMode1;  // kKCDTrackMode1, and whatever an unknown writer stored
    }
}

// ---- CDImageFile ----

CDImageFile::CDImageFile() : file_(std::make_unique<tvx::files::FileIO>()) {}

// An image still open for writing is left with its placeholder header: it was not finished.
CDImageFile::~CDImageFile() = default;

bool CDImageFile::IsOpen() const {
    return file_->isOpen() || format_ != nullptr;
}

tvx::Status CDImageFile::fail(tvx::Status s) {
    if (firstError_ == 0) firstError_ = s;
    return s;
}

tvx::Status CDImageFile::writeAll(const void* data, std::uint64_t length) {
    std::uint64_t written = 0;
    const tvx::PlatformStatus s = file_->append(data, length, &written);
    end_ += written;
    return s == tvx::kPlatformOK ? tvx::kNoErr : kKCD_ErrIO;
}

tvx::Status CDImageFile::Open(const char* path, bool forWriting) {
    if (path == nullptr) return tvx::kErrBadArgument;
    if (IsOpen()) Close();
    header_ = KCDHeader{};
    end_ = 0;
    firstError_ = 0;
    fileSize_ = 0;
    curBlockSize_ = 0;
    readPos_ = readEnd_ = 0;
    readTrack_ = 0;
    readBlock_ = 0;
    sessionOpen_ = false;
    trackOpen_ = false;
    refusal_.clear();
    path_ = path;

    abandoned_ = false;
    if (auto format = imageFileFormatForPath(path)) {
        const tvx::Status s = forWriting ? format->create(path) : format->openForReading(path, &header_);
        if (s != tvx::kNoErr) {
            if (!forWriting) refuseReading(path, s, format->refusal());
            header_ = KCDHeader{};
            return s;
        }
        format_ = std::move(format);
        forWriting_ = forWriting;
        header_.magic = kKCDMagic;
        return tvx::kNoErr;
    }
    if (forWriting) {
        if (file_->open(path, tvx::files::FileIO::Mode::CreateTruncate) != tvx::kPlatformOK)
            return kKCD_ErrCannotOpen;
        forWriting_ = true;
        header_.magic = kKCDMagic;
        header_.creationTime = std::uint32_t(tvx::processClock().wallSeconds());
        // Until Close finishes it, the header says the image is incomplete.
        const auto placeholder = encodedHeader(false);
        if (!placeholder || writeAll(placeholder.get(), kKCDHeaderSize) != 0) {
            file_->close();
            return kKCD_ErrIO;
        }
        return tvx::kNoErr;
    }

    if (file_->open(path, tvx::files::FileIO::Mode::Read) != tvx::kPlatformOK)
        return refuseReading(path, kKCD_ErrCannotOpen, "it is missing or cannot be read");
    std::uint64_t size = 0;
    bool regular = false;
    if (file_->describe(&size, &regular) != tvx::kPlatformOK) {
        file_->close();
        return refuseReading(path, kKCD_ErrCannotOpen, "it is missing or cannot be read");
    }
    if (!regular || size < kKCDHeaderSize) {
        file_->close();
        return refuseReading(
            path, kKCD_ErrNotImage,
            regular ? "it is shorter than a disc image's header" : "it is not a regular file");
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kKCDHeaderSize]);
    if (!buffer) {
        file_->close();
        return tvx::kErrNoMemory;
    }
    const std::uint64_t got = file_->readAt(buffer.get(), kKCDHeaderSize, 0);
    const tvx::Status s = KCDDecodeHeader(buffer.get(), std::size_t(got), size, &header_);
    if (s != 0) {
        file_->close();
        header_ = KCDHeader{};
        const bool known = s == kKCD_ErrIncomplete || s == kKCD_ErrTruncated;
        return refuseReading(path, known ? s : kKCD_ErrNotImage,
                             s == kKCD_ErrIncomplete
                                 ? "the image is incomplete: the burn that wrote it was cancelled or failed"
                             : s == kKCD_ErrTruncated
                                 ? "the image was cut short: its tracks run past the end of the file"
                                 : "its header is not one of a disc image");
    }
    forWriting_ = false;
    fileSize_ = size;
    return tvx::kNoErr;
}

tvx::Status CDImageFile::OpenDisc(const char* path) {
    if (const tvx::Status s = Open(path, false); s != tvx::kNoErr) return s;
    std::vector<std::uint32_t> blocks;
    for (std::uint16_t n = 1; n <= header_.trackCount && n <= kKCDMaxTracks; ++n)
        blocks.push_back(TrackBlocks(n));
    if (const std::string why = KCDLayoutRefusal(header_, blocks); !why.empty()) {
        Close();
        header_ = KCDHeader{};
        return refuseReading(path, kKCD_ErrInconsistent, "its header " + why);
    }
    return tvx::kNoErr;
}

tvx::Status CDImageFile::Close() {
    if (!IsOpen()) return tvx::kNoErr;
    tvx::Status result = tvx::kNoErr;
    if (format_) {
        if (forWriting_) {
            // An abandoned standard image is left without its sheet: unreadable, not passed off as whole.
            result = abandoned_ ? tvx::kNoErr : format_->finish();
            if (firstError_ != 0) result = firstError_;
            if (keepPartial_ && (abandoned_ || result != tvx::kNoErr)) format_->keepUnfinished();
        }
        format_.reset();
        forWriting_ = false;
        sessionOpen_ = false;
        return result;
    }
    if (forWriting_) {
        // The records first, still marked incomplete; the data and they must reach the disk (a
        // full volume may only show then) before the header says the image is whole.
        result = writeHeader(false);
        if (file_->flush() != tvx::kPlatformOK && result == 0) result = kKCD_ErrIO;
        const bool whole = result == 0 && firstError_ == 0 && !abandoned_ && !sessionOpen_;
        if (whole) {
            result = writeHeader(true);
            if (file_->flush() != tvx::kPlatformOK && result == 0) result = kKCD_ErrIO;
        }
    }
    if (file_->close() != tvx::kPlatformOK && forWriting_ && result == 0) result = kKCD_ErrIO;
    if (forWriting_ && firstError_ != 0) result = firstError_;
    forWriting_ = false;
    sessionOpen_ = false;
    trackOpen_ = false;
    return result;
}

tvx::Status CDImageFile::Abandon() {
    abandoned_ = true;
    return Close();
}

std::unique_ptr<std::uint8_t[]> CDImageFile::encodedHeader(bool complete) const {
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[kKCDHeaderSize]);
    if (!bytes) return bytes;
    KCDEncodeHeader(header_, bytes.get());
    if (!complete) putLE32(bytes.get(), kKCDIncompleteMagic);
    return bytes;
}

tvx::Status CDImageFile::writeHeader(bool complete) {
    const auto bytes = encodedHeader(complete);
    if (!bytes) return tvx::kErrNoMemory;
    return file_->writeAt(bytes.get(), kKCDHeaderSize, 0) == tvx::kPlatformOK ? tvx::kNoErr : kKCD_ErrIO;
}

tvx::Status CDImageFile::refuseReading(const char* path, tvx::Status code, const std::string& why) {
    std::string name(path);
    name = name.substr(name.rfind('/') + 1);
    if (why.empty()) {
        // A standard format's reader may leave the reason to us (a file it could not open).
        const std::string reason = code == kKCD_ErrCannotOpen ? "it is missing or cannot be read"
                                                              : "it is not a disc image of this format";
        refusal_ = name + ": " + reason;
        return code;
    }
    // A standard format's reason may name its file already ("disc.cue line 4: ...").
    refusal_ = why.compare(0, name.size(), name) == 0 ? why : name + ": " + why;
    return code;
}

tvx::Status CDImageFile::NewSession(const KCDSESSION* record) {
    if (!IsWriting()) return kKCD_ErrWrongMode;
    if (record == nullptr) return tvx::kErrBadArgument;
    if (header_.sessionCount >= kKCDMaxSessions) return fail(kKCD_ErrTooManyRecords);
    KCDSESSION& s = header_.sessions[header_.sessionCount];
    s = KCDSESSION{};
    s.sao = record->sao;
    s.alwaysOne = record->alwaysOne;
    s.closeDisc = record->closeDisc;
    s.kind = record->kind;
    s.startAddress = record->startAddress;
    s.firstTrack = std::uint16_t(header_.trackCount + 1);
    s.trackCount = 0;
    if (format_)
        if (const tvx::Status st = format_->beginSession(s, std::uint16_t(header_.sessionCount + 1)); st != 0)
            return fail(st);
    sessionOpen_ = true;
    return tvx::kNoErr;
}

tvx::Status CDImageFile::CloseSession() {
    if (!IsWriting()) return kKCD_ErrWrongMode;
    if (!sessionOpen_) return tvx::kErrBadArgument;
    KCDSESSION& s = header_.sessions[header_.sessionCount];
    s.trackCount = std::uint16_t(header_.trackCount + 1 - s.firstTrack);
    header_.sessionCount += 1;
    sessionOpen_ = false;
    return tvx::kNoErr;
}

tvx::Status CDImageFile::NewTrack(const KCDTRACK* record) {
    if (!IsWriting()) return kKCD_ErrWrongMode;
    // The image writer goes on after a refused track: its blocks must not join the track before.
    trackOpen_ = false;
    if (record == nullptr) return tvx::kErrBadArgument;
    if (record->blockSize == 0 || record->blockSize > kKCDMaxBlockSize) return tvx::kErrBadArgument;
    if (header_.trackCount >= kKCDMaxTracks) return fail(kKCD_ErrTooManyRecords);
    if (!format_ && end_ > kKCDMaxFileSize) return fail(kKCD_ErrTooLarge);
    KCDTRACK& t = header_.tracks[header_.trackCount];
    t = KCDTRACK{};
    t.kind = record->kind;
    t.reserved6 = record->reserved6;
    t.blockSize = record->blockSize;
    t.reserved294 = record->reserved294;
    t.reserved298 = record->reserved298;
    t.pregap = record->pregap;
    t.startAddress = record->startAddress;
    t.reserved316 = record->reserved316;
    std::memcpy(t.text, record->text, sizeof t.text);
    t.number = std::uint16_t(header_.trackCount + 1);
    t.fileOffset = format_ ? 0 : std::uint32_t(end_);
    t.length = 0;
    const ImageTrackCodes codes = std::move(nextCodes_);
    nextCodes_ = ImageTrackCodes{};
    // Our own format stores a track's blocks from its start only: a pregap's sound has no place.
    if (!format_ && codes.pregapSound != 0) return tvx::kErrBadArgument;
    if (format_)
        if (const tvx::Status s = format_->beginTrack(t, codes); s != tvx::kNoErr) return fail(s);
    header_.trackCount += 1;
    trackOpen_ = true;
    return tvx::kNoErr;
}

tvx::Status CDImageFile::WriteData(const void* buffer, std::uint32_t blocks) {
    if (!IsWriting()) return kKCD_ErrWrongMode;
    if (buffer == nullptr || blocks == 0 || !trackOpen_) return tvx::kErrBadArgument;
    KCDTRACK& t = header_.tracks[header_.trackCount - 1];
    const std::uint64_t bytes = std::uint64_t(blocks) * t.blockSize;
    if (format_) {
        if (const tvx::Status s = format_->append(buffer, blocks); s != tvx::kNoErr) return fail(s);
        t.length = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(t.length) + bytes, 0xFFFFFFFFu));
        return tvx::kNoErr;
    }
    // Refused before a byte is written: the offsets and lengths of the format are 32-bit.
    if (end_ + bytes > kKCDMaxFileSize) return fail(kKCD_ErrTooLarge);
    const tvx::Status s = writeAll(buffer, bytes);
    // The length follows what actually reached the file, so the records stay truthful.
    t.length = std::uint32_t(end_ - t.fileOffset);
    if (s != 0) return fail(kKCD_ErrIO);
    return tvx::kNoErr;
}

tvx::Status CDImageFile::CloseTrack() {
    if (!IsWriting()) return kKCD_ErrWrongMode;
    if (header_.trackCount == 0) return tvx::kErrBadArgument;
    if (format_) return tvx::kNoErr;  // the length grew with each write
    KCDTRACK& t = header_.tracks[header_.trackCount - 1];
    t.length = std::uint32_t(end_ - t.fileOffset);
    return tvx::kNoErr;
}

tvx::Status CDImageFile::WriteCDTextRawData(const void* raw, std::uint32_t length) {
    if (!IsWriting()) return kKCD_ErrWrongMode;
    if (raw == nullptr || length == 0 || length > kKCDMaxCDTextLength) return tvx::kErrBadArgument;
    if (format_) {
        const tvx::Status s = format_->addCDText(raw, length);
        return s == tvx::kNoErr ? s : fail(s);
    }
    if (end_ + length > kKCDMaxFileSize) return fail(kKCD_ErrTooLarge);
    const std::uint64_t offset = end_;
    if (writeAll(raw, length) != 0) return fail(kKCD_ErrIO);
    // Each block replaces the one named before: the header names the last one written.
    header_.cdTextOffset = std::uint32_t(offset);
    header_.cdTextLength = length;
    return tvx::kNoErr;
}

void CDImageFile::SetCatalog(const std::string& catalog) {
    if (IsWriting() && format_) format_->setCatalog(catalog);
}

void CDImageFile::SetNextTrackCodes(const ImageTrackCodes& codes) {
    nextCodes_ = codes;
}

tvx::Status CDImageFile::CDImageInfo(std::uint16_t* sessions, std::uint16_t* tracks) {
    if (sessions) *sessions = header_.sessionCount;
    if (tracks) *tracks = header_.trackCount;
    return tvx::kNoErr;
}

tvx::Status CDImageFile::GetSessionInfo(std::uint16_t session, KCDSESSION* out) {
    if (!IsOpen() || forWriting_) return kKCD_ErrWrongMode;
    if (out == nullptr || session == 0 || session > header_.sessionCount) return tvx::kErrBadArgument;
    *out = header_.sessions[session - 1];
    return tvx::kNoErr;
}

tvx::Status CDImageFile::GetTrackInfo(std::uint16_t track, KCDTRACK* out) {
    if (!IsOpen() || forWriting_) return kKCD_ErrWrongMode;
    if (out == nullptr || track == 0 || track > header_.trackCount) return tvx::kErrBadArgument;
    *out = header_.tracks[track - 1];
    return tvx::kNoErr;
}

tvx::Status CDImageFile::GetCDTextRawData(void** raw, std::uint32_t* length) {
    if (raw == nullptr || length == nullptr) return tvx::kErrBadArgument;
    *raw = nullptr;
    *length = 0;
    if (!IsOpen() || forWriting_) return kKCD_ErrWrongMode;
    if (format_) {
        const std::vector<std::uint8_t>& text = format_->cdTextRaw();
        if (text.empty()) return tvx::kNoErr;
        void* copy = std::malloc(text.size());
        if (copy == nullptr) return tvx::kErrNoMemory;
        std::memcpy(copy, text.data(), text.size());
        *raw = copy;
        *length = std::uint32_t(text.size());
        return tvx::kNoErr;
    }
    if (header_.cdTextOffset == 0 || header_.cdTextLength == 0) return tvx::kNoErr;
    void* block = std::malloc(header_.cdTextLength);
    if (block == nullptr) return tvx::kErrNoMemory;
    const std::uint64_t got = file_->readAt(block, header_.cdTextLength, header_.cdTextOffset);
    if (got == 0) {
        std::free(block);
        return tvx::kNoErr;
    }
    *raw = block;
    *length = std::uint32_t(got);
    return tvx::kNoErr;
}

std::uint32_t CDImageFile::OpenTrack(std::uint16_t track, std::uint32_t* blockSize) {
    if (!IsOpen() || forWriting_) return 0;
    if (track == 0 || track > header_.trackCount) return 0;
    const KCDTRACK& t = header_.tracks[track - 1];
    if (format_) {
        readTrack_ = track;
        readBlock_ = 0;
        curBlockSize_ = std::uint16_t(t.blockSize);
        if (blockSize) *blockSize = curBlockSize_;
        return format_->trackBlocks(track);
    }
    curBlockSize_ = std::uint16_t(t.blockSize);  // at most 65535, checked when the header was read
    const std::uint32_t blocks = t.length / curBlockSize_;
    readPos_ = t.fileOffset;
    readEnd_ = std::uint64_t(t.fileOffset) + std::uint64_t(blocks) * curBlockSize_;
    if (blockSize) *blockSize = curBlockSize_;
    return blocks;
}

std::uint32_t CDImageFile::ReadData(void* buffer, std::uint32_t blocks) {
    if (!IsOpen() || forWriting_ || buffer == nullptr || curBlockSize_ == 0) return 0;
    if (format_) {
        const std::uint32_t got = format_->readBlocks(readTrack_, readBlock_, buffer, blocks);
        readBlock_ += got;
        return got;
    }
    // Reads stop at the end of the open track's whole blocks, never in the next track.
    const std::uint64_t available = (readEnd_ - readPos_) / curBlockSize_;
    const std::uint64_t n = std::min<std::uint64_t>(blocks, available);
    if (n == 0) return 0;
    const std::uint64_t got = file_->readAt(buffer, n * curBlockSize_, readPos_);
    const std::uint64_t whole = got / curBlockSize_;
    readPos_ += whole * curBlockSize_;
    return std::uint32_t(whole);
}

std::uint32_t CDImageFile::ReadTrackBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                           std::uint32_t count) {
    if (!IsOpen() || forWriting_ || buffer == nullptr || track == 0 || track > header_.trackCount) return 0;
    if (format_) return format_->readBlocks(track, first, buffer, count);
    const KCDTRACK& t = header_.tracks[track - 1];
    const std::uint32_t blocks = TrackBlocks(track);
    if (t.blockSize == 0 || first >= blocks) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, blocks - first);
    const std::uint64_t got = file_->readAt(buffer, n * t.blockSize,
                                            std::uint64_t(t.fileOffset) + std::uint64_t(first) * t.blockSize);
    return std::uint32_t(got / t.blockSize);
}

std::string CDImageFile::Catalog() const {
    return IsOpen() && !forWriting_ && format_ ? format_->catalog() : std::string();
}

std::string CDImageFile::TrackIsrc(std::uint16_t track) const {
    return IsOpen() && !forWriting_ && format_ ? format_->trackIsrc(track) : std::string();
}

std::uint8_t CDImageFile::TrackControl(std::uint16_t track) const {
    return IsOpen() && !forWriting_ && format_ ? format_->trackControl(track) : 0;
}

std::vector<std::uint32_t> CDImageFile::TrackIndexes(std::uint16_t track) const {
    return IsOpen() && !forWriting_ && format_ ? format_->trackIndexes(track) : std::vector<std::uint32_t>();
}

std::uint32_t CDImageFile::TrackPregapBlocks(std::uint16_t track) const {
    if (!IsOpen() || forWriting_ || !format_ || track == 0 || track > header_.trackCount) return 0;
    return format_->pregapBlocks(track);
}

std::uint32_t CDImageFile::ReadPregap(std::uint16_t track, std::uint32_t first, void* buffer,
                                      std::uint32_t count) {
    if (!IsOpen() || forWriting_ || !format_ || buffer == nullptr || track == 0 || track > header_.trackCount)
        return 0;
    return format_->readPregapBlocks(track, first, buffer, count);
}

std::uint32_t CDImageFile::TrackBlocks(std::uint16_t track) const {
    if (!IsOpen() || forWriting_ || track == 0 || track > header_.trackCount) return 0;
    if (format_) return format_->trackBlocks(track);
    const KCDTRACK& t = header_.tracks[track - 1];
    return t.blockSize ? t.length / t.blockSize : 0;
}

#include "engine/burn/imagefile/CueImageFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/cdtext/CDText.h"
#include "engine/readers/RecordedVolume.h"
#include "platform/core/Msf.h"
#include "platform/device/Mmc.h"

using namespace tvx::disc;

namespace {

constexpr std::uint32_t kChunkSectors = 64;
// Where a data track's volume descriptors begin (ECMA-119, 6.2.1: the system area is blocks 0-15).
constexpr std::uint64_t kFirstVolumeDescriptor = 16;
// A CD-Text file holds at most 8 blocks of 256 packs, after an optional 4-byte header.
constexpr std::uint64_t kMaxCDTextFileBytes = 4 + 8 * 256 * kCDTextPackSize;

std::int64_t sessionGap(std::uint16_t session) {
    return session == 2 ? tvx::msf::kSecondSessionGap : tvx::msf::kLaterSessionGap;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file the sheet names: where an absolute name says, when a regular file is there; otherwise
// beside the sheet under its last name (sheets made on other systems name their own drive letters
// and folders, and a sheet moved with its files keeps naming where they were).
bool openSheetFile(const std::string& folder, const std::string& name, tvx::files::FileIO& f) {
    std::uint64_t size = 0;
    bool regular = false;
    const auto opened = [&](const std::string& path) {
        if (f.open(path.c_str(), tvx::files::FileIO::Mode::Read) != tvx::kPlatformOK) return false;
        if (f.describe(&size, &regular) == tvx::kPlatformOK && regular) return true;
        f.close();
        return false;
    };
    return (name.size() > 1 && name[0] == '/' && opened(name)) || opened(folder + "/" + baseName(name));
}

std::uint16_t kindOf(CueTrackType type) {
    switch (type) {
        case CueTrackType::Audio:
            return kKCDTrackAudio;
        case CueTrackType::Mode1_2048:
        case CueTrackType::Mode1_2352:
            return kKCDTrackMode1;
        default:
            return kKCDTrackMode2;
    }
}

// The bytes of a stored sector a track delivers: data tracks give what a drive would take from the
// host, without sync and header.
std::uint32_t deliveredBytes(CueTrackType type) {
    switch (type) {
        case CueTrackType::Mode1_2048:
        case CueTrackType::Mode1_2352:
            return kUserDataBytes;
        case CueTrackType::Mode2_2336:
        case CueTrackType::Mode2_2352:
            return kMode2Bytes;
        default:
            return kRawSectorBytes;
    }
}

std::uint32_t skippedBytes(CueTrackType type) {
    return type == CueTrackType::Mode1_2352 || type == CueTrackType::Mode2_2352 ? kSyncHeaderBytes : 0;
}

bool readWholeFile(tvx::files::FileIO& f, std::uint64_t cap, std::string* out, bool* tooLarge) {
    std::uint64_t size = 0;
    bool regular = false;
    if (f.describe(&size, &regular) != tvx::kPlatformOK || !regular) return false;
    *tooLarge = size > cap;
    if (*tooLarge) return false;
    out->resize(std::size_t(size));
    return f.readAt(out->data(), size, 0) == size;
}

void copyText(char* to, const std::string& from) {
    const std::size_t n = std::min(from.size(), kAudioCDTextFieldSize - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

AudioCDText audioTextOf(const CueTexts& t) {
    AudioCDText a{};
    copyText(a.cdTextTitle, t.title);
    copyText(a.cdTextPerformer, t.performer);
    copyText(a.cdTextSongwriter, t.songwriter);
    copyText(a.cdTextComposer, t.composer);
    copyText(a.cdTextArranger, t.arranger);
    return a;
}

CueTexts cueTextsOf(const AudioCDText& a) {
    return {a.cdTextTitle, a.cdTextPerformer, a.cdTextSongwriter, a.cdTextComposer, a.cdTextArranger};
}

}  // namespace

// ---- Reading ----

tvx::Status CueImageFormat::refuseAt(int line, const std::string& why) {
    return refuse(kKCD_ErrNotImage,
                  line > 0 ? name_ + " line " + std::to_string(line) + ": " + why : name_ + ": " + why);
}

tvx::Status CueImageFormat::openForReading(const char* path, KCDHeader* header) {
    const std::string p(path);
    const std::size_t slash = p.rfind('/');
    folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    name_ = baseName(p);
    tvx::files::FileIO sheetFile;
    if (sheetFile.open(path, tvx::files::FileIO::Mode::Read) != tvx::kPlatformOK) return kKCD_ErrCannotOpen;
    std::string text;
    bool tooLarge = false;
    if (!readWholeFile(sheetFile, kMaxCueSheetBytes, &text, &tooLarge))
        return tooLarge ? refuseAt(0, "the sheet is larger than 1 MiB") : kKCD_ErrCannotOpen;
    const CueSheetResult parsed = parseCueSheet(text);
    if (const auto* r = std::get_if<CueSheetRefusal>(&parsed)) return refuseAt(r->line, r->reason);
    const CueSheet& sheet = std::get<CueSheet>(parsed);

    files_.clear();
    for (std::size_t i = 0; i < sheet.files.size(); ++i) {
        auto f = std::make_unique<tvx::files::FileIO>();
        if (!openSheetFile(folder_, sheet.files[i], *f))
            return refuseAt(sheet.fileLines[i], "the file " + baseName(sheet.files[i]) + " cannot be opened");
        files_.push_back(std::move(f));
    }
    if (const tvx::Status s = layOut(sheet, header); s != tvx::kNoErr) return s;
    return readCDText(sheet);
}

tvx::Status CueImageFormat::layOut(const CueSheet& sheet, KCDHeader* header) {
    const std::vector<CueTrack>& tracks = sheet.tracks;
    const std::size_t n = tracks.size();
    std::vector<std::uint64_t> sizes;
    for (const auto& f : files_) {
        std::uint64_t size = 0;
        bool regular = false;
        f->describe(&size, &regular);
        sizes.push_back(size);
    }
    // Byte positions: a file's sectors may differ in size from track to track, so each track's
    // first index lies where the track before it ends.
    std::vector<std::uint64_t> firstByte(n), indexOneByte(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CueTrack& t = tracks[i];
        const std::uint64_t first = t.indexes.front().frame;
        if (i == 0 || tracks[i - 1].file != t.file)
            firstByte[i] = first * cueSectorSize(t.type);
        else
            firstByte[i] = firstByte[i - 1] +
                           (first - tracks[i - 1].indexes.front().frame) * cueSectorSize(tracks[i - 1].type);
        indexOneByte[i] = firstByte[i] + (t.frameOf(1) - first) * cueSectorSize(t.type);
    }
    // A file shorter than the sheet's tracks has lost sectors at its end: refused with both sizes,
    // never read as a shorter disc.
    for (std::size_t i = 0; i < n; ++i) {
        const CueTrack& t = tracks[i];
        if (i + 1 < n && tracks[i + 1].file == t.file) continue;  // the file's last track tells
        const std::uint64_t needed = indexOneByte[i] + cueSectorSize(t.type);
        if (sizes[t.file] < needed)
            return refuse(kKCD_ErrTruncated,
                          name_ + " line " + std::to_string(t.line) + ": " + baseName(sheet.files[t.file]) +
                              " is cut short: the sheet's tracks need at least " + std::to_string(needed) +
                              " bytes of it (track " + std::to_string(t.number) + " begins at sector " +
                              std::to_string(t.frameOf(1)) + "), the file holds " +
                              std::to_string(sizes[t.file]) + " bytes");
    }
    extents_.assign(n, Extent{});
    catalog_ = sheet.catalog;
    isrcs_.clear();
    controls_.clear();
    indexes_.clear();
    for (const CueTrack& t : tracks) {
        isrcs_.push_back(t.isrc);
        controls_.push_back(t.flags);
        std::vector<std::uint32_t> later;
        for (const CueIndex& x : t.indexes)
            if (x.number >= 2) later.push_back(x.frame - t.frameOf(1));
        indexes_.push_back(std::move(later));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const CueTrack& t = tracks[i];
        const bool lastOfFile = i + 1 == n || tracks[i + 1].file != t.file;
        const std::uint64_t end = lastOfFile ? sizes[t.file] : firstByte[i + 1];
        const std::uint32_t stored = cueSectorSize(t.type);
        if (end <= indexOneByte[i] || (end - indexOneByte[i]) / stored == 0)
            return refuseAt(t.line, "track " + std::to_string(t.number) + " holds no sector of " +
                                        baseName(sheet.files[t.file]));
        const std::uint64_t blocks = (end - indexOneByte[i]) / stored;
        if (blocks > std::numeric_limits<std::int32_t>::max())
            return refuseAt(t.line, "track " + std::to_string(t.number) + " is larger than any disc");
        extents_[i] = Extent{t.file, indexOneByte[i],      std::uint32_t(blocks),
                             stored, skippedBytes(t.type), deliveredBytes(t.type)};
        extents_[i].pregapOffset = firstByte[i];
        extents_[i].pregapBlocks = std::uint32_t((indexOneByte[i] - firstByte[i]) / stored);
    }

    // Disc positions: each file follows the one before; PREGAP adds silence that no file holds;
    // a later session begins behind the lead-out, lead-in and pregap that no file holds either.
    header->trackCount = std::uint16_t(n);
    header->sessionCount = 0;
    std::int64_t fileBase = 0, shift = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CueTrack& t = tracks[i];
        if (i > 0 && tracks[i - 1].file != t.file) {
            const CueTrack& p = tracks[i - 1];
            fileBase += std::int64_t(p.indexes.front().frame) +
                        std::int64_t((sizes[p.file] - firstByte[i - 1]) / cueSectorSize(p.type));
        }
        const std::uint32_t inFilePregap = t.frameOf(1) - t.indexes.front().frame;
        if (i > 0 && t.session != tracks[i - 1].session)
            shift += std::max<std::int64_t>(0, sessionGap(t.session) - inFilePregap);
        shift += t.pregap;
        const std::int64_t start = fileBase + shift + t.frameOf(1);
        if (start + extents_[i].blocks > std::numeric_limits<std::int32_t>::max())
            return refuseAt(t.line, "track " + std::to_string(t.number) + " lies past the end of any disc");

        KCDTRACK& r = header->tracks[i];
        r = KCDTRACK{};
        r.number = std::uint16_t(i + 1);
        r.kind = kindOf(t.type);
        r.blockSize = extents_[i].delivered;
        const std::uint64_t bytes = std::uint64_t(extents_[i].blocks) * r.blockSize;
        r.length = std::uint32_t(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
        r.pregap = std::uint16_t(std::min<std::uint32_t>(t.pregap + inFilePregap, 0xFFFF));
        r.startAddress = std::int32_t(start);

        if (i == 0 || t.session != tracks[i - 1].session) {
            KCDSESSION& s = header->sessions[header->sessionCount++];
            s = KCDSESSION{};
            s.firstTrack = std::uint16_t(i + 1);
            s.sao = 1;
            s.alwaysOne = 1;
            s.closeDisc = 1;
            s.startAddress = r.startAddress;
            bool mode2 = false;
            for (std::size_t k = i; k < n && tracks[k].session == t.session; ++k)
                mode2 |= kindOf(tracks[k].type) == kKCDTrackMode2;
            s.kind = KCDSessionKindFromFormat(
                mode2 ? tvx::mmc::session::kCDROMXA : tvx::mmc::session::kCDDAOrCDROM,
                r.kind == kKCDTrackAudio);
        }
        header->sessions[header->sessionCount - 1].trackCount += 1;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (tracks[i].type != CueTrackType::Audio)
            if (const tvx::Status s = checkVolume(sheet, i, header->tracks[i].startAddress); s != tvx::kNoErr)
                return s;
    return tvx::kNoErr;
}

// A data track is whole only when its sectors reach the end of the volume its file system records,
// as an .iso file must: a .bin cut inside it would be copied as a shorter, broken disc. A track
// whose file system is not known (none found) is taken as it is.
tvx::Status CueImageFormat::checkVolume(const CueSheet& sheet, std::size_t index, std::int64_t start) {
    const Extent& e = extents_[index];
    const CueTrack& t = sheet.tracks[index];
    const auto track = std::uint16_t(index + 1);
    // The 2048 user bytes of each sector: Mode 1 as delivered, Mode 2 behind its sub-header.
    struct UserBlocks : ISO9660SectorReader {
        CueImageFormat& format;
        std::uint16_t track;
        std::uint32_t delivered;
        std::vector<std::uint8_t> work;
        UserBlocks(CueImageFormat& f, std::uint16_t n, std::uint32_t d) : format(f), track(n), delivered(d) {}
        bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
            if (delivered == kUserDataBytes) return format.readBlocks(track, block, out, count) == count;
            work.resize(std::size_t(count) * delivered);
            if (format.readBlocks(track, block, work.data(), count) != count) return false;
            for (std::uint32_t i = 0; i < count; ++i)
                std::memcpy(out + std::size_t(i) * kUserDataBytes,
                            work.data() + std::size_t(i) * delivered + kSubHeaderBytes, kUserDataBytes);
            return true;
        }
    } reader(*this, track, e.delivered);
    const RecordedVolume v =
        RecordedVolume_Read(reader, e.blocks, std::uint64_t(std::max<std::int64_t>(start, 0)));
    // A track too short to reach the descriptors at block 16 has none to go by: no volume is known.
    const bool cut = !v.cut.empty() && v.cutBlock > kFirstVolumeDescriptor;
    if (v.endBlock <= e.blocks && !cut) return tvx::kNoErr;
    const std::string file = baseName(sheet.files[t.file]);
    const std::string holds = "the file holds " + std::to_string(e.blocks) + " sectors of the track (" +
                              std::to_string(std::uint64_t(e.blocks) * e.stored) + " bytes)";
    const std::string what =
        v.endBlock > e.blocks
            ? "its volume records " + std::to_string(v.endBlock) + " blocks (" +
                  std::to_string(v.endBlock * e.stored) + " bytes of " + file + "), " + holds
            : "it ends before " + v.cut + " at block " + std::to_string(v.cutBlock) + "; " + holds;
    return refuse(kKCD_ErrTruncated, name_ + " line " + std::to_string(t.line) + ": track " +
                                         std::to_string(t.number) + " in " + file + " is cut short: " + what);
}

tvx::Status CueImageFormat::readCDText(const CueSheet& sheet) {
    cdText_.clear();
    if (!sheet.cdTextFile.empty()) {
        tvx::files::FileIO f;
        std::string bytes;
        bool tooLarge = false;
        if (!openSheetFile(folder_, sheet.cdTextFile, f) ||
            !readWholeFile(f, kMaxCDTextFileBytes, &bytes, &tooLarge))
            return refuseAt(0, "the CD-Text file " + baseName(sheet.cdTextFile) + " cannot be read");
        // Bare packs, or packs behind the 4-byte header of a READ TOC answer.
        const std::size_t skip = bytes.size() % kCDTextPackSize == 4 ? 4 : 0;
        const std::size_t packs = (bytes.size() - skip) / kCDTextPackSize;
        if (packs == 0)
            return refuseAt(0, "the CD-Text file " + baseName(sheet.cdTextFile) + " holds no pack");
        cdText_.resize(packs * kCDTextRawPackSize);
        ConvertToRawCDTextData(bytes.data() + skip, std::uint32_t(packs * kCDTextPackSize), cdText_.data(),
                               std::uint32_t(cdText_.size()));
        return tvx::kNoErr;
    }
    const bool anyText =
        !sheet.texts.empty() || std::any_of(sheet.tracks.begin(), sheet.tracks.end(),
                                            [](const CueTrack& t) { return !t.texts.empty(); });
    if (!anyText) return tvx::kNoErr;
    std::vector<AudioCDText> texts;
    for (const CueTrack& t : sheet.tracks) texts.push_back(audioTextOf(t.texts));
    std::vector<const AudioCDText*> pointers;
    for (const AudioCDText& t : texts) pointers.push_back(&t);
    const AudioCDText disc = audioTextOf(sheet.texts);
    std::uint32_t size = 0;
    void* raw = CreateCDTextData(kCDTextLanguageEnglish, pointers.data(), std::uint16_t(pointers.size()),
                                 disc.cdTextTitle, disc.cdTextPerformer, disc.cdTextSongwriter,
                                 disc.cdTextComposer, disc.cdTextArranger, size, 0);
    if (raw != nullptr) {
        cdText_.assign(static_cast<std::uint8_t*>(raw), static_cast<std::uint8_t*>(raw) + size);
        std::free(raw);
    }
    return tvx::kNoErr;
}

std::uint32_t CueImageFormat::trackBlocks(std::uint16_t track) const {
    return track == 0 || track > extents_.size() ? 0 : extents_[track - 1].blocks;
}

std::uint32_t CueImageFormat::readBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                         std::uint32_t count) {
    if (track == 0 || track > extents_.size()) return 0;
    const Extent& e = extents_[track - 1];
    return readSectors(e, e.offset, first, e.blocks, buffer, count);
}

std::uint32_t CueImageFormat::pregapBlocks(std::uint16_t track) const {
    return track == 0 || track > extents_.size() ? 0 : extents_[track - 1].pregapBlocks;
}

std::uint32_t CueImageFormat::readPregapBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                               std::uint32_t count) {
    if (track == 0 || track > extents_.size()) return 0;
    const Extent& e = extents_[track - 1];
    return readSectors(e, e.pregapOffset, first, e.pregapBlocks, buffer, count);
}

std::uint32_t CueImageFormat::readSectors(const Extent& e, std::uint64_t offset, std::uint32_t first,
                                          std::uint32_t available, void* buffer, std::uint32_t count) {
    if (first >= available) return 0;
    const std::uint32_t n = std::min(count, available - first);
    tvx::files::FileIO& f = *files_[e.file];
    const std::uint64_t at = offset + std::uint64_t(first) * e.stored;
    if (e.stored == e.delivered)
        return std::uint32_t(f.readAt(buffer, std::uint64_t(n) * e.stored, at) / e.stored);
    auto* out = static_cast<std::uint8_t*>(buffer);
    work_.resize(std::size_t(std::min(n, kChunkSectors)) * e.stored);
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t k = std::min(kChunkSectors, n - done);
        const auto got = std::uint32_t(
            f.readAt(work_.data(), std::uint64_t(k) * e.stored, at + std::uint64_t(done) * e.stored) /
            e.stored);
        for (std::uint32_t j = 0; j < got; ++j)
            std::memcpy(out + std::size_t(done + j) * e.delivered,
                        work_.data() + std::size_t(j) * e.stored + e.skip, e.delivered);
        done += got;
        if (got < k) break;
    }
    return done;
}

// ---- Writing ----

tvx::Status CueImageFormat::create(const char* path) {
    cuePath_ = path;
    const std::size_t dot = cuePath_.rfind('.');
    const std::string stem =
        dot == std::string::npos || dot < cuePath_.find_last_of('/') + 1 ? cuePath_ : cuePath_.substr(0, dot);
    binPath_ = stem + ".bin";
    cdtPath_ = stem + ".cdt";
    // Every file is written under a temporary name and renamed when the image is whole, the sheet
    // last: an unfinished image leaves the names as they were.
    if (binPending_.create(binPath_, &bin_) != tvx::kPlatformOK) return kKCD_ErrCannotOpen;
    sheet_ = CueSheet{};
    sheet_.files = {baseName(binPath_)};
    packs_.clear();
    session_ = 0;
    nextLba_ = 0;
    binFrames_ = 0;
    return tvx::kNoErr;
}

tvx::Status CueImageFormat::beginSession(const KCDSESSION& record, std::uint16_t number) {
    session_ = number;
    sessionHasTrack_ = false;
    if (number < 2 || sheet_.tracks.empty()) return tvx::kNoErr;
    // The track before takes whatever lies between its end and the session's lead-out (one gap
    // before the session's start). The gap itself (lead-out, lead-in and pregap) is written as the
    // first track's INDEX 00 area: every sector of the .bin then lies at its disc address, so a
    // reader that takes no REM SESSION (cdrdao, cd-info) finds the session's true addresses, and one
    // that does finds the gap it expects already in the file.
    const std::int64_t pad = std::int64_t(record.startAddress) - sessionGap(number) - nextLba_;
    if (record.startAddress > 0 && pad > 0)
        if (const tvx::Status s = fill(previous_, std::uint32_t(std::min<std::int64_t>(pad, 0xFFFFFFFF)));
            s != 0)
            return s;
    if (record.startAddress <= 0) nextLba_ += sessionGap(number);  // no address planned: the usual gap
    return tvx::kNoErr;
}

void CueImageFormat::setCatalog(const std::string& catalog) {
    sheet_.catalog = catalog;
}

tvx::Status CueImageFormat::beginTrack(const KCDTRACK& record, const ImageTrackCodes& codes) {
    Writing w;
    w.blockSize = record.blockSize;
    const std::uint16_t k = record.kind;
    const std::uint32_t b = record.blockSize;
    if (k == kKCDTrackAudio && b == kRawSectorBytes)
        w.audio = true;
    else if (k == kKCDTrackMode1 && b == kUserDataBytes)
        w.kind = SectorKind::Mode1;
    else if (k == kKCDTrackForm1 && (b == kUserDataBytes || b == kMode2Bytes))
        w.kind = SectorKind::Mode2Form1;
    else if ((k == kKCDTrackForm2 && b == kForm2DataBytes) ||
             (k == kKCDTrackMode2 && b == kSubHeaderBytes + kForm2DataBytes))
        w.kind = SectorKind::Mode2Form2;
    else if (k == kKCDTrackMode2 && b == kMode2Bytes)
        w.kind = SectorKind::Mode2Formless;
    else
        return tvx::kErrBadArgument;

    CueTrack t;
    t.number = std::uint8_t(sheet_.tracks.size() + 1);
    t.type = w.audio ? CueTrackType::Audio
                     : (w.kind == SectorKind::Mode1 ? CueTrackType::Mode1_2352 : CueTrackType::Mode2_2352);
    t.session = std::max<std::uint16_t>(session_, 1);
    if (w.audio) {
        t.isrc = codes.isrc;
        t.flags = codes.control & (kCueFlagPre | kCueFlagDcp | kCueFlag4ch);
    }
    // The sectors between the track before and this one: the before's tail, then this one's pregap:
    // its silence, then the sound it holds, which the track's first blocks written bring.
    const std::int64_t gap = std::int64_t(record.startAddress) - nextLba_;
    const std::int64_t sound =
        w.audio ? std::min<std::int64_t>(codes.pregapSound, std::max<std::int64_t>(gap, 0)) : 0;
    if (codes.pregapSound != sound) return tvx::kErrBadArgument;  // the sound has no room before the track
    if (gap > 0) {
        const std::int64_t pregap =
            std::max(sound, sessionHasTrack_ ? std::min<std::int64_t>(record.pregap, gap) : gap);
        if (const tvx::Status s = fill(previous_, std::uint32_t(gap - pregap)); s != tvx::kNoErr) return s;
        if (pregap > 0) {
            t.indexes.push_back({0, binFrames_});
            if (const tvx::Status s = fill(w, std::uint32_t(pregap - sound)); s != tvx::kNoErr) return s;
        }
    }
    const std::uint32_t first = binFrames_ + std::uint32_t(sound);
    t.indexes.push_back({1, first});
    std::uint8_t number = 2;
    for (const std::uint32_t at : codes.indexes)
        if (number <= 99 && first + at > t.indexes.back().frame) t.indexes.push_back({number++, first + at});
    sheet_.tracks.push_back(std::move(t));
    track_ = previous_ = w;
    sessionHasTrack_ = true;
    return tvx::kNoErr;
}

tvx::Status CueImageFormat::append(const void* blocks, std::uint32_t count) {
    if (sheet_.tracks.empty()) return tvx::kErrBadArgument;
    return writeSectors(track_, static_cast<const std::uint8_t*>(blocks), count);
}

tvx::Status CueImageFormat::writeSectors(const Writing& w, const std::uint8_t* blocks, std::uint32_t count) {
    if (w.audio) {
        if (bin_.append(blocks, std::uint64_t(count) * kRawSectorBytes) != tvx::kPlatformOK)
            return kKCD_ErrIO;
        nextLba_ += count;
        binFrames_ += count;
        return tvx::kNoErr;
    }
    work_.resize(std::size_t(kChunkSectors) * kRawSectorBytes);
    std::uint8_t body[kMode2Bytes];
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t k = std::min(kChunkSectors, count - done);
        for (std::uint32_t j = 0; j < k; ++j) {
            const std::uint8_t* in = blocks + std::size_t(done + j) * w.blockSize;
            std::memset(body, 0, sizeof body);
            if (w.blockSize == kUserDataBytes && w.kind == SectorKind::Mode2Form1) {
                writeSubHeader(body, false);
                std::memcpy(body + kSubHeaderBytes, in, kUserDataBytes);
            } else if (w.blockSize == kForm2DataBytes) {
                writeSubHeader(body, true);
                std::memcpy(body + kSubHeaderBytes, in, kForm2DataBytes);
            } else {
                std::memcpy(body, in, w.blockSize);
            }
            encodeRawSector(w.kind, std::int32_t(nextLba_ + done + j), body,
                            work_.data() + std::size_t(j) * kRawSectorBytes);
        }
        if (bin_.append(work_.data(), std::uint64_t(k) * kRawSectorBytes) != tvx::kPlatformOK)
            return kKCD_ErrIO;
        done += k;
    }
    nextLba_ += count;
    binFrames_ += count;
    return tvx::kNoErr;
}

tvx::Status CueImageFormat::fill(const Writing& w, std::uint32_t count) {
    if (count == 0 || w.blockSize == 0) return tvx::kNoErr;
    const std::vector<std::uint8_t> zeros(std::size_t(std::min(count, kChunkSectors)) * w.blockSize, 0);
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t k = std::min(kChunkSectors, count - done);
        if (const tvx::Status s = writeSectors(w, zeros.data(), k); s != tvx::kNoErr) return s;
        done += k;
    }
    return tvx::kNoErr;
}

tvx::Status CueImageFormat::addCDText(const void* raw, std::uint32_t length) {
    if (!packs_.empty() || raw == nullptr) return tvx::kNoErr;  // the lead-in of the first session only
    packs_.resize(length / kCDTextRawPackSize * kCDTextPackSize);
    ConvertRawCDTextDataToPacks(raw, length, packs_.data(), std::uint32_t(packs_.size()));
    return tvx::kNoErr;
}

void CueImageFormat::keepUnfinished() {
    // The track file holds what was written; a sheet naming it would pass it off as whole.
    if (!binPending_.pending()) return;
    bin_.close();
    binPending_.keepAs(baseName(binPath_) + ".part");
}

tvx::Status CueImageFormat::finish() {
    tvx::Status result = tvx::kNoErr;
    if (bin_.flush() != tvx::kPlatformOK) result = kKCD_ErrIO;
    if (bin_.close() != tvx::kPlatformOK) result = kKCD_ErrIO;
    tvx::files::PendingFile cdtPending, sheetPending;
    if (!packs_.empty()) {
        tvx::files::FileIO cdt;
        if (cdtPending.create(cdtPath_, &cdt) != tvx::kPlatformOK ||
            cdt.append(packs_.data(), packs_.size()) != tvx::kPlatformOK || cdt.close() != tvx::kPlatformOK)
            result = kKCD_ErrIO;
        sheet_.cdTextFile = baseName(cdtPath_);
        // The same texts as commands, for readers that take no CD-Text file.
        std::vector<AudioCDText> texts(sheet_.tracks.size() + 1, AudioCDText{});
        GDT_CDTextFromPacks(packs_.data(), packs_.size(), std::uint16_t(sheet_.tracks.size()), texts.data());
        sheet_.texts = cueTextsOf(texts[0]);
        for (std::size_t i = 0; i < sheet_.tracks.size(); ++i)
            sheet_.tracks[i].texts = cueTextsOf(texts[i + 1]);
    }
    sheet_.sessionsMarked = session_ > 1;
    const std::string text = formatCueSheet(sheet_);
    tvx::files::FileIO sheet;
    if (sheetPending.create(cuePath_, &sheet) != tvx::kPlatformOK ||
        sheet.append(text.data(), text.size()) != tvx::kPlatformOK || sheet.flush() != tvx::kPlatformOK ||
        sheet.close() != tvx::kPlatformOK)
        result = kKCD_ErrIO;
    // The track files first, the sheet that names them last.
    for (tvx::files::PendingFile* p : {&binPending_, &cdtPending, &sheetPending})
        if (result == tvx::kNoErr && p->commit() != tvx::kPlatformOK) result = kKCD_ErrIO;
    if (result != tvx::kNoErr)
        for (tvx::files::PendingFile* p : {&binPending_, &cdtPending, &sheetPending}) p->discard();
    return result;
}

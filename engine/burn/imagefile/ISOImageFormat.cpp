#include "engine/burn/imagefile/ISOImageFormat.h"

#include <cstring>
#include <vector>

#include "engine/readers/RecordedVolume.h"
#include "platform/device/Mmc.h"
#include "platform/discformat/CdSector.h"

namespace {

constexpr std::uint32_t kBlock = 2048;
constexpr std::uint8_t kZeros[kBlock] = {};

// The file's blocks for the volume reader.
class FileBlocks : public ISO9660SectorReader {
  public:
    explicit FileBlocks(const tvx::files::FileIO& file) : file_(file) {}
    bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
        const std::uint64_t bytes = std::uint64_t(count) * kBlock;
        return file_.readAt(out, bytes, std::uint64_t(block) * kBlock) == bytes;
    }

  private:
    const tvx::files::FileIO& file_;
};

std::string baseName(const char* path) {
    const std::string p(path);
    return p.substr(p.rfind('/') + 1);
}

}  // namespace

tvx::Status ISOImageFormat::openForReading(const char* path, KCDHeader* header) {
    if (file_.open(path, tvx::files::FileIO::Mode::Read) != tvx::kPlatformOK) return kKCD_ErrCannotOpen;
    std::uint64_t size = 0;
    bool regular = false;
    if (file_.describe(&size, &regular) != tvx::kPlatformOK) return kKCD_ErrCannotOpen;
    if (!regular) return refuse(kKCD_ErrNotImage, "not a regular file");
    if (size == 0 || size % kBlock != 0)
        return refuse(kKCD_ErrNotImage, "not a whole number of 2048-byte blocks");
    if (size / kBlock > 0xFFFFFFFFull) return refuse(kKCD_ErrNotImage, "larger than any disc");
    // Any file of whole blocks is no image: its volume must be there, and all of it.
    FileBlocks blocks(file_);
    const RecordedVolume volume = RecordedVolume_Read(blocks, size / kBlock);
    if (const std::string why = RecordedVolume_ImageRefusal(volume, baseName(path), size); !why.empty())
        return refuse(
            volume.endBlock > size / kBlock || !volume.cut.empty() ? kKCD_ErrTruncated : kKCD_ErrNotImage,
            why);
    blocks_ = std::uint32_t(size / kBlock);
    header->sessionCount = 1;
    KCDSESSION& s = header->sessions[0];
    s = KCDSESSION{};
    s.firstTrack = 1;
    s.trackCount = 1;
    s.sao = 1;
    s.alwaysOne = 1;
    s.kind = KCDSessionKindFromFormat(tvx::mmc::session::kCDDAOrCDROM, false);
    s.closeDisc = 1;
    header->trackCount = 1;
    KCDTRACK& t = header->tracks[0];
    t = KCDTRACK{};
    t.number = 1;
    t.kind = kKCDTrackMode1;
    t.blockSize = kBlock;
    t.length = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(size);
    return tvx::kNoErr;
}

std::uint32_t ISOImageFormat::trackBlocks(std::uint16_t track) const {
    return track == 1 ? blocks_ : 0;
}

std::uint32_t ISOImageFormat::readBlocks(std::uint16_t track, std::uint32_t first, void* buffer,
                                         std::uint32_t count) {
    if (track != 1 || first >= blocks_) return 0;
    const std::uint32_t n = std::min(count, blocks_ - first);
    const std::uint64_t got = file_.readAt(buffer, std::uint64_t(n) * kBlock, std::uint64_t(first) * kBlock);
    return std::uint32_t(got / kBlock);
}

tvx::Status ISOImageFormat::create(const char* path) {
    // Written under a temporary name: the chosen one is given only to a whole image.
    if (pending_.create(path, &file_) != tvx::kPlatformOK) return kKCD_ErrCannotOpen;
    // A pipe or a device takes every byte in order; a new regular file reads zeros where nothing
    // was written.
    std::uint64_t size = 0;
    bool regular = false;
    sparse_ = file_.describe(&size, &regular) == tvx::kPlatformOK && regular && size == 0;
    at_ = 0;
    holeAtEnd_ = false;
    return tvx::kNoErr;
}

tvx::Status ISOImageFormat::put(const std::uint8_t* data, std::uint64_t length) {
    if (!sparse_) return file_.append(data, length) == tvx::kPlatformOK ? tvx::kNoErr : kKCD_ErrIO;
    const auto zero = [&](std::uint64_t at) { return std::memcmp(data + at, kZeros, kBlock) == 0; };
    std::uint64_t at = 0;
    while (at < length) {
        std::uint64_t end = at + kBlock;
        if (zero(at)) {
            while (end < length && zero(end)) end += kBlock;
            holeAtEnd_ = true;
        } else {
            while (end < length && !zero(end)) end += kBlock;
            if (file_.writeAt(data + at, std::size_t(end - at), at_ + at) != tvx::kPlatformOK)
                return kKCD_ErrIO;
            holeAtEnd_ = false;
        }
        at = end;
    }
    at_ += length;
    return tvx::kNoErr;
}

namespace {
// Every disc an .iso cannot hold is refused for one reason, in the engine's words (-1374).
constexpr const char* kOneReason = "an .iso image holds a single data track";
}  // namespace

std::string ISOImageFormat::sessionRefusal() {
    return kOneReason;
}

std::string ISOImageFormat::trackRefusal(const KCDTRACK& record, std::size_t before) {
    if (before > 0) return kOneReason;
    const bool mode1 = record.kind == kKCDTrackMode1 && record.blockSize == kBlock;
    // Mode 2 data tracks of a copy arrive with their sub-headers; their user bytes are the image.
    const bool form1 = (record.kind == kKCDTrackForm1 || record.kind == kKCDTrackMode2) &&
                       (record.blockSize == kBlock || record.blockSize == tvx::disc::kMode2Bytes);
    return mode1 || form1 ? std::string() : kOneReason;
}

tvx::Status ISOImageFormat::beginSession(const KCDSESSION&, std::uint16_t number) {
    return number == 1 ? tvx::kNoErr : refuse(kKCD_ErrImageType, sessionRefusal());
}

tvx::Status ISOImageFormat::beginTrack(const KCDTRACK& record, const ImageTrackCodes& codes) {
    if (codes.pregapSound != 0) return tvx::kErrBadArgument;  // a data track's pregap holds no sound
    if (const std::string why = trackRefusal(record, haveTrack_ ? 1 : 0); !why.empty())
        return refuse(kKCD_ErrImageType, why);
    haveTrack_ = true;
    blockSize_ = record.blockSize;
    return tvx::kNoErr;
}

tvx::Status ISOImageFormat::append(const void* blocks, std::uint32_t count) {
    if (!haveTrack_) return tvx::kErrBadArgument;
    if (blockSize_ == kBlock)
        return put(static_cast<const std::uint8_t*>(blocks), std::uint64_t(count) * kBlock);
    std::vector<std::uint8_t> user(std::size_t(count) * kBlock);
    const auto* in = static_cast<const std::uint8_t*>(blocks);
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(user.data() + std::size_t(i) * kBlock,
                    in + std::size_t(i) * blockSize_ + tvx::disc::kSubHeaderBytes, kBlock);
    return put(user.data(), user.size());
}

tvx::Status ISOImageFormat::addCDText(const void*, std::uint32_t) {
    return tvx::kNoErr;  // a data track has no CD-Text
}

void ISOImageFormat::keepUnfinished() {
    if (!pending_.pending()) return;
    file_.close();
    pending_.keepAs(baseName(pending_.target().c_str()) + ".part");
}

tvx::Status ISOImageFormat::finish() {
    tvx::Status s = haveTrack_ ? tvx::kNoErr : refuse(kKCD_ErrImageType, "an .iso image needs a data track");
    // A hole at the end gives the file no length: its last block is written.
    if (holeAtEnd_) {
        if (file_.writeAt(kZeros, kBlock, at_ - kBlock) != tvx::kPlatformOK && s == tvx::kNoErr)
            s = kKCD_ErrIO;
        holeAtEnd_ = false;
    }
    if (file_.flush() != tvx::kPlatformOK && s == tvx::kNoErr) s = kKCD_ErrIO;
    if (file_.close() != tvx::kPlatformOK && s == tvx::kNoErr) s = kKCD_ErrIO;
    // The name is the whole image's only; an image that failed here goes.
    if (s == tvx::kNoErr && pending_.commit() != tvx::kPlatformOK) s = kKCD_ErrIO;
    if (s != tvx::kNoErr) pending_.discard();
    return s;
}

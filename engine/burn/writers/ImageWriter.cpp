#include "engine/burn/writers/ImageWriter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/burn/writers/WriterInterface.h"
#include "engine/readers/RecordedVolume.h"

namespace {

std::mutex factoryMutex;
std::function<std::unique_ptr<CDImageFile>()> imageFactory;

std::unique_ptr<CDImageFile> newImageFile() {
    std::lock_guard<std::mutex> g(factoryMutex);
    return imageFactory ? imageFactory() : std::make_unique<CDImageFile>();
}

// The open image of a handle, or null.
CDImageFile* imageOf(const std::shared_ptr<myBurnEng_Pack>& w) {
    return w ? w->imageFile.get() : nullptr;
}

constexpr std::uint32_t kXASubheader = 8;
constexpr std::uint32_t kUserData = 2048;
// The blocks from a track's start its recorded volume is looked for in (UDF's anchor is at 256).
constexpr std::uint32_t kVolumeProbeBlocks = 512;

}  // namespace

void setImageFileFactory(std::function<std::unique_ptr<CDImageFile>()> factory) {
    std::lock_guard<std::mutex> g(factoryMutex);
    imageFactory = std::move(factory);
}

std::uint32_t image_CDWriterEx_CreateCD(const CDWriterEx_Options& options) {
    auto w = std::make_shared<myBurnEng_Pack>();
    w->imageFile = newImageFile();
    if (!w->imageFile || w->imageFile->Open(options.imagePath.c_str(), true) != tvx::kNoErr) return 0;
    w->imageFile->SetKeepPartial(options.keepPartialImage);
    if (options.actualSpeed) options.actualSpeed->store(options.writeSpeed);
    w->deviceRef = kDC_ImageDeviceRef;
    w->bCloseDisc = options.closeDisc;
    w->bSAO = !options.trackAtOnce;
    return addWriter(std::move(w));
}

namespace {

tvx::Status closeImage(std::uint32_t handle, bool whole) {
    auto w = findWriter(handle);
    if (!w) return tvx::kErrBadArgument;
    tvx::Status s = tvx::kNoErr;
    if (w->imageFile) s = whole ? w->imageFile->Close() : w->imageFile->Abandon();
    w->imageFile.reset();
    removeWriter(handle);
    return s;
}

}  // namespace

tvx::Status image_CDWriterEx_CloseCD(std::uint32_t handle) {
    return closeImage(handle, true);
}

tvx::Status image_CDWriterEx_AbandonCD(std::uint32_t handle) {
    return closeImage(handle, false);
}

tvx::Status image_CDWriterEx_CreateSession(std::uint32_t handle, std::uint8_t sessionFormat,
                                           std::uint8_t firstTrackMode, std::int32_t startAddress,
                                           const void* cdText, std::uint32_t cdTextLength) {
    auto w = findWriter(handle);
    CDImageFile* image = imageOf(w);
    if (image == nullptr) return tvx::kErrBadArgument;
    if (cdText != nullptr && cdTextLength != 0)
        if (const tvx::Status s = image->WriteCDTextRawData(cdText, cdTextLength); s != tvx::kNoErr) return s;
    KCDSESSION record;
    record.sao = w->bSAO ? 1 : 0;
    record.alwaysOne = 1;
    record.closeDisc = w->bCloseDisc ? 1 : 0;
    record.startAddress = startAddress;
    record.kind = KCDSessionKindFromFormat(sessionFormat, firstTrackMode == 0);
    return image->NewSession(&record);
}

tvx::Status image_CDWriterEx_CloseSession(std::uint32_t handle) {
    CDImageFile* image = imageOf(findWriter(handle));
    return image ? image->CloseSession() : tvx::kErrBadArgument;
}

tvx::Status image_CDWriterEx_CreateTrack(std::uint32_t handle, std::uint8_t trackNumber,
                                         std::uint8_t trackMode, std::uint16_t blockSize,
                                         std::uint16_t pregap, const char* trackText,
                                         std::int32_t startAddress) {
    auto w = findWriter(handle);
    CDImageFile* image = imageOf(w);
    if (image == nullptr) return tvx::kErrBadArgument;
    KCDTRACK record;
    record.number = trackNumber;
    record.blockSize = blockSize;
    record.pregap = pregap;
    record.startAddress = startAddress;
    record.kind = KCDTrackKindFromMode(trackMode);
    if (trackText) std::memcpy(record.text, trackText, sizeof record.text);
    const tvx::Status s = image->NewTrack(&record);
    if (s != tvx::kNoErr) return s;
    w->curTrackNumber = trackNumber;
    return tvx::kNoErr;
}

tvx::Status image_CDWriterEx_CloseTrack(std::uint32_t handle) {
    CDImageFile* image = imageOf(findWriter(handle));
    return image ? image->CloseTrack() : tvx::kErrBadArgument;
}

tvx::Status image_CDWriterEx_WriteCD(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                                     std::uint32_t* written) {
    auto w = findWriter(handle);
    CDImageFile* image = imageOf(w);
    if (written) *written = 0;
    if (image == nullptr) return tvx::kErrBadArgument;
    const tvx::Status s = image->WriteData(buffer, blockCount);
    w->nextWritableAddress += blockCount;
    if (s == tvx::kNoErr && written) *written = blockCount;
    return s;
}

DPM_ImageFilePregap::DPM_ImageFilePregap(CDImageFile* image, std::uint16_t trackNumber)
    : image_(image), track_(trackNumber) {}

std::uint32_t DPM_ImageFilePregap::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    position_ = 0;
    KCDTRACK record{};
    if (image_ == nullptr || image_->GetTrackInfo(track_, &record) != tvx::kNoErr) return fTotalBlocks = 0;
    fBlockSize = record.blockSize;
    fTotalBlocks = held_ = image_->TrackPregapBlocks(track_);
    if (blockSize) *blockSize = std::uint16_t(fBlockSize);
    return fTotalBlocks;
}

tvx::Status DPM_ImageFilePregap::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (image_ == nullptr || buffer == nullptr || delivered == nullptr) return tvx::kErrBadArgument;
    *delivered = 0;
    const std::uint32_t n = std::min(count, fTotalBlocks - std::min(fTotalBlocks, position_));
    if (n == 0) return tvx::kNoErr;
    // The blocks just before the track's first, however many of them are asked for.
    const std::uint32_t skip = held_ > fTotalBlocks ? held_ - fTotalBlocks : 0;
    const std::uint32_t got = std::min(image_->ReadPregap(track_, skip + position_, buffer, n), n);
    if (got == 0)
        setRefusal(image_->Path(),
                   "could not be read in the pregap of track " + std::to_string(track_) +
                       ": the disc image was cut short or damaged after the burn was planned");
    position_ += got;
    *delivered = got;
    return tvx::kNoErr;
}

bool DPM_ImageFilePregap::HoldsDataInLast(std::uint32_t blocks) {
    if (image_ == nullptr || fBlockSize == 0 || blocks == 0) return false;
    blocks = std::min(blocks, held_);
    constexpr std::uint32_t kRun = 64;
    std::vector<std::uint8_t> run(std::size_t(kRun) * fBlockSize);
    for (std::uint32_t at = held_ - blocks; at < held_;) {
        const std::uint32_t n = std::min(kRun, held_ - at);
        const std::uint32_t got = std::min(image_->ReadPregap(track_, at, run.data(), n), n);
        if (std::any_of(run.begin(), run.begin() + std::ptrdiff_t(std::size_t(got) * fBlockSize),
                        [](std::uint8_t b) { return b != 0; }))
            return true;
        if (got < n) return false;  // a block the image does not hold holds nothing
        at += n;
    }
    return false;
}

DPM_ImageFileTrack::DPM_ImageFileTrack(CDImageFile* image, std::uint16_t trackNumber)
    : track_(trackNumber), image_(image) {}

std::uint32_t DPM_ImageFileTrack::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    if (image_ == nullptr) return 0;
    std::uint32_t stored = 0;
    fTotalBlocks = image_->OpenTrack(track_, &stored);
    storedBlockSize_ = stored;
    if (!filter_) fBlockSize = stored;
    dataBlocks_ = fTotalBlocks;
    if (blockSize) *blockSize = std::uint16_t(fBlockSize);
    position_ = 0;
    return fTotalBlocks;
}

std::uint64_t DPM_ImageFileTrack::RecordedVolumeEnd() {
    if (volumeRead_) return volumeEnd_;
    volumeRead_ = true;
    if (image_ == nullptr) return 0;
    std::uint32_t stored = 0;
    const std::uint32_t blocks = image_->OpenTrack(track_, &stored);
    KCDTRACK record{};
    if (blocks == 0 || image_->GetTrackInfo(track_, &record) != tvx::kNoErr ||
        record.kind == kKCDTrackAudio || (stored != kUserData && stored != 2336))
        return 0;
    // The track's first blocks, their user bytes only; the track is opened again when read.
    const std::uint32_t n = std::min(blocks, kVolumeProbeBlocks);
    std::vector<std::uint8_t> raw(std::size_t(n) * stored), user(std::size_t(n) * kUserData);
    const std::uint32_t got = std::min(image_->ReadData(raw.data(), n), n);
    const std::size_t skip = stored == kUserData ? 0 : kXASubheader;
    for (std::uint32_t i = 0; i < got; ++i)
        std::memcpy(user.data() + std::size_t(i) * kUserData, raw.data() + std::size_t(i) * stored + skip,
                    kUserData);
    struct Held : ISO9660SectorReader {
        const std::vector<std::uint8_t>& bytes;
        std::uint32_t count;
        Held(const std::vector<std::uint8_t>& b, std::uint32_t c) : bytes(b), count(c) {}
        bool ReadBlocks(std::uint32_t block, std::uint32_t k, std::uint8_t* out) override {
            if (std::uint64_t(block) + k > count) return false;
            std::memcpy(out, bytes.data() + std::size_t(block) * kUserData, std::size_t(k) * kUserData);
            return true;
        }
    } held(user, got);
    const RecordedVolume v =
        RecordedVolume_Read(held, blocks, std::uint32_t(std::max(record.startAddress, 0)));
    position_ = 0;
    volumeEnd_ = v.contentsEnd();
    return volumeEnd_;
}

bool DPM_ImageFileTrack::HoldsDataInLast(std::uint32_t blocks) {
    if (image_ == nullptr || storedBlockSize_ == 0 || blocks == 0) return false;
    if (blocks > fTotalBlocks) return true;
    const std::uint32_t first = fTotalBlocks - blocks;
    if (first >= dataBlocks_) return false;
    const std::uint32_t n = std::min(blocks, dataBlocks_ - first);
    std::vector<std::uint8_t> stored(std::size_t(n) * storedBlockSize_);
    const std::uint32_t got = image_->ReadTrackBlocks(track_, first, stored.data(), n);
    if (got < n) return true;  // cut short since planning: nothing is known of the rest
    return std::any_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b != 0; });
}

void DPM_ImageFileTrack::SetFilterTo2048(bool on) {
    filter_ = on;
    if (on) fBlockSize = kUserData;
}

tvx::Status DPM_ImageFileTrack::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (image_ == nullptr || buffer == nullptr || count == 0 || delivered == nullptr)
        return tvx::kErrBadArgument;
    *delivered = 0;
    if (position_ == 0) image_->OpenTrack(track_, nullptr);
    const std::uint32_t n = std::min(count, fTotalBlocks - position_);
    const std::uint32_t toRead = position_ < dataBlocks_ ? std::min(n, dataBlocks_ - position_) : 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t read = 0;
    if (!filter_) {
        read = std::min(image_->ReadData(out, toRead), toRead);
    } else if (storedBlockSize_ >= kXASubheader + kUserData) {
        std::vector<std::uint8_t> work(storedBlockSize_);
        for (; read < toRead; ++read) {
            if (image_->ReadData(work.data(), 1) != 1) break;
            std::memcpy(out + std::size_t(read) * kUserData, work.data() + kXASubheader, kUserData);
        }
    }
    if (read == 0 && toRead > 0)
        setRefusal(image_->Path(),
                   "could not be read in track " + std::to_string(track_) +
                       ": the disc image was cut short or damaged after the burn was planned");
    std::uint32_t count2 = read;
    // Zero blocks only behind the stored ones, and only when all stored blocks asked for came.
    if (read == toRead && n > toRead) {
        std::memset(out + std::size_t(read) * fBlockSize, 0, std::size_t(n - toRead) * fBlockSize);
        count2 = n;
    }
    position_ += count2;
    *delivered = count2;
    return tvx::kNoErr;
}

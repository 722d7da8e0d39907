/*
 * Turns a run of raw CD sectors into the blocks a burn or copy consumes. PrepareAll has to run
 * first: it classifies the track by its first sector, sets the block size and payload offset the
 * other methods rely on, and probes where the readable part ends. NextBlocks then advances through
 * the track, cutting data sectors down to their payload and leaving unreadable sectors to
 * readWithZeroTail. RecordedVolumeEnd and HoldsDataInLast read through the same readSectors but
 * leave the delivery position alone.
 */
#include "engine/burn/producers/DPM_DeviceFileTrack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/burn/BurnStatus.h"
#include "engine/readers/RecordedVolume.h"

namespace {

// The sync pattern that opens every data sector (ECMA-130, 14.1).
constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kHeaderMode = 15;        // ECMA-130, 14.2: the header's mode byte
constexpr std::size_t kSubheaderSubmode = 18;  // ECMA-130 / CD-ROM XA: submode of the first sub-header
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::uint16_t kDataPayloadOffset = 16;
constexpr std::uint32_t kProbeSectors = 2;
// In Mode 2 the sub-header sits between header and user data, so user bytes start at 16 + 8 = 24.
constexpr std::size_t kMode2SubHeaderBytes = 8;

}  // namespace

DPM_DeviceFileTrack::DPM_DeviceFileTrack(const char* path, std::uint32_t start, std::uint32_t count)
    : path_(path ? path : ""), start_(start), count_(count) {
    // A failed open is not reported here; it shows later, when PrepareAll finds the device closed
    // and answers 0 blocks.
    if (!path_.empty()) device_.open(path_.c_str(), tvx::files::FileIO::Mode::Read);
}

DPM_DeviceFileTrack::~DPM_DeviceFileTrack() = default;

std::int64_t DPM_DeviceFileTrack::readSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* out,
                                              bool* medium) const {
    std::uint64_t have = 0;
    // Cleared so that an EIO left by an earlier call is not taken for this read's failure.
    errno = 0;
    const tvx::PlatformStatus s =
        device_.readAt(out, std::uint64_t(count) * kRawSectorSize, sector * kRawSectorSize, &have);
    const int err = errno;
    // A read that succeeds but comes up short, at the end of the device, also counts as the
    // medium's doing.
    if (medium) *medium = s == tvx::kPlatformOK || err == EIO;
    // The end of the device, or a failure behind whole sectors, delivers those sectors.
    if (s != tvx::kPlatformOK && have < kRawSectorSize) return -1;
    // The division drops a partial sector at the end: 5000 bytes make 2 sectors.
    return std::int64_t(have / kRawSectorSize);
}

std::uint32_t DPM_DeviceFileTrack::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    fTotalBlocks = 0;
    delivered_ = 0;
    if (!device_.isOpen()) return 0;
    std::uint8_t first[kRawSectorSize];
    if (readSectors(start_, 1, first) != 1) return 0;
    // Audio sectors have no sync pattern, so a first sector without it makes the whole track
    // audio.
    audio_ = std::memcmp(first, kSync, sizeof kSync) != 0;
    if (audio_) {
        trackType_ = tvx::mmc::block::kRaw;
        fBlockSize = kRawSectorSize;
        payloadOffset_ = 0;
    } else {
        mode_ = first[kHeaderMode];
        // The form is told by the first sector alone and only matters in Mode 2; the blocks are
        // 2336 bytes in either form.
        if (mode_ == 2) form_ = (first[kSubheaderSubmode] & kSubmodeForm2) ? 2 : 1;
        payloadOffset_ = kDataPayloadOffset;
        if (mode_ == 1) {
            trackType_ = tvx::mmc::block::kMode1;
            fBlockSize = 2048;
        } else if (mode_ == 2 || mode_ == 0) {
            trackType_ = tvx::mmc::block::kMode2;
            fBlockSize = 2336;
        } else {
            fBlockSize = 0;  // no layout to deliver: the track has no blocks
            return 0;
        }
    }
    // The end: the last two sectors of a track written track at once may not read.
    const std::int64_t start = start_, end = std::int64_t(start_) + count_;
    // For start 1000 and count 500 the probe reads 1498 and 1499. Both readable gives 500 blocks,
    // only the first gives 499, and an error on the first gives 498.
    std::int64_t p = end - kProbeSectors;
    std::uint8_t probe[kProbeSectors * kRawSectorSize];
    while (p > start && p < end) {
        const std::int64_t got = readSectors(
            std::uint64_t(p), std::uint32_t(std::min<std::int64_t>(kProbeSectors, end - p)), probe);
        if (got == kProbeSectors) {
            p += kProbeSectors;
            continue;
        }
        if (got > 0) {
            p += got;
        } else if (got == 0) {
            while (p < end && readSectors(std::uint64_t(p), 1, probe) == 1) ++p;
        }
        break;
    }
    if (p <= start) return 0;
    fTotalBlocks = std::uint32_t(p - start);
    if (blockSize) *blockSize = std::uint16_t(fBlockSize);
    return fTotalBlocks;
}

std::uint64_t DPM_DeviceFileTrack::RecordedVolumeEnd() {
    if (volumeRead_) return volumeEnd_;
    // Set before the checks below, so an early 0 is remembered too and later calls do not read the
    // disc again.
    volumeRead_ = true;
    if (audio_ || fBlockSize == 0 || !device_.isOpen()) return 0;
    // The user bytes of a sector: behind the header, and behind the sub-header in Mode 2.
    struct Sectors : ISO9660SectorReader {
        const DPM_DeviceFileTrack& t;
        std::size_t offset;
        std::uint8_t raw[kRawSectorSize];
        Sectors(const DPM_DeviceFileTrack& track, std::size_t userOffset) : t(track), offset(userOffset) {}
        // Block numbers count from the track's start, so start_ is added here. One unreadable
        // sector fails the whole request.
        bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (t.readSectors(std::uint64_t(t.start_) + block + i, 1, raw) != 1) return false;
                std::memcpy(out + std::size_t(i) * kISO9660ReadBlockSize, raw + offset,
                            kISO9660ReadBlockSize);
            }
            return true;
        }
    } sectors(*this, payloadOffset_ + (mode_ == 2 ? kMode2SubHeaderBytes : 0));
    const RecordedVolume v = RecordedVolume_Read(sectors, fTotalBlocks, start_);
    volumeEnd_ = v.contentsEnd();
    return volumeEnd_;
}

bool DPM_DeviceFileTrack::HoldsDataInLast(std::uint32_t blocks) {
    if (fBlockSize == 0 || blocks == 0) return false;
    // Where the sectors cannot be examined the answer is true, so that blocks are not taken for
    // empty without having been looked at.
    if (blocks > fTotalBlocks || !device_.isOpen()) return true;
    std::uint8_t raw[kRawSectorSize];
    for (std::uint32_t i = fTotalBlocks - blocks; i < fTotalBlocks; ++i) {
        bool medium = false;
        if (readSectors(std::uint64_t(start_) + i, 1, raw, &medium) != 1) {
            if (!medium) return true;  // no disc or no device: nothing is known of the sector
            continue;
        }
        const std::uint8_t* payload = raw + payloadOffset_;
        if (std::any_of(payload, payload + fBlockSize, [](std::uint8_t b) { return b != 0; })) return true;
    }
    return false;
}

tvx::Status DPM_DeviceFileTrack::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (delivered) *delivered = 0;
    const std::uint32_t remaining = fTotalBlocks - delivered_;
    const std::uint32_t k = std::min(count, remaining);
    // Tested before the buffer, so a call after the last block succeeds even with a null buffer.
    if (k == 0) return tvx::kNoErr;
    if (buffer == nullptr || fBlockSize == 0 || !device_.isOpen()) return tvx::kErrBadArgument;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::vector<std::uint8_t> scratch;
    // Raw data sectors are larger than the blocks delivered and would overrun the caller's buffer,
    // so they go through scratch; audio sectors are delivered whole and are read straight into it.
    if (!audio_) {
        try {
            scratch.resize(std::size_t(k) * kRawSectorSize);
        } catch (const std::bad_alloc&) {
            return tvx::kErrNoMemory;
        }
    }
    const std::uint64_t at = std::uint64_t(start_) + delivered_;
    std::uint32_t got = 0;
    DeviceTrackFailure failed;
    std::uint8_t* raw = audio_ ? out : scratch.data();
    const tvx::Status s = readWithZeroTail(
        k, delivered_, fTotalBlocks, &got, &fUnreadBlocks, &failed,
        [&](std::uint32_t from, std::uint32_t n) {
            bool medium = false;
            const std::int64_t r =
                readSectors(at + from, n, raw + std::size_t(from) * kRawSectorSize, &medium);
            // A short read counts for the sectors it brought. Only when none arrived is it a
            // failure, and `medium` then says whether the disc itself was unreadable there.
            return r > 0 ? DeviceTrackRead{r, tvx::kNoErr, false}
                         : DeviceTrackRead{0, kBP_ErrProducer, medium};
        },
        [&](std::uint32_t from, std::uint32_t n) {
            std::memset(raw + std::size_t(from) * kRawSectorSize, 0, std::size_t(n) * kRawSectorSize);
        },
        [](bool) {},  // a raw device reads at the speed the system chose
        [&]() -> std::uint64_t {
            // Audio has no recorded volume, so its end is 0. A data track whose volume end is
            // unknown answers the maximum, which places all its blocks inside the volume.
            if (audio_) return 0;
            const std::uint64_t end = RecordedVolumeEnd();
            return end != 0 ? end : std::numeric_limits<std::uint64_t>::max();
        });
    if (!audio_)
        for (std::uint32_t i = 0; i < got; ++i)
            std::memcpy(out + std::size_t(i) * fBlockSize,
                        scratch.data() + std::size_t(i) * kRawSectorSize + payloadOffset_, fBlockSize);
    // Advanced even when the read failed, because the blocks before the failure are delivered and
    // the next call must not repeat them.
    delivered_ += got;
    if (delivered) *delivered = got;
    // failed.first counts from the track's start: with start 1000, first 5 and count 3 the text
    // names sectors 1005 to 1007.
    if (s != tvx::kNoErr)
        setRefusal(path_, (failed.count > 1 ? "sectors " + std::to_string(start_ + failed.first) + " to " +
                                                  std::to_string(start_ + failed.first + failed.count - 1)
                                            : "sector " + std::to_string(start_ + failed.first)) +
                              " could not be read");
    return s;
}

// Meaningful only after PrepareAll, which sets these fields; until then they hold their Mode 1
// defaults. For audio, mode and form are not taken from the disc.
tvx::Status DPM_DeviceFileTrack::GetTrackParams(bool* audio, std::uint8_t* trackType, std::uint8_t* mode,
                                                std::uint8_t* form) const {
    if (audio) *audio = audio_;
    if (trackType) *trackType = trackType_;
    if (mode) *mode = mode_;
    if (form) *form = form_;
    return tvx::kNoErr;
}

#include "engine/burn/producers/DPM_DeviceTrack.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/answers/FullTOC.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/profile/DriveSpeed.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "engine/device/SenseTexts.h"
#include "engine/readers/RecordedVolume.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/device/Mmc.h"
#include "platform/discformat/CdSector.h"

namespace {

using namespace std::chrono_literals;

// READ TRACK INFORMATION answer (MMC-5, 6.27.3, table 560).
constexpr std::uint16_t kTrackInfoLength = 32;
constexpr std::size_t kTISession = 3;    // session number, LSB
constexpr std::size_t kTITrackMode = 5;  // bit 2: data track
constexpr std::size_t kTIDataMode = 6;   // low nibble
constexpr std::size_t kTIStart = 8;      // track start address
constexpr std::size_t kTISize = 24;      // track size
constexpr std::uint8_t kDataModeUnknown = 15;
constexpr std::uint16_t kFullTOCLength = 2048;

// The ready checks before the first read: counts as the drives expect them, spaced in time.
constexpr int kReadyTriesBeforeStart = 30;
constexpr int kReadyTriesAfterStart = 120;
constexpr tvx::Nanos kReadyPause = 100ms;

// The speeds the end of a track is read at again (kB/s): 4x on CD, 1x on DVD.
constexpr std::uint16_t kTailReadKBsCD = 4 * 176;
constexpr std::uint16_t kTailReadKBsDVD = 1385;

// A question through the platform while the drive is free, as our own command while it is held.
template <class Platform, class Command>
tvx::Status ask(std::uint8_t* buffer, std::uint16_t length, Platform platform, Command command) {
    std::memset(buffer, 0, length);
    tvx::Status s = platform();
    if (s == kDC_ErrAskByCommand) {
        std::memset(buffer, 0, length);
        s = command();
    }
    return s;
}

// Ends early on an answer that is no "not ready": the read that follows meets the fault and
// reports it with its own command.
void readyWait(DC_DeviceRef drive, int tries) {
    MMC_SenseData sense{};
    for (int i = 0; i < tries; ++i) {
        const tvx::Status s = MMC_TestUnitReady(drive, &sense);
        if (s == tvx::kNoErr || !driveStillComing(s, sense)) return;
        if (!DC_WaitStep(kReadyPause)) return;
    }
}

}  // namespace

DeviceTrackLayout deviceTrackLayout(std::uint8_t trackMode, std::uint8_t dataMode) {
    if ((trackMode & 0x04) == 0) return {0x04, 0x10, 2352, tvx::mmc::block::kRaw};  // CD-DA; user data
    if (dataMode == 1) return {0x08, 0x10, 2048, tvx::mmc::block::kMode1};          // Mode 1; user data
    // Any type; sub-header, user data, EDC and ECC.
    if (dataMode == 2 || dataMode == kDataModeUnknown) return {0x00, 0x58, 2336, tvx::mmc::block::kMode2};
    return {};
}

DPM_DeviceTrack::DPM_DeviceTrack(DC_DeviceRef drive, std::uint16_t trackNumber)
    : drive_(drive), track_(trackNumber) {
    Init();
}

tvx::Status DPM_DeviceTrack::Init() {
    layout_ = {};
    fBlockSize = 0;
    fTotalBlocks = 0;
    next_ = 0;
    session_ = 0;
    control_ = 0;
    pregap_ = false;
    dvd_ = false;
    if (drive_ == kDC_NoDevice || track_ == 0) return -1;
    sense_ = {};
    // Every DVD, a DVD-ROM and a DVD+R among them, is read with READ(12); READ CD reads CDs only.
    dvd_ = getCurrentProfile(drive_) >= tvx::mmc::profile::kDVDROM;

    std::array<std::uint8_t, kTrackInfoLength> ti;
    MMC_SenseData sense{};
    const tvx::Status s = ask(
        ti.data(), kTrackInfoLength,
        [&] { return DC_MacX_ReadTrackInfo(drive_, 1, track_, ti.data(), kTrackInfoLength, &sense); },
        [&] { return MMC_GetTrackInfo(drive_, std::uint8_t(track_), ti.data(), kTrackInfoLength, &sense); });
    if (s != tvx::kNoErr || sense.key != 0 || sense.code != 0) {
        sense_ = sense;
        return -1;
    }
    std::uint8_t dataMode = ti[kTIDataMode] & 0x0F;
    session_ = ti[kTISession];
    control_ = ti[kTITrackMode] & 0x0F;
    if ((ti[kTITrackMode] & 0x04) != 0 && dataMode == kDataModeUnknown) {
        std::array<std::uint8_t, kFullTOCLength> toc;
        MMC_SenseData scratch{};
        const tvx::Status ts = ask(
            toc.data(), kFullTOCLength,
            [&] {
                return DC_MacX_ReadTOC(drive_, 1, tvx::mmc::toc::kRawToc, 0, toc.data(), kFullTOCLength,
                                       &scratch);
            },
            [&] {
                return MMC_GetTOC(drive_, toc.data(), kFullTOCLength, tvx::mmc::toc::kRawToc, 0, 1, &scratch);
            });
        if (ts == tvx::kNoErr) {
            for (const FullTOCDescriptor& d : fullTOCDescriptors(toc.data(), toc.size())) {
                if (d.point != kTOCPointFirstTrack || d.session != session_) continue;
                if (d.psec == tvx::mmc::session::kCDDAOrCDROM) dataMode = 1;
                if (d.psec == tvx::mmc::session::kCDI || d.psec == tvx::mmc::session::kCDROMXA) dataMode = 2;
                break;
            }
        }
    }
    const DeviceTrackLayout layout = deviceTrackLayout(ti[kTITrackMode], dataMode);
    const std::uint32_t start = tvx::getBE32(&ti[kTIStart]);
    const std::uint32_t size = tvx::getBE32(&ti[kTISize]);
    // A track's blocks must lie in the signed 32-bit address range the plan works in.
    if (layout.blockSize == 0 || size == 0 ||
        std::uint64_t(start) + size > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return -1;
    layout_ = layout;
    fBlockSize = layout.blockSize;
    fTotalBlocks = size;
    next_ = start;
    start_ = start;
    volumeRead_ = false;
    volumeEnd_ = 0;
    return tvx::kNoErr;
}

std::uint32_t DPM_DeviceTrack::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc, void*) {
    if (blockSize) *blockSize = std::uint16_t(fBlockSize);
    delivered_ = 0;
    spunUp_ = false;
    return fTotalBlocks;
}

void DPM_DeviceTrack::spinUp() {
    readyWait(drive_, kReadyTriesBeforeStart);
    MMC_SenseData scratch{};
    setDriveSpeed(drive_, tvx::mmc::speed::kDriveMaximum, tvx::mmc::speed::kDriveMaximum);
    MMC_StartUnit(drive_, 1, &scratch);
    readyWait(drive_, kReadyTriesAfterStart);
    spunUp_ = true;
}

tvx::Status DPM_DeviceTrack::read(std::uint32_t address, std::uint32_t count, void* buffer) {
    const std::uint32_t length = count * fBlockSize;
    MMC_SenseData sense{};
    tvx::Status s;
    if (dvd_) {
        std::uint8_t cdb[12] = {tvx::mmc::op::kRead12};  // MMC-5, 6.19
        tvx::putBE32(&cdb[2], address);
        tvx::putBE32(&cdb[6], count & 0xFFFFFF);
        s = DC_ExecuteMMCCmd_Sync(drive_, cdb, 12, buffer, length, kDC_DataIn, kMMC_DefaultTimeoutMs, &sense);
    } else {
        s = MMC_ReadCD(drive_, layout_.sectorType, layout_.fields, address, count, buffer, length, &sense);
    }
    if (s != tvx::kNoErr) sense_ = sense;
    return s;
}

DeviceTrackRead DPM_DeviceTrack::readForTail(std::uint32_t address, std::uint32_t count, void* buffer) {
    const tvx::Status r = read(address, count, buffer);
    if (r == tvx::kNoErr) return {count, tvx::kNoErr, false};
    // Only the drive's word that the medium cannot be read there lets a block become zeros; a
    // removed disc, a drive gone or not ready, a transport failure never do.
    const bool medium = r == kDC_ErrCheckCondition && sense_.key == tvx::mmc::key::kMediumError;
    return {0, r < 0 ? r : tvx::Status(kDC_ErrCheckCondition), medium};
}

void DPM_DeviceTrack::refuseBlock(const DeviceTrackFailure& failed, tvx::Status status) {
    const std::uint32_t block = start_ + failed.first;
    std::string reason = (failed.count > 1 ? "blocks " + std::to_string(block) + " to " +
                                                 std::to_string(block + failed.count - 1)
                                           : "block " + std::to_string(block)) +
                         " of the source disc (" + (pregap_ ? "the pregap of track " : "track ") +
                         std::to_string(track_) + ") could not be read";
    if (status == kDC_ErrCheckCondition && (sense_.key != 0 || sense_.code != 0)) {
        char text[kSCS_MinTextBuffer];
        SCS_GetStringFromSense(&sense_, text);
        char code[16];
        std::snprintf(code, sizeof code, "%X/%02X/%02X", sense_.key, sense_.code, sense_.qualifier);
        reason += std::string(": sense ") + code + " (" + text + ")";
    } else {
        reason += std::string(": ") + tvx::statusText(status);
    }
    setRefusal("", reason);
}

std::uint64_t DPM_DeviceTrack::RecordedVolumeEnd() {
    if (volumeRead_) return volumeEnd_;
    volumeRead_ = true;
    if (fBlockSize == 0 || layout_.trackType == tvx::mmc::block::kRaw) return 0;
    if (!spunUp_) spinUp();
    // The user bytes of a block: a Mode 2 block read with its sub-header gives them after it.
    const std::size_t userOffset = fBlockSize == tvx::disc::kMode2Bytes ? tvx::disc::kSubHeaderBytes : 0;
    struct Blocks : ISO9660SectorReader {
        DPM_DeviceTrack& t;
        std::size_t offset;
        std::vector<std::uint8_t> raw;
        Blocks(DPM_DeviceTrack& track, std::size_t userOffset)
            : t(track), offset(userOffset), raw(track.fBlockSize) {}
        bool ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) override {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (t.read(t.start_ + block + i, 1, raw.data()) != tvx::kNoErr) return false;
                std::memcpy(out + std::size_t(i) * kISO9660ReadBlockSize, raw.data() + offset,
                            kISO9660ReadBlockSize);
            }
            return true;
        }
    } blocks(*this, userOffset);
    const MMC_SenseData kept = sense_;
    const RecordedVolume v = RecordedVolume_Read(blocks, fTotalBlocks, start_);
    sense_ = kept;  // the probe's failures are not the track's
    volumeEnd_ = v.contentsEnd();
    return volumeEnd_;
}

bool DPM_DeviceTrack::HoldsDataInLast(std::uint32_t blocks) {
    if (fBlockSize == 0 || blocks == 0) return false;
    if (blocks > fTotalBlocks) return true;
    if (!spunUp_) spinUp();
    std::vector<std::uint8_t> block(fBlockSize);
    const MMC_SenseData kept = sense_;
    bool holds = false;
    for (std::uint32_t i = fTotalBlocks - blocks; i < fTotalBlocks && !holds; ++i) {
        const DeviceTrackRead r = readForTail(start_ + i, 1, block.data());
        if (r.blocks <= 0)
            holds = !r.medium;  // a drive that fails otherwise tells nothing of the block
        else
            holds = std::any_of(block.begin(), block.end(), [](std::uint8_t b) { return b != 0; });
    }
    sense_ = kept;  // the probe's failures are not the track's
    return holds;
}

tvx::Status DPM_DeviceTrack::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (delivered) *delivered = 0;
    const std::uint32_t remaining = fTotalBlocks - delivered_;
    const std::uint32_t k = std::min(count, remaining);
    if (k == 0) return tvx::kNoErr;
    if (buffer == nullptr || fBlockSize == 0) return tvx::kErrBadArgument;
    if (!spunUp_) spinUp();
    std::uint32_t got = 0;
    DeviceTrackFailure failed;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t at = next_;
    const tvx::Status s = readWithZeroTail(
        k, delivered_, fTotalBlocks, &got, &fUnreadBlocks, &failed,
        [&](std::uint32_t from, std::uint32_t n) {
            return readForTail(at + from, n, out + std::size_t(from) * fBlockSize);
        },
        [&](std::uint32_t from, std::uint32_t n) {
            std::memset(out + std::size_t(from) * fBlockSize, 0, std::size_t(n) * fBlockSize);
        },
        [&](bool slow) {
            MMC_SenseData scratch{};
            MMC_SetReadWriteSpeed(drive_, slow ? (dvd_ ? kTailReadKBsDVD : kTailReadKBsCD) : 0xFFFF, 0xFFFF,
                                  &scratch);
        },
        [&]() -> std::uint64_t {
            if (pregap_) return std::numeric_limits<std::uint64_t>::max();
            if (layout_.trackType == tvx::mmc::block::kRaw) return 0;
            // A data track's blocks inside its volume are contents, never run-out.
            const std::uint64_t end = RecordedVolumeEnd();
            return end != 0 ? end : std::numeric_limits<std::uint64_t>::max();
        });
    next_ += got;
    delivered_ += got;
    if (delivered) *delivered = got;
    if (s != tvx::kNoErr) refuseBlock(failed, s);
    return s;
}

tvx::Status DPM_DeviceTrack::GetCurrentSenseCode(MMC_SenseData* sense) {
    if (sense) *sense = sense_;
    return tvx::kNoErr;
}

tvx::Status DPM_DeviceTrack::GetTrackParams(std::uint8_t* session, bool* audio, std::uint8_t* trackType,
                                            std::uint32_t* startAddress, std::uint16_t* blockSize) const {
    if (session) *session = session_;
    if (audio) *audio = fBlockSize == 2352 && layout_.sectorType == 0x04;
    if (trackType) *trackType = layout_.trackType;
    if (startAddress) *startAddress = next_;
    if (blockSize) *blockSize = std::uint16_t(fBlockSize);
    return tvx::kNoErr;
}

void DPM_DeviceTrack::ReadPregap(std::uint32_t first, std::uint32_t count) {
    pregap_ = true;
    start_ = first;
    next_ = first;
    fTotalBlocks = count;
    delivered_ = 0;
    volumeRead_ = true;
    volumeEnd_ = 0;
}

bool DPM_DeviceTrack::HoldsSound() {
    if (fBlockSize == 0 || fTotalBlocks == 0) return false;
    if (!spunUp_) spinUp();
    constexpr std::uint32_t kRun = 27;  // blocks a read: about 64 kB
    std::vector<std::uint8_t> run(std::size_t(kRun) * fBlockSize);
    const MMC_SenseData kept = sense_;
    bool holds = false;
    for (std::uint32_t at = 0; at < fTotalBlocks && !holds;) {
        const std::uint32_t n = std::min(kRun, fTotalBlocks - at);
        if (read(start_ + at, n, run.data()) != tvx::kNoErr) {
            holds = false;
            break;
        }
        holds = std::any_of(run.begin(), run.begin() + std::ptrdiff_t(std::size_t(n) * fBlockSize),
                            [](std::uint8_t b) { return b != 0; });
        at += n;
    }
    sense_ = kept;  // the probe's failures are not the track's
    return holds;
}

namespace {

// READ CD (MMC-5, 6.15) of the formatted Q sub-channel alone: 16 bytes a block, any sector type.
constexpr std::uint8_t kSubChannelQ = 0x02;
constexpr std::size_t kQBytes = 16;
constexpr std::uint32_t kQRun = 75;
constexpr std::uint32_t kQMaxRun = 4500;

tvx::Status readQ(DC_DeviceRef drive, std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
    std::uint8_t cdb[12] = {tvx::mmc::op::kReadCd};
    tvx::putBE32(&cdb[2], lba);
    cdb[6] = std::uint8_t(count >> 16);
    cdb[7] = std::uint8_t(count >> 8);
    cdb[8] = std::uint8_t(count);
    cdb[10] = kSubChannelQ;
    MMC_SenseData sense{};
    return DC_ExecuteMMCCmd_Sync(drive, cdb, 12, out, std::uint32_t(count * kQBytes), kDC_DataIn,
                                 kMMC_DefaultTimeoutMs, &sense);
}

// READ SUB-CHANNEL (MMC-5, 6.28) of format 2 (catalog number) or 3 (a track's ISRC).
std::string readSubChannelCode(DC_DeviceRef drive, std::uint8_t format, std::uint16_t track) {
    std::uint8_t cdb[10] = {tvx::mmc::op::kReadSubChannel};
    cdb[2] = 0x40;  // SubQ
    cdb[3] = format;
    cdb[6] = std::uint8_t(track);
    constexpr std::uint16_t kLength = 24;
    cdb[8] = kLength;
    std::uint8_t a[kLength] = {};
    MMC_SenseData sense{};
    if (DC_ExecuteMMCCmd_Sync(drive, cdb, 10, a, kLength, kDC_DataIn, kMMC_DefaultTimeoutMs, &sense) !=
        tvx::kNoErr)
        return {};
    return GDT_SubChannelCode(a, kLength, format);
}

}  // namespace

std::optional<std::uint32_t> deviceTrackPregapStart(DC_DeviceRef drive, std::uint16_t track,
                                                    std::uint32_t from, std::uint32_t start,
                                                    std::uint32_t reportedEnd) {
    if (from >= start) return start;
    GDT_PregapScan scan = GDT_NewPregapScan(track, start, reportedEnd);
    // The first run reads the gap the track information leaves before the track and one block of
    // the track before: where that block is no pregap's, nothing more of that track is read.
    const std::uint32_t firstRun =
        reportedEnd > from && reportedEnd <= start ? std::min(start - reportedEnd + 1, kQMaxRun) : kQRun;
    std::vector<std::uint8_t> q(std::size_t(std::max(firstRun, kQRun)) * kQBytes);
    std::uint32_t pos = start;
    bool readAny = false;
    while (pos > from && !scan.done) {
        const std::uint32_t n = std::min(pos == start ? firstRun : kQRun, pos - from);
        const std::uint32_t a = pos - n;
        std::uint32_t got = n;
        if (readQ(drive, a, n, q.data()) != tvx::kNoErr) {
            // A run that cannot be read (the unreadable run-out of a track written track at once)
            // is read block by block from its end: the first block that fails ends the pregap.
            got = 0;
            for (std::uint32_t b = pos; b > a; --b) {
                if (readQ(drive, b - 1, 1, q.data() + std::size_t(b - 1 - a) * kQBytes) != tvx::kNoErr) break;
                ++got;
            }
            if (got == 0 && !readAny) return std::nullopt;
        }
        readAny = true;
        GDT_ScanPregapQ(scan, q.data() + std::size_t(n - got) * kQBytes, pos - got, got);
        if (got < n) break;
        pos = a;
    }
    return scan.first;
}

namespace {

// A block of a track that tells its index, and the index.
struct IndexAt {
    std::uint32_t block = 0;
    std::uint8_t index = 0;
};
// Blocks read for one look: a block telling no position (a catalog number, an ISRC) comes at most
// once in a few, so one of these tells.
constexpr std::uint32_t kIndexLook = 8;

// The first (or the last) block of `track` in [from, end) that tells its index, read in one run of
// at most kIndexLook blocks from `from` (back from `end`). Nothing when none of the run tells;
// `readable` false when the run cannot be read.
std::optional<IndexAt> lookForIndex(DC_DeviceRef drive, std::uint16_t track, std::uint32_t from,
                                    std::uint32_t end, bool last, bool* readable) {
    const std::uint32_t n = std::min(kIndexLook, end - from);
    const std::uint32_t a = last ? end - n : from;
    std::uint8_t q[kIndexLook * kQBytes];
    *readable = n > 0 && readQ(drive, a, n, q) == tvx::kNoErr;
    if (!*readable) return std::nullopt;
    const std::vector<GDT_QIndex> found = GDT_QIndexesOfTrack(q, n, track);
    if (found.empty()) return std::nullopt;
    const GDT_QIndex& x = last ? found.back() : found.front();
    return IndexAt{a + x.offset, x.index};
}

}  // namespace

std::vector<std::uint32_t> deviceTrackIndexes(DC_DeviceRef drive, std::uint16_t track, std::uint32_t start,
                                              std::uint32_t blocks) {
    std::vector<std::uint32_t> points;
    if (blocks < 2 || std::uint64_t(start) + blocks > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return points;
    const std::uint32_t end = start + blocks;
    bool readable = false;
    // The index of the track's last blocks; a track written track at once ends with run-out blocks
    // that cannot be read, so a few runs back from its end are looked at.
    std::optional<IndexAt> last;
    for (std::uint32_t to = end; !last && to > start && end - to < 4 * kIndexLook;
         to -= std::min(kIndexLook, to - start))
        last = lookForIndex(drive, track, start, to, true, &readable);
    if (!last || last->index < 2) return points;
    // Each rise of the index after INDEX 01: the first block whose index reaches `next`. The block
    // `low` tells an index below `next`, `high` one of `next` or more.
    std::uint32_t low = start;
    for (unsigned next = 2; next <= last->index && points.size() < 98;) {
        IndexAt high = *last;
        bool told = true;  // whether high.index is the index of high.block
        while (high.block - low > 1) {
            const std::uint32_t mid = low + (high.block - low) / 2;
            const std::optional<IndexAt> at = lookForIndex(drive, track, mid, high.block, false, &readable);
            if (!readable) return points;
            if (!at) {
                // Blocks that tell nothing: the rise lies before them, or at the next block that
                // tells, as they go with the blocks before them.
                high.block = mid;
                told = false;
            } else if (at->index >= next) {
                high = *at;
                told = true;
            } else {
                low = at->block;
            }
        }
        if (!told) {
            const std::optional<IndexAt> at =
                lookForIndex(drive, track, high.block, last->block + 1, false, &readable);
            if (!at) return points;
            high = *at;
        }
        points.push_back(high.block - start);
        low = high.block;
        next = std::max(next, unsigned(high.index)) + 1;
    }
    return points;
}

std::string deviceDiscCatalog(DC_DeviceRef drive) {
    return readSubChannelCode(drive, 2, 0);
}

std::string deviceTrackIsrc(DC_DeviceRef drive, std::uint16_t track) {
    return readSubChannelCode(drive, 3, track);
}

/*
 * Gathers a drive's raw answers about its disc and passes them to GDT_DiscInfoFromAnswers, which
 * turns them into one record. Each answer for that record is asked through the platform first and
 * goes out as an MMC command when the platform replies kDC_ErrAskByCommand. Read-only drives
 * branch off early to the table of contents the system keeps, and image files are walked session
 * by session into a record of the same type. The CD-Text query needs that disc record for its
 * track count. A raw track read needs the parameters the simple track query gave, since nothing is
 * remembered between calls.
 */
#include "engine/burn/queries/DiscQueries.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/producers/DPM_DeviceTrack.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/profile/DriveSpeed.h"
#include "engine/burn/writers/DriveWriterSetup.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/device/Mmc.h"

namespace {

constexpr std::uint16_t kReadyWaitSeconds = 30;
constexpr std::uint8_t kTOCFormatFull = 2;
constexpr std::uint8_t kTOCFormatCDText = 5;
// Long enough for the last field read from it, the track size in bytes 24 to 27.
constexpr std::uint16_t kSimpleTrackInfoSize = 32;
// READ TOC/PMA/ATIP format 5 answer: 4 header bytes and up to 2040 packs.
constexpr std::size_t kCDTextAnswerSize = 36724;

// READ TOC, through the platform while the drive is free and as our own command while it is held.
// The buffer is cleared before each try: bytes the drive does not send stay zero.
tvx::Status readTOC(DC_DeviceRef ref, std::uint8_t format, std::uint32_t msf, std::uint8_t* buffer,
                    std::uint16_t length, MMC_SenseData* sense) {
    std::memset(buffer, 0, length);
    tvx::Status s = DC_MacX_ReadTOC(ref, msf, format, 0, buffer, length, sense);
    // Only this status leads to a second try; any other failure is the answer and goes back to the
    // caller as it is.
    if (s == kDC_ErrAskByCommand) {
        std::memset(buffer, 0, length);
        // The format and the MSF flag change places between the platform call and the command, so
        // the arguments cannot be copied from one to the other.
        s = MMC_GetTOC(ref, buffer, length, format, 0, msf, sense);
    }
    return s;
}

// READ TRACK INFORMATION with the same two steps as readTOC: the platform first, then the command,
// each into a cleared buffer.
tvx::Status readTrackInfo(DC_DeviceRef ref, std::uint8_t track, std::uint8_t* buffer, std::uint16_t length,
                          MMC_SenseData* sense) {
    std::memset(buffer, 0, length);
    tvx::Status s = DC_MacX_ReadTrackInfo(ref, 1, track, buffer, length, sense);
    if (s == kDC_ErrAskByCommand) {
        std::memset(buffer, 0, length);
        s = MMC_GetTrackInfo(ref, track, buffer, length, sense);
    }
    return s;
}

}  // namespace

short GDT_GetConnectedDeviceList(DC_Device** out) {
    return DC_GetConnectedDeviceList(out);
}

tvx::Status GDT_GetDeviceInfo(DC_DeviceRef, GDT_DeviceInfo*) {
    return tvx::kNoErr;
}

// Unlike the two helpers above, this does not clear the buffer. A caller that needs zeros where
// the drive sends nothing clears it beforehand, as GDT_GetDiscInfo does.
tvx::Status GDT_GetMMCDiscInfo(DC_DeviceRef ref, void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    const tvx::Status s = DC_MacX_ReadDiscInfo(ref, buffer, length, sense);
    return s == kDC_ErrAskByCommand ? MMC_GetDiscInfo(ref, buffer, length, sense) : s;
}

tvx::Status discInfoFromPureReader(DC_DeviceRef ref, GDT_DiscInfo** out, MMC_SenseData*,
                                   std::string* rawPath) {
    std::uint8_t* toc = nullptr;
    int tocLength = 0;
    std::string path;
    const tvx::Status s = DC_MacX_GetTOCnBSDPath(ref, &toc, &tocLength, &path);
    // The table is malloc memory owned here, so it is freed on this path too; free() accepts the
    // null pointer of a call that gave none.
    if (s != tvx::kNoErr || !toc || tocLength <= 0) {
        std::free(toc);
        return kGDT_ErrUnavailable;
    }
    const tvx::Status r = tocToDiscInfo(toc, std::size_t(tocLength), out);
    std::free(toc);
    // The path is handed over only once the record exists, so a failed call leaves the caller's
    // string as it was.
    if (r == tvx::kNoErr && rawPath) *rawPath = std::move(path);
    return r;
}

// Only the disc information is indispensable: its failure ends the query with its status. The
// later questions may fail one by one, each leaving its default in the answers, and their sense
// goes to `scratch` so that `sense` keeps what the disc information question left there.
tvx::Status GDT_GetDiscInfo(DC_DeviceRef ref, GDT_DiscInfo** out, MMC_SenseData* sense) {
    if (ref == kDC_NoDevice || ref == kDC_ImageDeviceRef || !out) return tvx::kErrBadArgument;
    if (DC_MacX_IsPureReader(ref)) return discInfoFromPureReader(ref, out, sense, nullptr);

    std::uint8_t discInfo[kGDT_DiscInfoAnswerSize] = {};
    tvx::Status s = GDT_GetMMCDiscInfo(ref, discInfo, sizeof discInfo, sense);
    if (s != tvx::kNoErr) return s;

    // Holds pointers into the local buffers below, so each of them has to live until
    // GDT_DiscInfoFromAnswers has run.
    GDT_MMCAnswers a;
    a.discInfo = discInfo;
    a.profile = getCurrentProfile(ref);
    std::uint8_t isDVD = 0, dvdKind = 0;
    GDT_DVDKindFromProfile(a.profile, &isDVD, &dvdKind);

    MMC_SenseData scratch{};
    std::uint8_t sessionTypes[kGDT_MaxSessions];
    // Sessions keep 0xFF when the full table of contents cannot be read, which sets them apart
    // from a disc type of 0.
    std::memset(sessionTypes, 0xFF, sizeof sessionTypes);
    {
        auto toc = std::make_unique<std::uint8_t[]>(kGDT_FullTOCAnswerSize);
        if (readTOC(ref, kTOCFormatFull, 1, toc.get(), kGDT_FullTOCAnswerSize, &scratch) == tvx::kNoErr)
            GDT_SessionDiscTypes(toc.get(), kGDT_FullTOCAnswerSize, sessionTypes);
    }
    a.sessionTypes = sessionTypes;

    const GDT_TrackRange range = GDT_TrackRangeOf(discInfo);
    using Answer = std::array<std::uint8_t, kGDT_TrackInfoAnswerSize>;
    // Sized once, before any pointer into it is taken: growing it later would move the answers and
    // leave `trackInfo` pointing at freed memory.
    std::vector<Answer> answers(std::size_t(range.count));
    std::vector<const std::uint8_t*> trackInfo(std::size_t(range.count), nullptr);
    // Slots count from 0 while tracks count from the range's first: with first 3 and count 2,
    // tracks 3 and 4 land in slots 0 and 1. A track whose question fails keeps its null pointer.
    for (int i = 0; i < range.count; ++i) {
        const auto track = std::uint8_t(range.first + i);
        if (readTrackInfo(ref, track, answers[i].data(), kGDT_TrackInfoAnswerSize, &scratch) == tvx::kNoErr)
            trackInfo[i] = answers[i].data();
    }
    a.trackInfo = trackInfo.data();

    // Every DVD profile, DVD+R among them (which the disc kind above counts with the CDs).
    const bool dvdMedium = a.profile >= 0x10 && a.profile < 0x40;
    // Profile 0x1B passes the range test above; 0x40 does not, nor does the 0 of a profile that
    // could not be read.
    const GDT_FreeBlocksSource free = GDT_FreeBlocksSourceOf(discInfo, dvdMedium);
    // This figure stands unless the track question below is both called for and answered.
    a.freeBlocks = free.blocks;
    if (free.fromTrackInfo) {
        // Through the platform while the drive is free, as a command while we hold it: a held
        // drive's appendable disc would otherwise show no free blocks.
        Answer ti{};
        if (readTrackInfo(ref, free.track, ti.data(), kGDT_TrackInfoAnswerSize, &scratch) == tvx::kNoErr)
            a.freeBlocks = GDT_TrackInfoFreeBlocks(ti.data());
    }
    return GDT_DiscInfoFromAnswers(a, out);
}

// Builds the record from the image's own session and track tables. Every return after the image is
// opened successfully closes it, and *out is written only on success.
tvx::Status GDT_GetCDImageInfo(const char* path, GDT_DiscInfo** out) {
    if (!path || !*path || !out) return tvx::kErrBadArgument;
    CDImageFile image;
    tvx::Status s = image.OpenDisc(path);
    if (s != tvx::kNoErr) return s;
    std::uint16_t sessions = 0, tracks = 0;
    image.CDImageInfo(&sessions, &tracks);
    GDT_DiscInfo* info = GDT_NewDiscInfo(tracks);
    if (!info) {
        image.Close();
        return tvx::kErrNoMemory;
    }
    info->discStatus = 1;
    info->sessions = sessions;
    info->tracks = tracks;
    std::uint64_t used = 0, largestSession = 0;
    for (std::uint16_t sn = 1; sn <= sessions; ++sn) {
        KCDSESSION session{};
        // An unreadable session is passed over whole: it adds neither blocks nor the gap that
        // would follow it.
        if (image.GetSessionInfo(sn, &session) != tvx::kNoErr) continue;
        std::uint64_t sessionBlocks = 0;
        // The first session alone decides the disc type, whatever kinds the later ones have.
        if (sn == 1) info->discType = KCDSessionFormatFromKind(session.kind);
        for (std::uint16_t k = 0; k < session.trackCount; ++k) {
            // Track numbers run across the whole disc, and each one selects the entry at number -
            // 1. The check below therefore keeps the writes inside the record: with 10 tracks, a
            // session claiming tracks 9 to 11 fills entries 8 and 9, and track 11 is skipped.
            const std::uint32_t number = std::uint32_t(session.firstTrack) + k;
            KCDTRACK t{};
            if (number == 0 || number > tracks ||
                image.GetTrackInfo(std::uint16_t(number), &t) != tvx::kNoErr)
                continue;  // an inconsistent image fills fewer entries
            GDT_TrackEntry& e = info->track[number - 1];
            e.session = sn;
            e.track = t.number;
            e.start = std::uint32_t(t.startAddress);
            e.length = image.TrackBlocks(std::uint16_t(number));
            switch (t.kind) {
                case kKCDTrackAudio:
                    e.trackType = kGDT_TrackTypeAudio;
                    ++info->audioTracks;
                    break;
                case kKCDTrackForm1:
                    e.trackType = kGDT_TrackTypeMode2Form1;
                    break;
                case kKCDTrackForm2:
                    e.trackType = kGDT_TrackTypeMode2Form2;
                    break;
                case kKCDTrackMode2:
                    e.trackType = kGDT_TrackTypeMode2;
                    break;
                default:  // kKCDTrackMode1 and anything unknown
                    e.trackType = kGDT_TrackTypeMode1;
                    break;
            }
            used += e.length;
            sessionBlocks += e.length;
            info->largestTrack = std::max(info->largestTrack, e.length);
        }
        largestSession = std::max(largestSession, sessionBlocks);
        // The gaps between sessions: lead-out, lead-in and pregap after the first (11402 blocks),
        // 6902 after each later one but the last.
        if (sessions > 1 && sn == 1) used += 11402;
        // Three sessions add 11402 after the first, 6902 after the second and nothing after the
        // third, 18304 blocks in all; two sessions add 11402 alone.
        if (sn > 1 && sn < sessions) used += 6902;
    }
    // Summed in 64 bits and capped here, so that an oversized total shows as the largest 32-bit
    // value and does not wrap to a small one.
    info->usedBlocks = used > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(used);
    info->largestSession = std::uint32_t(std::min<std::uint64_t>(largestSession, 0xFFFFFFFFu));
    image.Close();
    *out = info;
    return tvx::kNoErr;
}

std::string GDT_CDImageRefusal(const char* path) {
    if (!path || !*path) return {};
    CDImageFile image;
    // The status is not needed, as the image keeps the reason for its refusal as text. A null or
    // empty path also gives an empty text, so that case is the caller's to tell apart.
    image.OpenDisc(path);
    return image.Refusal();
}

// Reads the packs first and asks for the disc only when there are some. The outputs are cleared at
// the start and set at the very end, so a failure after the argument check leaves count 0 and a
// null pointer.
tvx::Status GDT_CDTEXTInfo(DC_DeviceRef ref, char** texts, std::uint16_t* count) {
    if (ref == kDC_NoDevice || ref == kDC_ImageDeviceRef || !texts || !count) return tvx::kErrBadArgument;
    *count = 0;
    *texts = nullptr;
    auto* answer = static_cast<std::uint8_t*>(std::malloc(kCDTextAnswerSize));
    if (!answer) return tvx::kNoErr;  // no packs could be read
    MMC_SenseData scratch{};
    std::size_t bytes = 0;
    // A CD-Text pack has 18 bytes, so the buffer holds the 4 header bytes and 2040 * 18 = 36720
    // more. A failed read leaves `bytes` at 0 and ends like a disc without packs.
    if (readTOC(ref, kTOCFormatCDText, 1, answer, kCDTextAnswerSize, &scratch) == tvx::kNoErr)
        bytes = GDT_CDTextPackBytes(answer, kCDTextAnswerSize);
    if (bytes == 0) {
        std::free(answer);
        return tvx::kNoErr;
    }
    GDT_DiscInfo* info = nullptr;
    if (GDT_GetDiscInfo(ref, &info, nullptr) != tvx::kNoErr) {
        std::free(answer);
        return kGDT_ErrUnavailable;
    }
    const std::uint16_t tracks = info->tracks;
    std::free(info);
    // One entry more than there are tracks, since entry 0 is the disc: 12 tracks give 13 entries
    // and a count of 13. calloc zeroes them before the packs are decoded into them.
    auto* block = static_cast<AudioCDText*>(std::calloc(std::size_t(tracks) + 1, sizeof(AudioCDText)));
    if (!block) {
        std::free(answer);
        return kGDT_ErrUnavailable;
    }
    // The packs start after the 4 header bytes, which `bytes` does not count.
    GDT_CDTextFromPacks(answer + 4, bytes, tracks, block);
    std::free(answer);
    *count = std::uint16_t(tracks + 1);
    *texts = reinterpret_cast<char*>(block);
    return tvx::kNoErr;
}

int GDT_IsPathFromCDROM(const char* path, DC_DeviceRef* drive) {
    if (!path) return 0;
    // Kept in a local until the medium is known to be a CD, so the caller's reference is not
    // touched for a file elsewhere.
    DC_DeviceRef owner = kDC_NoDevice;
    bool isCD = false;
    if (!DC_MacX_MediumOfPath(path, &owner, &isCD) || !isCD) return 0;
    if (drive) *drive = owner;
    return 1;
}

tvx::Status GDT_GetSimepleTrackInfo(DC_DeviceRef ref, std::uint16_t track, std::uint16_t* readParameters,
                                    std::uint16_t* blockSize, std::uint32_t* trackSize,
                                    std::uint32_t* trackStart, MMC_SenseData* sense) {
    if (!readParameters || !blockSize || !trackSize || !trackStart) return tvx::kErrBadArgument;
    if (const tvx::Status s = waitDeviceReady(ref, kReadyWaitSeconds, false, sense); waitErred(s)) return s;
    std::uint8_t ti[kSimpleTrackInfoSize] = {};
    // Sent as a command without asking the platform first, unlike the track questions of
    // GDT_GetDiscInfo.
    const tvx::Status s = MMC_GetTrackInfo(ref, std::uint8_t(track), ti, sizeof ti, sense);
    if (s != tvx::kNoErr) return s;
    // The layouts of the drive-track reader.
    const DeviceTrackLayout layout = deviceTrackLayout(ti[5], ti[6] & 0x0F);
    *readParameters = std::uint16_t(layout.sectorType << 8 | layout.fields);
    *blockSize = layout.blockSize;
    *trackSize = tvx::getBE32(ti + 24);
    *trackStart = tvx::getBE32(ti + 8);
    MMC_SenseData scratch{};
    // The outputs are already filled; from here the drive is made ready for the reads that follow.
    // The results of setting the speed and starting the unit are not checked, and only the wait
    // after them can still fail the call.
    setDriveSpeed(ref, tvx::mmc::speed::kDriveMaximum, tvx::mmc::speed::kDriveMaximum);
    MMC_StartUnit(ref, 1, &scratch);
    // An error here comes back with the outputs already written, so callers must go by the status
    // and not by the values.
    if (const tvx::Status s = waitDeviceReady(ref, kReadyWaitSeconds, false, sense); waitErred(s)) return s;
    return tvx::kNoErr;
}

tvx::Status GDT_GetTrackUserData(DC_DeviceRef ref, std::uint16_t readParameters, std::uint32_t address,
                                 std::uint32_t count, void* buffer, std::uint32_t length,
                                 MMC_SenseData* sense) {
    if (!buffer || length == 0) return tvx::kErrBadArgument;
    // Splits what GDT_GetSimepleTrackInfo packed: 0x0410 becomes 0x04 for byte 1 and 0x10 for byte
    // 9. The caller sizes the buffer by the block size it got with them: 10 blocks of 2352 bytes
    // take 23520.
    return MMC_ReadCD(ref, std::uint8_t(readParameters >> 8), std::uint8_t(readParameters), address, count,
                      buffer, length, sense);
}

std::uint32_t GDT_isSONYWriteContinueDrive(DC_DeviceRef ref) {
    return isSONYWriteContinueDrive(ref);
}

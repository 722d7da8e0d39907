#include "engine/burn/process/BurnPreparation.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/cdtext/CDText.h"
#include "engine/burn/imagefile/ImageFileFormat.h"
#include "engine/burn/process/BurnPlan.h"
#include "engine/burn/process/CueSheets.h"
#include "engine/burn/process/DPM_CDText.h"
#include "engine/burn/process/ImportCheck.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/device/DeviceConnection.h"
#include "engine/device/MacXQueries.h"
#include "platform/core/Msf.h"
#include "platform/files/Files.h"

namespace {

constexpr std::uint64_t kImageHeaderBytes = kKCDHeaderSize;
constexpr std::uint64_t kUserDataBlock = 2048;
constexpr std::uint64_t kRawBlock = 2352;
constexpr std::int64_t kCopyPregap = 150;

// A copy whose writer would overwrite what its reader reads: the destination image is the source
// image, or one drive on both sides.
bool copiesOntoItsSource(const myBP_Pack& r) {
    if (r.kind() != kBP_KindCopy) return false;
    if (r.route() == kBP_RouteDriveToDrive) return r.settings.srcDevice == r.settings.dstDevice;
    if (r.route() == kBP_RouteDriveToImage)
        return r.settings.srcDevice == kDC_ImageDeviceRef &&
               tvx::files::sameItem(r.settings.srcImagePath, r.settings.dstImagePath);
    return false;
}

// A copy onto its own source, said as the user can mend it.
tvx::Status refuseCopyOntoItsSource(myBP_Pack& r) {
    if (r.route() == kBP_RouteDriveToDrive) {
        std::string path;
        DC_GetDevicePath(r.settings.srcDevice, &path);
        return refusePlan(r, kBP_ErrSettings,
                          "The source and the destination are one drive (" + path +
                              "): one drive copies through a temporary image, as the disc copy window "
                              "does. Copy the disc to an image, then the image to a blank disc put in "
                              "its place.");
    }
    return refusePlan(r, kBP_ErrSettings,
                      "The image " + r.settings.dstImagePath +
                          " is the copy's own source: write the copy to another file.");
}

// The lead-in CD-Text producer of a blank destination, or null.
std::unique_ptr<DPM_Base> leadInCDText(const myBP_Pack& r) {
    std::array<std::uint8_t, 64> raw{};
    DiscSummary summary;
    if (getSimpleDiscInfo(r.settings.dstDevice, &summary, raw.data(), std::uint16_t(raw.size())) !=
        tvx::kNoErr)
        return nullptr;
    std::int32_t frame = 0;
    if (!summary.blank || !parseLeadInStart(raw.data(), raw.size(), &frame)) return nullptr;
    const std::int32_t blocks = kBP_LeadInEndFrame - frame;
    if (blocks <= 0) return nullptr;
    auto p = std::make_unique<DPM_CDText>(std::uint32_t(blocks), r.plan.cdTextData.get(), r.plan.cdTextSize);
    p->PrepareAll(nullptr, nullptr, nullptr);
    return p;
}

std::string thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
    return digits;
}

// The free blocks of the destination's disc, as Disc Information shows them; false when the drive
// does not tell.
bool discFreeBlocks(DC_DeviceRef drive, std::uint64_t* free) {
    GDT_DiscInfo* info = nullptr;
    if (GDT_GetDiscInfo(drive, &info, nullptr) != tvx::kNoErr || info == nullptr) return false;
    *free = info->freeBlocks;
    std::free(info);
    return true;
}

// The folder an image file goes into.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

tvx::Status BP_CheckRoom(bool toImage, std::uint64_t needed, std::uint64_t available, std::string* why) {
    const std::uint64_t wanted = toImage ? needed + kBP_ImageVolumeReserve : needed;
    if (wanted <= available) return tvx::kNoErr;
    if (why)
        *why = toImage ? "The image needs " + thousands(needed) + " bytes (and " +
                             thousands(kBP_ImageVolumeReserve) + " kept free); its volume has " +
                             thousands(available) + " bytes free."
                       : "The burn needs " + thousands(needed) + " blocks; the disc has " +
                             thousands(available) + " blocks free.";
    return kBP_ErrNoRoom;
}

tvx::Status validateBPRef(const myBP_Pack& r) {
    if (r.kind() == kBP_KindBlank) return tvx::kNoErr;
    const bool dstPath = !r.settings.dstImagePath.empty(), srcPath = !r.settings.srcImagePath.empty();
    const bool dst = r.settings.dstDevice != 0, src = r.settings.srcDevice != 0;
    bool ok = false;
    switch (r.route()) {
        case kBP_RouteToImage:
            ok = dstPath;
            break;
        case kBP_RouteToDrive:
            ok = dst;
            break;
        case kBP_RouteDriveToImage:
            ok = src && dstPath;
            break;
        case kBP_RouteImageToDrive:
            ok = srcPath && dst;
            break;
        case kBP_RouteDriveToDrive:
            ok = src && dst;
            break;
        default:
            return kBP_ErrSettings;
    }
    if (!ok) return kBP_ErrSettings;
    switch (r.kind()) {
        case kBP_KindData:
        case kBP_KindDataSizing:
            ok = r.settings.dataTree != nullptr;
            break;
        case kBP_KindAudio:
            ok = r.settings.audioList != nullptr;
            break;
        case kBP_KindMixed:
        case kBP_KindExtra:
            ok = r.settings.dataTree != nullptr && r.settings.audioList != nullptr;
            break;
        case kBP_KindCopy:
            ok = true;
            break;
        default:
            if (!isListOnlyKind(r.kind())) return kBP_ErrSettings;
            ok = r.settings.audioList != nullptr;
            break;
    }
    if (!ok) return kBP_ErrSettings;
    // The settings are fine; the image is not there to be read.
    if (r.route() == kBP_RouteImageToDrive && !tvx::files::isRegularFile(r.settings.srcImagePath))
        return kKCD_ErrCannotOpen;
    if (copiesOntoItsSource(r)) return kBP_ErrSettings;
    return tvx::kNoErr;
}

void calculateCacheSize(myBP_Pack& r) {
    BP_RuntimeSharedData* status = r.sharedData;
    if (!r.settings.bBurnProof) return;
    std::uint64_t largest = 0;
    for (const mySession& s : r.plan.sessions) {
        std::uint64_t sessionKB = 0;
        for (const myTrack& t : s.tracks) {
            const auto kb = std::uint64_t(double(t.blockCount) * (double(t.blockSize) / 1024.0));
            sessionKB += kb;
            if (!r.plan.bSAO) largest = std::max(largest, kb);
        }
        if (r.plan.bSAO) largest = std::max(largest, sessionKB);
    }
    std::uint64_t kb = std::min<std::uint64_t>(status->appCacheSize.load(), largest);
    if (kb > kBP_MaxCacheKB) kb = kBP_MaxCacheKB;
    status->appCacheSize = std::uint32_t(kb);
}

tvx::Status prepareDPMs(myBP_Pack& r) {
    try {
        // A plan refused for a reason of its own says it (a copy's gaps, a refusal with its sentence, a
        // source image that cannot be read: missing, not an image, incomplete, cut short); every
        // other plan that fails is -1123.
        if (const tvx::Status s = generateDPMLists(r); s != tvx::kNoErr) {
            const bool imageRefused = s <= kKCD_ErrCannotOpen && s >= kKCD_ErrTruncated;
            return s == kBP_ErrCopyGaps || !r.plan.planRefusal.empty() || imageRefused ? s
                                                                                       : kBP_ErrNothingToBurn;
        }
        calculateCacheSize(r);
        if (r.plan.bSAO) {
            if (r.settings.srcDevice != 0 && r.settings.srcDevice != kDC_ImageDeviceRef) {
                void* raw = nullptr;
                const std::uint32_t size = getCDTEXTDataFromDevice(r.settings.srcDevice, &raw);
                r.plan.cdTextData.reset(raw);
                r.plan.cdTextSize = raw ? size : 0;
            } else if (r.settings.srcDevice == kDC_ImageDeviceRef && r.plan.srcImageFile) {
                void* raw = nullptr;
                std::uint32_t size = 0;
                r.plan.srcImageFile->GetCDTextRawData(&raw, &size);
                r.plan.cdTextData.reset(raw);
                r.plan.cdTextSize = raw ? size : 0;
            }
            if (r.toImage() && !r.settings.dstImagePath.empty()) {
                r.plan.bImageSAO = true;
                r.plan.bSAO = false;
                // The sound of a pregap is read ahead of its track's blocks.
                for (mySession& s : r.plan.sessions)
                    for (const myTrack& t : s.tracks)
                        if (t.pregapProducer) s.totalBlocks += t.pregapProducer->TotalBlocks();
            } else {
                std::unique_ptr<DPM_Base> leadIn;
                const std::uint32_t route = r.route();
                if (!r.plan.bDVD && r.plan.cdTextData && r.plan.cdTextSize != 0 &&
                    (route == kBP_RouteToDrive || route == kBP_RouteImageToDrive ||
                     route == kBP_RouteDriveToDrive))
                    leadIn = leadInCDText(r);
                for (std::size_t i = 0; i < r.plan.sessions.size(); ++i) {
                    mySession& s = r.plan.sessions[i];
                    if (s.tracks.empty()) return kBP_ErrNothingToBurn;
                    const bool text = i == 0 && leadIn != nullptr;
                    if (r.plan.bDVD)
                        PrepareDVDSession(&s, r.kind() == kBP_KindCopy, r.plan.ownedProducers);
                    else if (r.kind() == kBP_KindCopy)
                        PrepareCDCopyCueSheet(&s, text, r.plan.ownedProducers);
                    else if (s.tracks.front().bData)
                        PrepareDataCDCueSheet(&s, text, r.plan.ownedProducers);
                    else
                        PrepareAudioCDCueSheet(&s, text, r.plan.ownedProducers);
                }
                if (leadIn) {
                    mySession& first = r.plan.sessions.front();
                    DPM_Base* p = r.plan.own(std::move(leadIn));
                    first.producers->insert(first.producers->begin(), p);
                    first.startAddress -= std::int32_t(p->TotalBlocks());
                    first.totalBlocks += p->TotalBlocks();
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return kBP_ErrNothingToBurn;
    }
    std::uint64_t total = 0;
    for (const mySession& s : r.plan.sessions) total += s.totalBlocks;
    if (total == 0) return kBP_ErrNothingToBurn;
    if (total > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return refusePlan(r, kBP_ErrNoRoom,
                          "The burn needs " + thousands(total) + " blocks, more than the " +
                              thousands(std::uint64_t(std::numeric_limits<std::int32_t>::max())) +
                              " any disc or image of a burn holds.");
    // The count the run's progress goes to: what it sends. A DVD session is written without the
    // 150-block pregap a CD session plans before its first track.
    std::uint64_t toSend = total;
    if (r.plan.bDVD)
        for (const mySession& s : r.plan.sessions)
            toSend -= std::min<std::uint64_t>(kDVDPregap, s.totalBlocks);
    r.sharedData->totalSectors = std::uint32_t(toSend);
    return tvx::kNoErr;
}

std::uint64_t deviceBlocksNeeded(const myBP_Pack& r) {
    if (r.plan.sessions.empty() || r.settings.dstDevice == 0 || r.settings.dstDevice == kDC_ImageDeviceRef)
        return 0;
    const bool tao = !r.plan.bSAO && !r.plan.bImageSAO;
    // A DVD takes what its sessions send from their next writable address: the blocks the drive
    // reserves, whole ECC blocks.
    if (r.plan.bDVD) {
        std::uint64_t n = 0;
        for (const mySession& s : r.plan.sessions)
            n += s.totalBlocks - std::min<std::uint64_t>(kDVDPregap, s.totalBlocks);
        return n;
    }
    if (r.kind() == kBP_KindCopy) {
        // The end of the copied program area. Session at once the session's block stream begins
        // with the 150-block pregap before its start address (and the lead-in CD-Text before that,
        // which lowered the start address by as much as it added to the blocks); track at once
        // every track is followed by its 2 run-out blocks and every track but the first preceded
        // by the drive's own pregap.
        const mySession& last = r.plan.sessions.back();
        std::int64_t end = last.startAddress;
        if (tao) {
            for (std::size_t i = 0; i < last.tracks.size(); ++i)
                end += std::int64_t(last.tracks[i].blockCount) + 2 + gapBeforeTrack(last.tracks[i], i, true);
        } else {
            end += std::int64_t(last.totalBlocks) - kCopyPregap;
        }
        return std::uint64_t(std::max<std::int64_t>(0, end));
    }
    // Session at once an audio track has no run-out of its own, and a data track takes what its
    // cue sheet gives it: at least a CD track's least length, and the gap before audio behind it.
    auto sessionBlocks = [tao](const mySession& s) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < s.tracks.size(); ++i) {
            const myTrack& t = s.tracks[i];
            if (!tao && t.bData && i == 0)
                n += DataTrackBlocksAtOnce(t.blockCount, s.tracks.size() > 1);
            else
                n += std::uint64_t(t.blockCount) + (tao || t.bData ? 2 : 0) + gapBeforeTrack(t, i, tao);
        }
        return n;
    };
    std::uint64_t n = sessionBlocks(r.plan.sessions.front());
    if (r.kind() == kBP_KindExtra && r.plan.sessions.size() > 1)
        n += tvx::msf::kSecondSessionGap + sessionBlocks(r.plan.sessions[1]);
    return n;
}

std::uint64_t imageBytesNeeded(const myBP_Pack& r) {
    if (r.plan.sessions.empty()) return 0;
    const DiscImageKind kind = discImageKindOfPath(r.settings.dstImagePath.c_str());
    // An .iso holds the user data; a .cue's .bin raw sectors with the pregaps between tracks and
    // its packs beside it; our own its header, the raw CD-Text and the blocks as they come.
    std::uint64_t n = kind == DiscImageKind::ISO   ? 0
                      : kind == DiscImageKind::Cue ? r.plan.cdTextSize / kCDTextRawPackSize * kCDTextPackSize
                                                   : kImageHeaderBytes + r.plan.cdTextSize;
    for (const mySession& s : r.plan.sessions) {
        for (const myTrack& t : s.tracks)
            n += kind == DiscImageKind::ISO   ? std::uint64_t(kUserDataBlock) * t.blockCount
                 : kind == DiscImageKind::Cue ? std::uint64_t(kRawBlock) * (t.blockCount + t.pregap)
                                              : std::uint64_t(t.blockSize) * t.blockCount;
        // A .bin holds the gap before a later session whole (lead-out, lead-in and pregap).
        if (kind == DiscImageKind::Cue && s.sessionNo > 1 && !s.tracks.empty()) {
            const std::uint64_t gap =
                s.sessionNo == 2 ? tvx::msf::kSecondSessionGap : tvx::msf::kLaterSessionGap;
            n += kRawBlock * (gap - std::min<std::uint64_t>(gap, s.tracks.front().pregap));
        }
    }
    return n;
}

namespace {

// Plans the burn; `takeDrives` false plans it from questions alone (BP_PlanBurn).
tvx::Status prepareBurn(myBP_Pack& r, std::uint32_t* blocksNeeded, std::uint64_t* bytesNeeded,
                        bool takeDrives) {
    if (const tvx::Status s = validateBPRef(r); s != tvx::kNoErr) {
        if (s == kBP_ErrSettings && copiesOntoItsSource(r)) return refuseCopyOntoItsSource(r);
        return s;
    }
    if (r.settings.threadCreatorCB == nullptr) return kBP_ErrNoThreadCreator;
    // A simulation is planned first from questions alone: whatever refuses it (what stands whatever
    // the switch, then a drive that does not say it test-writes the disc) is told before the drive
    // is taken, so nothing is unmounted and no other program's hold is waited for.
    if (takeDrives && r.settings.bSimulate && !r.toImage()) {
        const DC_QuestionsOnly questions;
        if (const tvx::Status s = prepareBurn(r, nullptr, nullptr, false); s != tvx::kNoErr) return s;
    }
    BP_RuntimeSharedData* status = r.sharedData;
    r.plan.bPrepared = false;
    r.plan.bImageSAO = false;
    // Planning starts from the caller's choice each time and keeps what it decides to itself.
    r.plan.bSAO = r.settings.bSAO;
    r.plan.bCloseDisc = r.settings.bCloseDisc;
    r.plan.dstProfile = 0;
    r.plan.planRefusal.clear();
    status->phase = kBP_PhasePreparing;
    // A drive without a disc is told first, in its own words: nothing else said of its disc holds.
    if (const tvx::Status s = refuseEmptyDrives(r); s != tvx::kNoErr) return s;
    // A drive another program holds is told at once, on every route, before anything else is
    // asked of it (each question would wait for it again): the destination and a copy's source,
    // each through the exclusive access the writer and the reader take. A plan that takes no drive
    // asks its questions only, and a held drive answers them at once.
    if (!r.toImage() &&
        ((takeDrives && DC_CheckExclusiveAccess(r.settings.dstDevice) == kDC_ErrNoExclusive) ||
         getCurrentProfile(r.settings.dstDevice, &r.plan.dstProfile) == kDC_ErrNoExclusive))
        return refuseHeldDrive(r, r.settings.dstDevice, false);
    if (takeDrives && r.kind() == kBP_KindCopy && r.settings.srcDevice != kDC_ImageDeviceRef &&
        !DC_MacX_IsPureReader(r.settings.srcDevice) &&
        DC_CheckExclusiveAccess(r.settings.srcDevice) == kDC_ErrNoExclusive)
        return refuseHeldDrive(r, r.settings.srcDevice, true);
    if (takeDrives)
        if (const tvx::Status s = waitForDestinationDisc(r); s != tvx::kNoErr) return s;
    if (const tvx::Status s = refuseImportsElsewhere(r); s != tvx::kNoErr) return s;
    r.plan.bDVD = isDVDWriteProfile(r.plan.dstProfile);
    if (r.toImage()) {
        if (r.kind() == kBP_KindCopy) r.plan.bCloseDisc = true;
        r.plan.bSAO = true;
    }
    // A DVD is written session at once: a copy to one is planned so whatever was asked (planned
    // track at once it had no session to write). A layout's caller chooses for itself, as the
    // window's sheet does; one that asks track at once of a DVD is refused before any thread.
    if (r.kind() == kBP_KindCopy && r.plan.bDVD) r.plan.bSAO = true;
    if (r.kind() == kBP_KindBlank && r.plan.bDVD) {
        r.plan.bSAO = true;
        r.plan.bCloseDisc = true;
        status->appCacheSize = kBP_BlankWriteCacheKB;
    }
    // A simulation the drive cannot give is refused once planning has told what stands whatever
    // the switch (a closed disc, audio onto a DVD) and chose how the disc is written.
    if (const tvx::Status s = prepareDPMs(r); s != tvx::kNoErr) return s;
    if (const tvx::Status s = refuseSimulationWithoutTestWrite(r); s != tvx::kNoErr) return s;
    if (const tvx::Status s = refuseSimulationOfSessions(r); s != tvx::kNoErr) return s;
    noteImportedItems(r);
    if (r.toImage()) status->appCacheSize = kBP_ImageCacheKB;
    if (status->appCacheSize.load() == 0) status->appCacheSize = kBP_MinCacheKB;
    r.plan.cacheMgr.reset();
    try {
        r.plan.cacheMgr = std::make_unique<CacheMgr>(status->appCacheSize.load() * 1024u, kCacheBufferSize);
    } catch (const std::bad_alloc&) {
        return tvx::kErrNoMemory;
    }
    r.plan.cacheMgr->Initialize();
    // The destination's room is checked before the first write: a burn that cannot fit never
    // begins. The numbers are told either way.
    if (r.toImage()) {
        const std::uint64_t bytes = imageBytesNeeded(r);
        if (bytesNeeded) *bytesNeeded = bytes;
        // Our own format counts in 32 bits; the standard ones hold a DVD.
        if (discImageKindOfPath(r.settings.dstImagePath.c_str()) == DiscImageKind::KCD &&
            bytes > kKCDMaxFileSize)
            return refusePlan(r, kBP_ErrNoRoom,
                              "The image needs " + thousands(bytes) + " bytes; a .kcd image holds at most " +
                                  thousands(kKCDMaxFileSize) + ". Give the image a .iso or .cue name.");
        std::uint64_t free = 0;
        if (tvx::files::volumeFreeBytes(folderOf(r.settings.dstImagePath), &free) == tvx::kPlatformOK) {
            std::string why;
            if (const tvx::Status s = BP_CheckRoom(true, bytes, free, &why); s != tvx::kNoErr)
                return refusePlan(r, s, why);
        }
    } else {
        const std::uint64_t blocks = deviceBlocksNeeded(r);
        if (blocks > std::uint64_t(std::numeric_limits<std::int32_t>::max())) return kBP_ErrNothingToBurn;
        if (blocksNeeded) *blocksNeeded = std::uint32_t(blocks);
        // A DVD+RW is written over whole, and a blank write needs no room.
        std::uint64_t free = 0;
        if (r.kind() != kBP_KindBlank && discFreeBlocks(r.settings.dstDevice, &free)) {
            // An appended session's blocks count from the disc's next writable address, as its
            // free blocks do.
            std::string why;
            if (const tvx::Status s = BP_CheckRoom(false, blocks, free, &why); s != tvx::kNoErr)
                return refusePlan(r, s, why);
        }
    }
    r.plan.bPrepared = takeDrives;
    return tvx::kNoErr;
}

}  // namespace

namespace {

// Plans with the run's cancel heard by every wait (and a stop the caller's thread heard already):
// a plan a stop came into is no plan, whatever it met after.
tvx::Status prepareHearingStops(myBP_Pack& r, std::uint32_t* blocksNeeded, std::uint64_t* bytesNeeded,
                                bool takeDrives) {
    const DC_StopScope cancel(&r.sharedData->bForceQuit);
    const tvx::Status s = prepareBurn(r, blocksNeeded, bytesNeeded, takeDrives);
    if (!DC_StopRequested()) return s;
    r.plan.bPrepared = false;
    r.plan.planRefusal.clear();
    return kDC_ErrStopped;
}

}  // namespace

extern "C" tvx::Status BP_PrepareBurn(std::uint32_t ref, std::uint32_t* blocksNeeded,
                                      std::uint64_t* bytesNeeded) {
    auto rp = findBurnRecord(ref);
    if (!rp || rp->run.burnStarted) return kBP_ErrNoRecord;
    return prepareHearingStops(*rp, blocksNeeded, bytesNeeded, true);
}

extern "C" tvx::Status BP_PlanBurn(std::uint32_t ref, std::uint32_t* blocksNeeded,
                                   std::uint64_t* bytesNeeded) {
    auto rp = findBurnRecord(ref);
    if (!rp || rp->run.burnStarted) return kBP_ErrNoRecord;
    const DC_QuestionsOnly questions;
    return prepareHearingStops(*rp, blocksNeeded, bytesNeeded, false);
}

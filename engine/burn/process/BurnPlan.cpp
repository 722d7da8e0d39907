#include "engine/burn/process/BurnPlan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/audio/AudioFileReader.h"
#include "engine/burn/imagefile/ISOImageFormat.h"
#include "engine/burn/imagefile/ImageFileFormat.h"
#include "engine/burn/process/CopyPlanning.h"
#include "engine/burn/process/DPM_CDText.h"
#include "engine/burn/process/DataFormatBuilder.h"
#include "engine/burn/producers/DPM_Audio_Base.h"
#include "engine/burn/producers/DPM_Blank.h"
#include "engine/burn/producers/DPM_Sequence.h"
#include "engine/burn/profile/DriveProfile.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/writers/DriveWriterSetup.h"
#include "engine/content/FS_List.h"
#include "engine/device/MMCCommands.h"
#include "engine/device/MacXQueries.h"
#include "engine/filesystems/DPM_FS_HFS.h"
#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "engine/filesystems/DPM_FS_Hybrid.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/Msf.h"
#include "platform/device/Mmc.h"

namespace {

constexpr std::uint16_t kFirstTrackPregap = 150;
constexpr std::uint32_t kNWASeconds = 180;
// How long a destination that was just loaded may take to become ready.
constexpr std::uint16_t kDiscReadySeconds = 60;
constexpr std::uint32_t kRunOutBlocks = 2;
// The shortest a CD track may be, data as audio: 4 seconds.
constexpr std::uint32_t kMinCDTrackBlocks = kMinAudioTrackBlocks;
constexpr std::uint16_t kSummaryLength = 64;
constexpr std::size_t kMaxCDTracks = 99;

// The start of a destination's next session: its next writable address, or 0 on a blank disc.
// A disc with sessions whose address cannot be learned gives no start at all: writing at 0 would
// overwrite them. Every refusal says why.
tvx::Status sessionStartOnDestination(myBP_Pack& r, bool dvd, std::uint32_t* start) {
    // A DVD+RW, or a DVD-RW formatted for restricted overwrite, has no sessions to follow: a burn
    // writes it over from its first block.
    if (dvd && profileWrittenOver(r.plan.dstProfile)) {
        *start = 0;
        return tvx::kNoErr;
    }
    std::uint32_t nwa = 0;
    const tvx::Status asked = getNWA(r.settings.dstDevice, &nwa, kNWASeconds, dvd);
    if (asked == kDC_ErrStopped) return asked;
    if (asked == tvx::kNoErr) {
        *start = nwa;
        return tvx::kNoErr;
    }
    DiscSummary summary;
    const tvx::Status read =
        asked == kDC_ErrNoExclusive ? asked : getSimpleDiscInfo(r.settings.dstDevice, &summary, nullptr, 0);
    if (read == kDC_ErrNoExclusive) return refuseHeldDrive(r, r.settings.dstDevice, false);
    if (read == tvx::kNoErr && summary.blank) {
        *start = 0;
        return tvx::kNoErr;
    }
    if (asked == kBP_ErrNoNextSession || (read == tvx::kNoErr && summary.status == 2))
        return refusePlan(r, kBP_ErrNoNextSession,
                          "The disc in the drive is closed, or its last track takes nothing more: it "
                          "cannot take another session.");
    return refusePlan(r, kBP_ErrNothingToBurn,
                      "The drive does not say where its disc takes the next session; writing anywhere "
                      "else would spoil what the disc holds.");
}

// A copy and a blank write begin at the disc's first block: only a blank disc, or one written
// over at random (a DVD+RW), takes them. Anything else would get a reserved track it cannot use, or
// a refusal from the drive halfway (05/21/02 on an appendable DVD-R, 05/26/00 on a CD-R), so it is
// refused before any command that writes.
tvx::Status requireBlankDestination(myBP_Pack& r) {
    if (r.toImage() || profileWrittenOver(r.plan.dstProfile)) return tvx::kNoErr;
    DiscSummary summary;
    const tvx::Status asked = getSimpleDiscInfo(r.settings.dstDevice, &summary, nullptr, 0);
    if (asked == kDC_ErrNoExclusive) return refuseHeldDrive(r, r.settings.dstDevice, false);
    if (asked != tvx::kNoErr || summary.blank) return tvx::kNoErr;  // the writer finds out, as before
    std::string path;
    DC_GetDevicePath(r.settings.dstDevice, &path);
    const char* state = summary.status == 1 ? "appendable" : summary.status == 2 ? "complete" : "written";
    return refusePlan(r, kBP_ErrNotBlank,
                      std::string(r.kind() == kBP_KindCopy ? "A copy" : "A blank write") +
                          " is written on a blank disc only; the disc in " + path + " is not blank (" +
                          state + "). Insert a blank disc" +
                          (r.plan.bDVD ? ", or a DVD+RW." : ", or erase this one if it is rewritable."));
}

// A plan the destination cannot take whole is refused before anything is read or written: an
// .iso holds one data session of one track, as its writer would refuse halfway; a DVD-R or DVD-RW
// is written disc at once, closed after its first session, and a DVD written over at random shows
// the volume at its start only, so a source of several sessions would leave a DVD holding part of it.
tvx::Status refuseWhatTheDestinationCannotHold(myBP_Pack& r) {
    const std::size_t sessions = r.plan.sessions.size();
    const std::string source = r.kind() == kBP_KindCopy ? "the source disc" : "the burn";
    if (r.toImage() && discImageKindOfPath(r.settings.dstImagePath.c_str()) == DiscImageKind::ISO) {
        std::size_t tracks = 0, audio = 0;
        std::string why = sessions > 1 ? ISOImageFormat::sessionRefusal() : std::string();
        for (const mySession& s : r.plan.sessions)
            for (const myTrack& t : s.tracks) {
                KCDTRACK record;
                record.kind = KCDTrackKindFromMode(std::uint8_t(t.writeMode));
                record.blockSize = t.blockSize;
                if (why.empty()) why = ISOImageFormat::trackRefusal(record, tracks);
                ++tracks;
                audio += t.bData ? 0 : 1;
            }
        if (!why.empty())
            return refusePlan(r, kKCD_ErrImageType,
                              "The image " + r.settings.dstImagePath + " cannot be written: " + why +
                                  ", and " + source + " has " + std::to_string(sessions) +
                                  (sessions == 1 ? " session" : " sessions") + " of " +
                                  std::to_string(tracks) + (tracks == 1 ? " track" : " tracks") +
                                  (audio ? " (" + std::to_string(audio) + " audio)" : std::string()) +
                                  ". Save this disc as a .cue or .kcd image.");
    }
    if (!r.toImage() && r.plan.bDVD && sessions > 1)
        return refusePlan(
            r, kBP_ErrNoNextSession,
            std::string(
                profileWrittenOver(r.plan.dstProfile)
                    ? "A DVD+RW, DVD-RAM or restricted-overwrite DVD-RW holds one session, read from its "
                      "start, and "
                    : "A DVD-R or DVD-RW is written one session at once and closed after it, and ") +
                source + " has " + std::to_string(sessions) +
                " sessions: the disc would hold only the first. " +
                // A DVD's sessions that lie closer than a CD's fit no image of several sessions either.
                (sessionTooCloseForACD(r.plan.sessions).session == 0
                     ? "Copy it to a .kcd image."
                     : "Its sessions lie closer together than a CD's, so no CD, .cue or .kcd image holds "
                       "them either."));
    return tvx::kNoErr;
}

// What a copy's destination cannot hold as its source has it: a .kcd image stores no pregap, and
// codes and index points are carried where the destination can.
void fitCopyToDestination(myBP_Pack& r) {
    if (r.toImage() && discImageKindOfPath(r.settings.dstImagePath.c_str()) == DiscImageKind::KCD)
        fitCopyToKCDImage(r);
    noteCopyCodes(r);
}

// A copy is planned from its source: an image file, a read-only drive's raw device, or MMC.
tvx::Status planCopy(myBP_Pack& r) {
    // Track at once a copy loses the last blocks of every track and all CD-Text, and its pregaps
    // are the drive's: where the drive can, a copy to a CD is written session at once.
    if (!r.plan.bSAO && !r.plan.bDVD && !r.toImage() && writesSessionAtOnce(r.settings.dstDevice) &&
        !isSONYWriteContinueDrive(r.settings.dstDevice))
        r.plan.bSAO = true;
    // A DVD is only ever written session at once: its copy says so itself, as the window does.
    if (r.plan.bDVD && !r.toImage()) r.plan.bSAO = true;
    if (r.settings.srcDevice == kDC_ImageDeviceRef) {
        const tvx::Status s = prepareSessionTAODequeByImage(r.settings.srcImagePath.c_str(), r);
        // Drives written with WRITE CONTINUE take an image's copy track at once.
        if (s == tvx::kNoErr && !r.toImage() && isSONYWriteContinueDrive(r.settings.dstDevice))
            r.plan.bSAO = false;
        // An image holds a finished disc: on a DVD it is closed, as a DVD-R's disc at once is.
        if (s == tvx::kNoErr && r.plan.bDVD && !r.toImage()) r.plan.bCloseDisc = true;
        if (s == tvx::kNoErr) fitCopyToDestination(r);
        return s;
    }
    const tvx::Status s = DC_MacX_IsPureReader(r.settings.srcDevice)
                              ? prepareSessionTAODequeByBSD(r.settings.srcDevice, r)
                              : prepareSessionTAODequeByMMC(r.settings.srcDevice, r);
    if (s == tvx::kNoErr) fitCopyToDestination(r);
    // A DVD copy is closed where its source is (a DVD+R is left open after a plain close).
    if (s == tvx::kNoErr && r.plan.bDVD && !r.toImage()) {
        DiscSummary source;
        if (getSimpleDiscInfo(r.settings.srcDevice, &source, nullptr, 0) == tvx::kNoErr && source.status >= 2)
            r.plan.bCloseDisc = true;
    }
    if (s == tvx::kNoErr || !r.plan.planRefusal.empty()) return s;
    if (s != kBP_ErrNothingToBurn && s != -1 && (s > -1171 || s < -1179)) return s;  // a refusal of its own
    if (s == kDC_ErrNoExclusive) return refuseHeldDrive(r, r.settings.srcDevice, true);
    std::string path;
    DC_GetDevicePath(r.settings.srcDevice, &path);
    return refusePlan(r, kBP_ErrSourceTOC,
                      "The table of contents of the disc in " + path +
                          " cannot be read, or it does not hold the disc's tracks (" + tvx::statusText(s) +
                          ").");
}

}  // namespace

namespace {

// Track at once the drive writes its own 2-second pause before each audio track, whatever pause a
// track asks for: the tracks whose pause is not kept are named before the burn.
void notePausesTrackAtOnce(myBP_Pack& r) {
    if (r.plan.bSAO || r.plan.bDVD || r.toImage()) return;
    std::string tracks;
    std::size_t count = 0;
    std::vector<const myTrack*> other;
    for (const mySession& s : r.plan.sessions)
        for (std::size_t i = 1; i < s.tracks.size(); ++i)
            if (!s.tracks[i].bData && !s.tracks[i - 1].bData && s.tracks[i].pregap != kFirstTrackPregap)
                other.push_back(&s.tracks[i]);
    for (const myTrack* t : other) {
        tracks += (count == 0 ? "" : count + 1 == other.size() ? " and " : ", ") + std::to_string(t->trackNo);
        ++count;
    }
    if (count == 0) return;
    r.plan.planNotes.push_back(
        std::string("the burn is written track at once, where the drive writes a 2-second "
                    "pause before each track: the pause asked for ") +
        (count == 1 ? "track " : "tracks ") + tracks + " is not kept (session at once keeps it)");
}

}  // namespace

std::uint32_t gapBeforeTrack(const myTrack& track, std::size_t index, bool trackAtOnce) {
    if (index == 0) return 0;
    return trackAtOnce ? kFirstTrackPregap : track.pregap;
}

std::uint16_t blockSizeOfWriteMode(std::uint16_t writeMode, bool sessionAtOnce) {
    namespace block = tvx::mmc::block;
    switch (writeMode) {
        case block::kRaw:
            return 2352;
        case block::kMode1:
            return 2048;
        case block::kMode2:
            return 2336;
        case block::kMode2Form1:
            return sessionAtOnce ? 2336 : 2048;
        case block::kMode2Form2:
            return 2324;
        case block::kMode2Mixed:
            return 2332;
        default:
            return 0;
    }
}

int appendNewSession(std::vector<mySession>& sessions, bool sessionAtOnce, std::uint8_t format) {
    mySession s;
    s.sessionNo = std::uint16_t(sessions.size() + 1);
    s.sessionFormat = format;
    if (sessionAtOnce) s.producers.emplace();
    sessions.push_back(std::move(s));
    return 1;
}

std::unique_ptr<DPM_Base> makeDataFormatBuilder(DataFormat format, FS_Tree* tree,
                                                const DataFormatBuildOptions& o) {
    auto iso = [&](DPM_FS_ISO9660::ISOFormat f) {
        auto b = std::make_unique<DPM_FS_ISO9660>(tree, f, o.sessionStart, o.appleExtension, o.isoVersions,
                                                  o.cdXA);
        b->SetIdentifiers(o.identifiers);
        return b;
    };
    switch (format.code()) {
        case DataFormat::kHFS:
            return std::make_unique<DPM_FS_HFS>(tree);
        case DataFormat::kHFSPlus:
            return std::make_unique<DPM_FS_HFSPlus>(tree);
        case DataFormat::kISO9660:
            return iso(DPM_FS_ISO9660::kISO9660Only);
        case DataFormat::kJoliet:
            return iso(DPM_FS_ISO9660::kISO9660Joliet);
        default:
            if (format.isHybrid() && format.isoPart() != DataFormat::kISOPartReserved) {
                auto hybrid = std::make_unique<DPM_FS_Hybrid>(tree, format.code(), o.sessionStart,
                                                              o.appleExtension, o.isoVersions, o.cdXA);
                hybrid->SetISOIdentifiers(o.identifiers);
                return hybrid;
            }
            return nullptr;
    }
}

std::unique_ptr<DPM_Base> generateDataDPM(DataFormat format, FS_Tree* tree, std::uint32_t sessionStart,
                                          bool appleExtension, bool cdXA, const ISO9660Identifiers& ids) {
    DataFormatBuildOptions o;
    o.sessionStart = sessionStart;
    o.identifiers = ids;
    // A burn's hybrid: the ISO 9660 half always carries the Apple extension and never XA.
    const bool hybrid = format.isHybrid();
    o.appleExtension = hybrid || appleExtension;
    o.cdXA = !hybrid && cdXA;
    return makeDataFormatBuilder(format, tree, o);
}

tvx::Status appendDataDPM(myBP_Pack& r, std::uint32_t startAddress, std::uint16_t* nextTrackNo) {
    if (r.plan.sessions.empty()) return tvx::kErrBadArgument;
    const bool iso = r.settings.dataDiscFormat.hasISOPart();
    // CD-ROM XA is a CD form: a DVD refuses its write mode and its image is built plain. A CD
    // Extra's data session is CD-ROM XA whatever its file system (its session says so to the
    // drive, whose cue sheet then takes Mode 2 sectors): an HFS image is framed as one too.
    const bool xaRecords = r.settings.bXA && iso && !r.plan.bDVD;
    const bool xa = !r.plan.bDVD && (xaRecords || r.kind() == kBP_KindExtra);
    auto builder = generateDataDPM(r.settings.dataDiscFormat, r.settings.dataTree, startAddress,
                                   r.settings.bAppleExt, xaRecords, r.settings.isoIdentifiers);
    if (!builder) return kBP_ErrNothingToBurn;
    myTrack t;
    t.trackNo = (*nextTrackNo)++;
    t.writeMode = xa ? tvx::mmc::block::kMode2Form1 : tvx::mmc::block::kMode1;
    std::uint16_t blockSize = blockSizeOfWriteMode(t.writeMode, r.plan.bSAO);
    t.blockCount = builder->PrepareAll(&blockSize, nullptr, nullptr);
    // A file system that cannot be made is refused here, with the builder's item and reason:
    // planned as a track of no blocks it used to end as "nothing to burn".
    if (t.blockCount == 0) {
        const DPM_Refusal& why = builder->Refusal();
        std::string text = "The files cannot be put on the disc";
        if (!why.empty())
            text += ": " + (why.item.empty() ? std::string() : why.item + ": ") + why.reason;
        else
            text += ": their file system cannot be made.";
        return refusePlan(r, why.code != tvx::kNoErr ? why.code : kBP_ErrNothingToBurn, text);
    }
    t.blockSize = blockSize;
    t.bData = 1;
    t.bISO = iso ? 1 : 0;
    t.startAddress = std::int32_t(startAddress);
    t.producer = r.plan.own(std::move(builder));
    // A CD track is at least 4 seconds long. Track at once the drive writes only what it is sent,
    // and a reader that takes a session's first 32 blocks in one read fails on a shorter track's
    // run-out: the file system is followed by zero blocks up to the least length, as other writers
    // pad. Session at once the cue sheet pads it.
    if (!r.plan.bDVD && !r.plan.bSAO && !r.toImage() && t.blockCount < kMinCDTrackBlocks) {
        auto blank = std::make_unique<DPM_Blank>(blockSize, kMinCDTrackBlocks - t.blockCount);
        blank->PrepareAll(nullptr, nullptr, nullptr);
        auto padded =
            std::make_unique<DPM_Sequence>(std::vector<DPM_Base*>{t.producer, r.plan.own(std::move(blank))});
        padded->PrepareAll(nullptr, nullptr, nullptr);
        t.producer = r.plan.own(std::move(padded));
        t.blockCount = kMinCDTrackBlocks;
    }
    mySession& s = r.plan.sessions.back();
    s.tracks.push_back(t);
    s.totalBlocks += t.blockCount;
    s.startAddress = std::int32_t(startAddress);
    if (xa) s.sessionFormat = tvx::mmc::session::kCDROMXA;
    return tvx::kNoErr;
}

tvx::Status appendAudioDPM(myBP_Pack& r, std::uint16_t* nextTrackNo) {
    if (r.plan.sessions.empty() || r.settings.audioList == nullptr) return tvx::kErrBadArgument;
    mySession& s = r.plan.sessions.back();
    const std::uint32_t n = std::min<std::uint32_t>(r.settings.audioList->SizeOfList(), 0xFFFF);
    for (std::uint32_t i = 0; i < n; ++i) {
        FS_Node* node = r.settings.audioList->NodeAtIdx(std::uint16_t(i));
        if (node == nullptr) continue;
        auto producer = std::make_unique<DPM_Audio_Base>(node->GetFullPathName());
        if (const tvx::Status open = producer->OpenStatus(); open != tvx::kNoErr)
            return refusePlan(r, open,
                              "The audio file \"" + std::string(node->GetFullPathName()) +
                                  "\" cannot be decoded: " + tvx::statusText(open));
        myTrack t;
        t.trackNo = (*nextTrackNo)++;
        t.writeMode = tvx::mmc::block::kRaw;
        std::uint16_t blockSize = 0;
        t.blockCount = producer->PrepareAll(&blockSize, nullptr, nullptr);
        t.blockSize = blockSize;
        if (r.plan.sessions.size() == 1 && i == 0) {
            t.pregap = kFirstTrackPregap;
        } else {
            const std::int32_t pause = node->GetPauseLength();
            t.pregap = std::uint16_t(std::clamp<std::int32_t>(pause, 0, 0xFFFF / 75) * 75);
        }
        t.producer = r.plan.own(std::move(producer));
        s.tracks.push_back(t);
        s.totalBlocks += t.blockCount;
    }
    return tvx::kNoErr;
}

tvx::Status appendBlankDataDPM(myBP_Pack& r, std::uint32_t blockSize, std::uint32_t count) {
    if (r.plan.sessions.empty()) return tvx::kErrBadArgument;
    mySession& s = r.plan.sessions.back();
    myTrack t;
    t.trackNo = std::uint16_t(s.tracks.size() + 1);
    t.writeMode = blockSize == 2048 ? tvx::mmc::block::kMode1 : tvx::mmc::block::kMode2Form1;
    t.blockSize = std::uint16_t(blockSize);
    t.blockCount = count;
    t.bData = 1;
    auto blank = std::make_unique<DPM_Blank>(blockSize, count);
    blank->PrepareAll(nullptr, nullptr, nullptr);
    t.producer = r.plan.own(std::move(blank));
    s.tracks.push_back(t);
    s.totalBlocks += count;
    return tvx::kNoErr;
}

void adjustTAODequeForWriteToCDImage(myBP_Pack& r) {
    std::uint16_t number = 0;
    for (mySession& s : r.plan.sessions) {
        std::int64_t address = s.startAddress;
        std::uint32_t carry = 0;
        for (std::size_t i = 0; i < s.tracks.size(); ++i) {
            myTrack& t = s.tracks[i];
            t.trackNo = number++;
            if (carry == 150 && !t.bData) {
                t.pregap = 150;
                carry = 0;
                address += 150;  // the gap behind a data track, taken over as this track's pregap
            } else if (i > 0) {
                address += carry == 150 ? 150 : (t.bData ? 0 : t.pregap);
            }
            t.startAddress = std::int32_t(address);
            // An image is laid out as written session at once: an audio track ends with its last
            // block, a data track with the two blocks of its change of mode.
            address += std::int64_t(t.blockCount) + (t.bData ? kRunOutBlocks : 0);
            carry = (t.bData && i + 1 < s.tracks.size()) ? 150 : 0;
        }
    }
}

tvx::Status refusePlan(myBP_Pack& r, tvx::Status code, std::string why) {
    r.plan.planRefusal = std::move(why);
    return code;
}

tvx::Status refuseHeldDrive(myBP_Pack& r, DC_DeviceRef drive, bool source) {
    std::string path;
    DC_GetDevicePath(drive, &path);
    return refusePlan(
        r, kDC_ErrNoExclusive,
        std::string(source ? "The source drive " : "The drive ") + path +
            " is in use by another application: close the program that holds it and try again.");
}

namespace {

// The plan's refusal of a drive that answered "medium not present".
tvx::Status refuseNoDisc(myBP_Pack& r, DC_DeviceRef drive, bool source, const MMC_SenseData& sense) {
    std::string path;
    DC_GetDevicePath(drive, &path);
    const bool open = sense.qualifier == tvx::mmc::asc::kQualTrayOpen;
    return refusePlan(r, kBP_ErrNoDisc,
                      std::string("There is no disc in the ") + (source ? "source drive " : "drive ") + path +
                          (open ? " (its tray is open)" : "") + ": put one in and try again.");
}

// One TEST UNIT READY as a question: 3A is no disc, whatever else the drive is doing. A drive held
// exclusively answers no question; it is not waited for here (its disc is asked once it is taken).
bool askedHasNoDisc(DC_DeviceRef drive, MMC_SenseData* sense) {
    return driveHasNoDisc(DC_MacX_TestUnitReady(drive, sense), *sense);
}

}  // namespace

tvx::Status refuseEmptyDrives(myBP_Pack& r) {
    MMC_SenseData sense{};
    if (!r.toImage() && askedHasNoDisc(r.settings.dstDevice, &sense))
        return refuseNoDisc(r, r.settings.dstDevice, false, sense);
    if (r.kind() == kBP_KindCopy && r.settings.srcDevice != kDC_ImageDeviceRef &&
        askedHasNoDisc(r.settings.srcDevice, &sense))
        return refuseNoDisc(r, r.settings.srcDevice, true, sense);
    return tvx::kNoErr;
}

tvx::Status waitForDestinationDisc(myBP_Pack& r) {
    if (r.toImage()) return tvx::kNoErr;
    MMC_SenseData sense{};
    const tvx::Status s = waitDeviceReady(r.settings.dstDevice, kDiscReadySeconds, false, &sense);
    if (s == kDC_ErrStopped) return s;
    if (s == kBW_ErrReadyWait && driveHasNoDisc(kDC_ErrCheckCondition, sense))
        return refuseNoDisc(r, r.settings.dstDevice, false, sense);
    // Any other answer is the plan's to meet with the command that asks the disc.
    return tvx::kNoErr;
}

namespace {

// What a disc is called in a sentence that begins with it.
std::string mediumNameAtStart(std::uint16_t profile) {
    std::string name = profileMediumName(profile);
    name[0] = 'A';
    return name;
}

// An audio CD (audio tracks, alone, in a Mixed Mode disc or a CD Extra, or copied) goes on a CD
// only: on a DVD it would get a reserved track the drive cannot fill. `audio` counts its tracks of
// sound. Refused before any command that writes.
tvx::Status refuseAudioOnDVD(myBP_Pack& r, std::size_t audio) {
    if (r.toImage() || audio == 0 || profileTakesAudioCD(r.plan.dstProfile)) return tvx::kNoErr;
    std::string path;
    DC_GetDevicePath(r.settings.dstDevice, &path);
    const std::string what =
        r.kind() == kBP_KindCopy ? "The source disc holds " + std::to_string(audio) +
                                       (audio == 1 ? " audio track" : " audio tracks") + ", and an audio CD"
        : r.kind() == kBP_KindMixed ? "A Mixed Mode disc holds audio tracks, and an audio CD"
        : r.kind() == kBP_KindExtra ? "A CD Extra holds audio tracks, and an audio CD"
                                    : "An audio CD";
    return refusePlan(r, kBP_ErrSettings,
                      what + " needs a CD: the disc in " + path + " is " +
                          profileMediumName(r.plan.dstProfile) + ". Insert a blank CD-R or CD-RW.");
}

}  // namespace

tvx::Status refuseSimulationWithoutTestWrite(myBP_Pack& r) {
    if (!r.settings.bSimulate || r.toImage()) return tvx::kNoErr;
    const std::uint16_t profile = r.plan.dstProfile;
    const bool sessionAtOnce = r.plan.bSAO || r.plan.bDVD;
    // Only a test write the drive says it gives is taken: anything else could write the disc.
    const TestWriteAnswer answer = testWriteAnswer(r.settings.dstDevice, profile, sessionAtOnce);
    if (answer == TestWriteAnswer::Yes) return tvx::kNoErr;
    std::string path;
    DC_GetDevicePath(r.settings.dstDevice, &path);
    const std::string advice =
        " Burn without simulation, or simulate on a CD-R, CD-RW, DVD-R or DVD-RW "
        "recorded sequentially.";
    // A drive that does not tell its profile names the CD it reads the ATIP of, if any.
    const std::uint16_t named = profile != 0 ? profile : recordableCDProfile(r.settings.dstDevice);
    if (named == 0)
        return refusePlan(
            r, kBP_ErrNoTestWrite,
            "The drive " + path +
                " does not say which disc it holds, nor that it can test-write it: a simulation "
                "could write the disc. Burn without simulation, or simulate in a drive that "
                "says which disc it holds.");
    if (testWriteFeature(named, sessionAtOnce) == 0)
        return refusePlan(r, kBP_ErrNoTestWrite,
                          mediumNameAtStart(named) +
                              " offers no test write: a simulation would write the disc in " + path + "." +
                              advice);
    std::string medium = profileMediumName(named);
    if (!r.plan.bDVD && profile != 0)
        medium += sessionAtOnce ? " written session at once" : " written track at once";
    if (answer == TestWriteAnswer::Unknown)
        return refusePlan(r, kBP_ErrNoTestWrite,
                          "The drive " + path + " does not say whether it offers a test write for " + medium +
                              ": a simulation could write the disc." + advice);
    return refusePlan(r, kBP_ErrNoTestWrite,
                      "The drive " + path + " offers no test write for " + medium +
                          ": a simulation would write the disc." + advice);
}

tvx::Status refuseSimulationOfSessions(myBP_Pack& r) {
    const std::size_t sessions = r.plan.sessions.size();
    if (!r.settings.bSimulate || r.toImage() || sessions < 2) return tvx::kNoErr;
    const std::string what = r.kind() == kBP_KindExtra  ? "a CD Extra writes 2 (its audio and its data)"
                             : r.kind() == kBP_KindCopy ? "the copy writes " + std::to_string(sessions) +
                                                              ", as the source holds them"
                                                        : "this burn writes " + std::to_string(sessions);
    return refusePlan(r, kBP_ErrSettings,
                      "A simulation keeps nothing on the disc, so it acts out one session only, and " + what +
                          ": each later session would have no place behind the one before. Burn without "
                          "simulation.");
}

namespace {

// A data session added to a disc that holds sessions: its number, and the disc's last data session
// (its first data track's block), whose files a reader still finds there when given that session.
void noteAppendedSession(myBP_Pack& r) {
    GDT_DiscInfo* info = nullptr;
    if (GDT_GetDiscInfo(r.settings.dstDevice, &info, nullptr) != tvx::kNoErr || info == nullptr) return;
    std::uint16_t last = 0;
    for (std::uint32_t i = 0; i < info->tracks; ++i) {
        const GDT_TrackEntry& t = info->track[i];
        if (t.length == 0) continue;  // a track not yet written
        last = std::max(last, t.session);
        const bool later = t.session > r.plan.earlierDataSession;
        if (t.trackType != 0 &&
            (later || (t.session == r.plan.earlierDataSession && t.start < r.plan.earlierDataStart))) {
            r.plan.earlierDataSession = t.session;
            r.plan.earlierDataStart = t.start;
        }
    }
    std::free(info);
    if (last != 0) r.plan.appendedSession = std::uint16_t(last + 1);
}

}  // namespace

tvx::Status generateDPMLists(myBP_Pack& r) {
    r.plan.clearPlan();
    r.plan.planRefusal.clear();
    r.plan.planNotes.clear();
    r.plan.appendedSession = r.plan.earlierDataSession = 0;
    r.plan.earlierDataStart = 0;
    if (r.kind() == kBP_KindAudio || r.kind() == kBP_KindMixed || r.kind() == kBP_KindExtra)
        if (const tvx::Status s = refuseAudioOnDVD(r, 1); s != tvx::kNoErr) return s;
    // A mixed-mode disc and a CD Extra begin with their first track at address 0: on a disc that
    // already holds sessions they would write a session nothing can read.
    if ((r.kind() == kBP_KindMixed || r.kind() == kBP_KindExtra) && !r.toImage()) {
        DiscSummary summary;
        const tvx::Status asked = getSimpleDiscInfo(r.settings.dstDevice, &summary, nullptr, 0);
        if (asked == kDC_ErrNoExclusive) return refuseHeldDrive(r, r.settings.dstDevice, false);
        if (asked != tvx::kNoErr || !summary.blank)
            return refusePlan(
                r, kBP_ErrNothingToBurn,
                std::string(r.kind() == kBP_KindMixed ? "A mixed-mode disc" : "A CD Extra disc") +
                    " is written on a blank disc only; the disc in the drive is not blank.");
    }
    std::uint16_t next = 0;
    if (!r.toImage()) {
        DiscSummary summary;
        if (getSimpleDiscInfo(r.settings.dstDevice, &summary, nullptr, 0) == tvx::kNoErr &&
            summary.countsKnown)
            next = std::uint16_t(summary.firstTrack + summary.tracks);
    }
    const std::uint16_t firstNumber = next;
    tvx::Status s = tvx::kNoErr;
    std::uint32_t start = 0;
    if (isListOnlyKind(r.kind())) return tvx::kNoErr;
    switch (r.kind()) {
        case kBP_KindData:
        case kBP_KindDataSizing:
            appendNewSession(r.plan.sessions, r.plan.bSAO, tvx::mmc::session::kCDDAOrCDROM);
            if (!r.toImage() && (s = sessionStartOnDestination(r, r.plan.bDVD, &start)) != tvx::kNoErr)
                return s;
            if (start != 0) noteAppendedSession(r);
            if ((s = appendDataDPM(r, start, &next)) != tvx::kNoErr) return s;
            break;
        case kBP_KindAudio:
            appendNewSession(r.plan.sessions, r.plan.bSAO, tvx::mmc::session::kCDDAOrCDROM);
            if (!r.toImage() && (s = sessionStartOnDestination(r, false, &start)) != tvx::kNoErr) return s;
            r.plan.sessions.back().startAddress = std::int32_t(start);
            if ((s = appendAudioDPM(r, &next)) != tvx::kNoErr) return s;
            if (r.settings.bEncodeCDText && (r.toImage() || (r.plan.bSAO && start == 0)))
                generateCDTEXTRawData(&r, 0);
            else if (r.settings.bEncodeCDText && start != 0)
                r.plan.planNotes.push_back(
                    "the CD-Text is not written: a disc holds CD-Text in the lead-in of its first session "
                    "only, "
                    "and this burn adds a session to a disc that holds one");
            break;
        case kBP_KindMixed:
            appendNewSession(r.plan.sessions, r.plan.bSAO, tvx::mmc::session::kCDDAOrCDROM);
            if ((s = appendDataDPM(r, 0, &next)) != tvx::kNoErr) return s;
            if ((s = appendAudioDPM(r, &next)) != tvx::kNoErr) return s;
            if (r.settings.bEncodeCDText && r.plan.bSAO) generateCDTEXTRawData(&r, 1);
            break;
        case kBP_KindExtra: {
            appendNewSession(r.plan.sessions, r.plan.bSAO, tvx::mmc::session::kCDROMXA);
            if ((s = appendAudioDPM(r, &next)) != tvx::kNoErr) return s;
            // The data session lies behind the audio session's lead-out: track at once every track
            // ends with the drive's run-out, session at once the lead-out follows the last block.
            const bool tao = !r.plan.bSAO && !r.toImage();
            std::int64_t dataStart = tvx::msf::kSecondSessionGap;
            const auto& audio = r.plan.sessions.back().tracks;
            for (std::size_t i = 0; i < audio.size(); ++i)
                dataStart += std::int64_t(audio[i].blockCount) + (tao ? kRunOutBlocks : 0) +
                             gapBeforeTrack(audio[i], i, tao);
            if (dataStart > std::numeric_limits<std::int32_t>::max()) return kBP_ErrNothingToBurn;
            appendNewSession(r.plan.sessions, r.plan.bSAO, tvx::mmc::session::kCDROMXA);
            if ((s = appendDataDPM(r, std::uint32_t(dataStart), &next)) != tvx::kNoErr) return s;
            if (r.settings.bEncodeCDText && r.plan.bSAO) generateCDTEXTRawData(&r, 0);
            break;
        }
        case kBP_KindBlank:
            if ((s = requireBlankDestination(r)) != tvx::kNoErr) return s;
            appendNewSession(r.plan.sessions, true, tvx::mmc::session::kCDDAOrCDROM);
            r.plan.sessions.back().startAddress = 0;
            appendBlankDataDPM(r, 2048, 5000);
            return tvx::kNoErr;
        case kBP_KindCopy:
            if ((s = requireBlankDestination(r)) != tvx::kNoErr) return s;
            if ((s = planCopy(r)) != tvx::kNoErr) return s;
            {
                std::size_t audio = 0;
                for (const mySession& ses : r.plan.sessions)
                    for (const myTrack& t : ses.tracks) audio += t.bData ? 0 : 1;
                if ((s = refuseAudioOnDVD(r, audio)) != tvx::kNoErr) return s;
            }
            return refuseWhatTheDestinationCannotHold(r);
        default:
            return tvx::kErrBadArgument;
    }
    // A CD numbers its tracks from 1 to 99, the ones already on the disc included.
    if (!r.plan.bDVD) {
        std::size_t planned = 0, audio = 0;
        for (const mySession& ses : r.plan.sessions)
            for (const myTrack& t : ses.tracks) {
                ++planned;
                audio += t.bData ? 0 : 1;
            }
        const std::size_t held = firstNumber > 1 ? firstNumber - 1u : 0u;
        if (held + planned > kMaxCDTracks) {
            std::string why = "A CD holds at most 99 tracks; this burn has " + std::to_string(planned);
            if (audio != planned)
                why += " (" + std::to_string(planned - audio) +
                       (planned - audio == 1 ? " data track and " : " data tracks and ") +
                       std::to_string(audio) + " audio tracks)";
            if (held > 0) why += " behind the " + std::to_string(held) + " the disc holds";
            return refusePlan(r, kBP_ErrTooManyTracks, why + ".");
        }
    }
    if ((s = refuseWhatTheDestinationCannotHold(r)) != tvx::kNoErr) return s;
    if (r.toImage()) adjustTAODequeForWriteToCDImage(r);
    notePausesTrackAtOnce(r);
    return tvx::kNoErr;
}

tvx::Status getSimpleDiscInfo(DC_DeviceRef drive, DiscSummary* out, std::uint8_t* raw,
                              std::uint16_t rawLength) {
    std::array<std::uint8_t, kSummaryLength> a;
    a.fill(0x01);
    MMC_SenseData sense{};
    tvx::Status s = DC_MacX_ReadDiscInfo(drive, a.data(), kSummaryLength, &sense);
    if (s != tvx::kNoErr) {
        a.fill(0x01);
        std::uint8_t cdb[12] = {tvx::mmc::op::kReadDiscInformation};  // MMC-5, 6.22
        tvx::putBE16(&cdb[7], kSummaryLength);
        s = DC_ExecuteMMCCmd_Sync(drive, cdb, 12, a.data(), 48, kDC_DataIn, kMMC_DefaultTimeoutMs, &sense);
    }
    DiscSummary summary;
    // A drive another program holds says so: the caller tells the user, not "no disc".
    if (s == kDC_ErrNoExclusive) return s;
    if (s != tvx::kNoErr || !parseDiscSummary(a.data(), a.size(), &summary)) return -1;
    if (out) *out = summary;
    if (raw) std::memcpy(raw, a.data(), std::min<std::size_t>(rawLength, a.size()));
    return tvx::kNoErr;
}

namespace {

// READ TRACK INFORMATION for `track`: 0 with the summary, the command's status with its sense, or
// -1 for an answer that holds no summary.
tvx::Status askTrackInfo(DC_DeviceRef drive, std::uint8_t track, TrackSummary* out, MMC_SenseData& sense) {
    std::array<std::uint8_t, kSummaryLength> a;
    a.fill(0x01);
    tvx::Status s = DC_MacX_ReadTrackInfo(drive, 1, track, a.data(), 32, &sense);
    if (s != tvx::kNoErr) {
        a.fill(0x01);
        std::uint8_t cdb[12] = {tvx::mmc::op::kReadTrackInformation, 0x01};  // by track number (MMC-5, 6.27)
        cdb[5] = track;
        tvx::putBE16(&cdb[7], kSummaryLength);
        s = DC_ExecuteMMCCmd_Sync(drive, cdb, 12, a.data(), kSummaryLength, kDC_DataIn, kMMC_DefaultTimeoutMs,
                                  &sense);
    }
    if (s != tvx::kNoErr) return s;
    TrackSummary t;
    if (!parseTrackSummary(a.data(), a.size(), &t)) return -1;
    if (out) *out = t;
    return tvx::kNoErr;
}

}  // namespace

tvx::Status getSimpleTrackInfo(DC_DeviceRef drive, std::uint8_t track, TrackSummary* out) {
    MMC_SenseData sense{};
    return askTrackInfo(drive, track, out, sense) == tvx::kNoErr ? tvx::kNoErr : -1;
}

tvx::Status getNWA(DC_DeviceRef drive, std::uint32_t* address, std::uint32_t seconds, bool dvd) {
    tvx::Clock& clock = tvx::processClock();
    const tvx::Nanos deadline = clock.monotonicNow() + std::chrono::seconds(seconds);
    for (;;) {
        // A CD names its invisible track 0xFF. A DVD has none by that number: its next session goes
        // into its incomplete track, the last of the last session READ DISC INFORMATION names.
        std::uint8_t track = 0xFF;
        if (dvd) {
            DiscSummary summary;
            const tvx::Status d = getSimpleDiscInfo(drive, &summary, nullptr, 0);
            if (d == kDC_ErrNoExclusive) return d;
            if (d != tvx::kNoErr || !summary.countsKnown) return -1;
            if (summary.status == 2) return kBP_ErrNoNextSession;
            track = std::uint8_t(summary.firstTrack + summary.tracks);
        }
        TrackSummary t;
        MMC_SenseData sense{};
        const tvx::Status s = askTrackInfo(drive, track, &t, sense);
        if (s == tvx::kNoErr) {
            // Only the next writable address says where writing goes on; a track without one takes
            // nothing more.
            if (dvd && !t.nextWritableValid) return kBP_ErrNoNextSession;
            if (address) *address = dvd ? t.nextWritable : t.start;
            return tvx::kNoErr;
        }
        if (s == kDC_ErrNoExclusive) return s;
        // Only a drive on its way to ready is asked again: any other answer would stay the same.
        if (!driveStillComing(s, sense) || clock.monotonicNow() >= deadline) return -1;
        if (!DC_WaitStep(std::chrono::seconds(1))) return kDC_ErrStopped;
    }
}

std::int32_t MSF2LBA(std::int8_t minutes, std::int8_t seconds, std::int8_t frames) {
    return std::int32_t(tvx::msf::framesOf(minutes, seconds, frames));
}

#include "GUI/DataModels/CopyDecision.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "engine/burn/imagefile/KCDImageFile.h"
#include "engine/burn/process/CopyPlanning.h"

namespace tvx::gui {

namespace {

constexpr std::int16_t kImageTooLargeError = -1372;  // the image format's 32-bit length
constexpr std::uint32_t kCopyCacheMaxBytes = 83'886'080;
constexpr std::uint32_t kCopyCacheBufferBytes = 131'072;
constexpr std::uint32_t kRawBlockBytes = 2352;
constexpr std::uint32_t kUnlimitedSpeed = 0xFFFFFFFFu;

CopyDecision refuse(char rule, const char* title, const char* message, bool eject = false) {
    CopyDecision d;
    d.road = CopyRoad::Refused;
    d.rule = rule;
    d.titleKey = title;
    d.messageKey = message;
    d.ejectDestination = eject;
    return d;
}

CopyDecision refuseWith(std::int16_t error) {
    CopyDecision d;
    d.road = CopyRoad::Refused;
    d.errorCode = error;
    return d;
}

CopyDecision refuseTooLarge() {
    return refuseWith(kImageTooLargeError);
}

CopyDecision go(CopyRoad road, char rule = 0) {
    CopyDecision d;
    d.road = road;
    d.rule = rule;
    return d;
}

bool tooLarge(const GDT_DiscInfo& disc) {
    return copyImageTooLarge(copyImageBytes(disc));
}

}  // namespace

bool burnsToCDOrDVD(const GDT_DiscInfo& image) {
    return image.sessions <= 1 && image.tracks == 1 && image.track[0].trackType == kGDT_TrackTypeMode1;
}

const char* temporaryImageExtension(const GDT_DiscInfo& source) {
    if (!source.isDVD) return ".kcd";
    return burnsToCDOrDVD(source) ? ".iso" : ".cue";
}

CopyDecision decideCopy(const CopyFacts& f) {
    // One drive: read into a temporary image (of a kind that holds the disc), then write it back;
    // nothing below applies.
    if (f.sourceIsDrive && f.sameDrive && f.source) return go(CopyRoad::SingleDrive);
    // The writer creates its file before anything is read: an image copied onto itself is lost.
    if (!f.sourceIsDrive && f.destinationIsImageWriter && f.sameImageFile)
        return refuse(0, "Same Source And Destination", "Choose Another Image Path");
    const GDT_DiscInfo* src = f.source;
    const GDT_DiscInfo* dst = f.destination;
    const bool eitherMedium = src && !f.sourceIsDrive && burnsToCDOrDVD(*src);
    if (src && dst && bool(src->isDVD) != bool(dst->isDVD) && !eitherMedium)
        return refuse('a', "Source/Destination Different", "Check Source Destination");
    if (!src) return refuse('b', "Valid Source Not Selected", "Select Source Data");
    if (!dst) {
        if (!f.destinationIsImageWriter) return go(CopyRoad::Nothing, 'f');
        // A blank source has nothing to copy, whatever the destination.
        if (src->discStatus == 0) return refuse('c', "Valid Source Not Selected", "Select Source Data");
        // Our own format counts to 4 GB; an .iso holds one data track.
        if (f.destinationImage == DiscImageKind::KCD && tooLarge(*src)) return refuseTooLarge();
        if (f.destinationImage == DiscImageKind::ISO && !burnsToCDOrDVD(*src))
            return refuseWith(kKCD_ErrImageType);
        if (f.imageVolumeFreeBytes < copyImageBytes(*src) + kImageDestinationSpareBytes)
            return refuse('d', "Not Enough Space", "Not Enough Space In Hard Drive");
        return go(CopyRoad::ImageNow, 'e');
    }
    // A DVD+RW is written over whatever it holds.
    if (!GDT_IsOverwritable(*dst)) {
        if (dst->discStatus == 1) return refuse('g', "Media Is Closed", "Insert Writable Media", true);
        if (dst->discStatus == 2) return refuse('h', "Media Not Blank", "Insert Blank Media", true);
    }
    if (src->discStatus == 0) return refuse('i', "Valid Source Not Selected", "Select Source Data");
    if (dst->isDVD || src->usedBlocks <= dst->freeBlocks) {
        if (!f.copyToDiskFirst) return go(CopyRoad::OptionsSheet, 'k');
        return go(CopyRoad::CopyToDiskFirst, 'j');
    }
    return refuse('l', "Not Enough Space", "Not Enough Space In Destination");
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

CopyBurnKeys copyBurnKeys(bool imageSource, int discKind, int sessions) {
    const bool severalSessions = sessions >= 2;
    if (imageSource) return severalSessions ? CopyBurnKeys{'d', 0} : CopyBurnKeys{0, 'd'};
    if ((discKind == 4 || discKind == 6) && severalSessions) return {'d', 0};
    return {0, 's'};
}

std::uint64_t copyImageBytes(const GDT_DiscInfo& disc) {
    std::uint64_t bytes = std::uint64_t(disc.usedBlocks) * 2048;
    for (std::uint16_t i = 0; i < disc.tracks; ++i) {
        const GDT_TrackEntry& t = disc.track[i];
        if (t.trackType == kGDT_TrackTypeAudio)
            bytes += std::uint64_t(t.length) * (2352 - 2048);
        else if (t.trackType >= kGDT_TrackTypeMode2 && t.trackType <= 13)
            bytes += std::uint64_t(t.length) * (2336 - 2048);
    }
    return bytes;
}

bool copyImageTooLarge(std::uint64_t imageBytes) {
    return imageBytes + kKCDHeaderSize > kKCDMaxFileSize;
}

std::uint32_t copyCacheBlocks(std::uint32_t cacheMultiplier, std::uint32_t burningSpeed) {
    const std::uint64_t bytes =
        std::min<std::uint64_t>(std::uint64_t(cacheMultiplier) * burningSpeed * 1024, kCopyCacheMaxBytes);
    return GU_CalculateTotalCacheMgrBlocks(std::uint32_t(bytes), kCopyCacheBufferBytes, kRawBlockBytes);
}

std::uint32_t criticalLength(const GDT_DiscInfo& disc, bool useSAO) {
    return useSAO ? disc.largestSession : disc.largestTrack;
}

bool speedTestNeeded(std::uint32_t cacheBlocks, std::uint32_t criticalBlocks) {
    return cacheBlocks < criticalBlocks;
}

SpeedTestPlan planSpeedTest(const GDT_DiscInfo& disc) {
    SpeedTestPlan p;
    if (disc.tracks == 0) return p;
    p.totalSectorsToCheck = disc.usedBlocks / 4;
    std::uint64_t covered = 0;
    for (std::uint16_t i = 0; i < disc.tracks; ++i) {
        covered += disc.track[i].length;
        p.numberOfTracksToExtract = i + 1;
        if (covered >= p.totalSectorsToCheck) break;
    }
    p.totalSectorsToCheck = std::min(p.totalSectorsToCheck, kSpeedTestMaxBlocks);
    return p;
}

MeasuredRate measureRate(std::uint64_t blocksRead, double elapsedSeconds) {
    MeasuredRate r;
    if (blocksRead == 0) return r;
    r.measured = true;
    const double rate = elapsedSeconds > 0 ? double(blocksRead) / elapsedSeconds : HUGE_VAL;
    // Reads quicker than the clock can tell keep any writer fed.
    if (!std::isfinite(rate) || rate >= double(kUnlimitedSpeed)) {
        r.unlimited = true;
        return r;
    }
    r.blocksPerSecond = std::max<std::uint32_t>(1, std::uint32_t(rate));
    return r;
}

std::uint32_t fedSpeed(const MeasuredRate& rate, std::uint32_t cacheBlocks, std::uint32_t criticalBlocks) {
    if (!rate.measured || rate.unlimited) return kUnlimitedSpeed;
    return GU_CalculateMaxWriteCDSpeed(rate.blocksPerSecond, cacheBlocks, criticalBlocks);
}

int recommendedSpeed(std::uint32_t fed, const std::function<bool(int)>& isSupportedSpeed) {
    // No medium is written faster than 255x; an unlimited rate starts there.
    for (int s = int(std::min<std::uint32_t>(fed, 255)); s >= 1; --s)
        if (isSupportedSpeed && isSupportedSpeed(s)) return s;
    return 0;
}

SpeedTestOutcome speedTestOutcome(bool cancelled, const MeasuredRate& rate, std::uint32_t fed,
                                  std::uint32_t burningSpeed, int promptPreference) {
    if (cancelled || !rate.measured || rate.unlimited || fed >= burningSpeed)
        return SpeedTestOutcome::StartAtChosenSpeed;
    return promptPreference == 1 ? SpeedTestOutcome::LowerWithoutAsking : SpeedTestOutcome::Ask;
}

}  // namespace tvx::gui

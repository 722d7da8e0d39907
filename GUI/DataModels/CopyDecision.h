// The disc copy window's decisions, free of Qt: which road a copy takes when Burn is pressed (or
// why it is refused), how many bytes the copy's image takes, and the source-drive speed test's
// plan, rate and outcome. The window gathers the facts; these answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/imagefile/ImageFileFormat.h"

namespace tvx::gui {

// ---- The copy decision ----

struct CopyFacts {
    bool sourceIsDrive = false;                 // false: the image reader
    bool destinationIsImageWriter = false;      // false: a drive
    bool sameDrive = false;                     // source and destination are one drive
    bool sameImageFile = false;                 // the source image is the destination image file
    bool copyToDiskFirst = false;               // the copy-to-disk-first box is on
    const GDT_DiscInfo* source = nullptr;       // src_discInfo; null: none
    const GDT_DiscInfo* destination = nullptr;  // discInfo; null: none
    // Free bytes of the volume that would hold the destination image (image writer only).
    std::uint64_t imageVolumeFreeBytes = 0;
    // The kind of image the destination path names (image writer only).
    DiscImageKind destinationImage = DiscImageKind::KCD;
};

enum class CopyRoad {
    Refused,          // an alert (keys, or the engine's error code) and nothing else
    Nothing,          // the base has already said why (no disc in the destination)
    SingleDrive,      // through a temporary image, waiting for a blank disc in the same drive
    ImageNow,         // to the image writer, at once, without the options sheet
    CopyToDiskFirst,  // through a temporary image, then to the destination's blank disc
    OptionsSheet,     // the options sheet opens
};

struct CopyDecision {
    CopyRoad road = CopyRoad::Nothing;
    char rule = 0;  // the row of the table that decided ('a' to 'l'), 0 for the others
    const char* titleKey = nullptr;
    const char* messageKey = nullptr;
    std::int16_t errorCode = 0;     // an engine error shown with its own alert instead of the keys
    bool ejectDestination = false;  // a closed or appendable destination disc is ejected
};

CopyDecision decideCopy(const CopyFacts& facts);
// Two paths name one file (the same device and inode); false when either cannot be looked at.
bool sameFile(const std::string& a, const std::string& b);

// The options sheet's key equivalents of a copy ('d', 's', or 0 for none) by its source: an image
// file by its sessions, a CD Extra or CDXA disc by its sessions, any other disc as one session.
struct CopyBurnKeys {
    char disc = 0;
    char session = 0;
};
// `discKind`: the disc-kind value of a drive source (4 CD Extra, 6 CDXA); `sessions` 0 without
// disc information.
CopyBurnKeys copyBurnKeys(bool imageSource, int discKind, int sessions);

// ---- The image of a copy ----

// An image of one Mode 1 data track (an .iso, say) burns to a CD or a DVD alike.
bool burnsToCDOrDVD(const GDT_DiscInfo& image);
// The extension of a copy's temporary image: our own format for a CD; for a DVD, which may pass
// its 4 GB, an .iso of its one data track or a cue sheet of its tracks.
const char* temporaryImageExtension(const GDT_DiscInfo& source);

// Bytes the disc image of `disc` holds without its header: every used block at 2048 bytes, and
// audio blocks at 2352 and Mode 2 blocks at 2336 as the image stores them. 64 bits.
std::uint64_t copyImageBytes(const GDT_DiscInfo& disc);
// The format counts its file length in 32 bits: the image with its header must stay within it.
bool copyImageTooLarge(std::uint64_t imageBytes);
// The room an image destination must have beyond the image.
inline constexpr std::uint64_t kImageDestinationSpareBytes = 5'242'880;

// ---- The source-drive speed test ----

// Blocks of 2352 bytes the copy's cache holds: multiplier x speed KB, at most 80 MB, in buffers of
// 128 KB.
std::uint32_t copyCacheBlocks(std::uint32_t cacheMultiplier, std::uint32_t burningSpeed);
// The longest piece written in one go: the largest session with disc-at-once, else the largest track.
std::uint32_t criticalLength(const GDT_DiscInfo& disc, bool useSAO);
// The test is needed when the piece does not fit in the cache.
bool speedTestNeeded(std::uint32_t cacheBlocks, std::uint32_t criticalBlocks);

struct SpeedTestPlan {
    std::uint32_t totalSectorsToCheck = 0;  // a quarter of the used blocks, at most kSpeedTestMaxBlocks
    std::int32_t numberOfTracksToExtract = 0;
};
inline constexpr std::uint32_t kSpeedTestMaxBlocks = 10000;
// The first tracks that cover a quarter of the disc. Nothing to plan without a track.
SpeedTestPlan planSpeedTest(const GDT_DiscInfo& disc);
// Bytes a test read asks for at once.
inline constexpr std::uint32_t kSpeedTestReadBytes = 65536;

// What the reads measured.
struct MeasuredRate {
    bool measured = false;   // some block was read
    bool unlimited = false;  // read in no measurable time
    std::uint32_t blocksPerSecond = 0;
};
MeasuredRate measureRate(std::uint64_t blocksRead, double elapsedSeconds);
// The highest write x-speed the rate keeps fed; 0xFFFFFFFF without a limit.
std::uint32_t fedSpeed(const MeasuredRate& rate, std::uint32_t cacheBlocks, std::uint32_t criticalBlocks);
// The highest speed from `fed` down to 1 the medium offers; 0 when none does.
int recommendedSpeed(std::uint32_t fed, const std::function<bool(int)>& isSupportedSpeed);

enum class SpeedTestOutcome { StartAtChosenSpeed, LowerWithoutAsking, Ask };
// `promptPreference`: "Test Source Drive Speed Prompt User" (1 lowers without asking).
SpeedTestOutcome speedTestOutcome(bool cancelled, const MeasuredRate& rate, std::uint32_t fed,
                                  std::uint32_t burningSpeed, int promptPreference);

}  // namespace tvx::gui

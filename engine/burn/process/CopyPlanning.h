// Copy planning (burn kind 10): the plan of a copy is read from its source, a disc-image file, a
// disc in an authoring drive (MMC commands) or a disc in a read-only drive (the system's table of
// contents and the drive's raw device). And the two sums the disc-copy window sizes a copy with.
//
// Every planner checks the plan it made before anything is written: sessions the source names
// and the plan holds, tracks of at least one block of a size their write mode carries, starts that
// increase within a session, tracks that end within their session's lead-out (when it is known)
// and within the signed 32-bit address range. A plan that fails answers -1123.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/process/BurnProcessInternal.h"

// The planners: 0 or -1123 (the image planner also -1001 without path; the MMC planner the status
// of a failed READ TOC, its sense in the status record).
tvx::Status prepareSessionTAODequeByImage(const char* path, myBP_Pack& record);
tvx::Status prepareSessionTAODequeByMMC(DC_DeviceRef source, myBP_Pack& record);
tvx::Status prepareSessionTAODequeByBSD(DC_DeviceRef source, myBP_Pack& record);

// Fits a copy plan to track-at-once writing: room for the run-out behind every track, a 150-block
// pregap behind a data track and an audio track's own pregap. The sound a pregap holds goes at the
// end of the track before it (the drive writes its own silent gap), and what follows moves; a
// pregap's sound with no audio track before it (a hidden first track) is refused. A data track
// that must reach further than its own blocks is followed by zeros, never read on. 0, -1135 with the
// reason, or -1123 when a count it needs cannot be had (an unknown lead-out, a track left without
// blocks).
tvx::Status adjustToTAOCDCopy(myBP_Pack& record);

// Fits a copy plan to a .kcd image, which stores no pregap: the sound a pregap holds goes at the
// end of the track before it, or, before a session's first track (or behind a data track), at the
// start of the track itself. Said in the plan's notes.
void fitCopyToKCDImage(myBP_Pack& record);

// The first later session of a plan that lies closer behind the one before than a CD may start
// it (its lead-out, the next lead-in and pregap, and `runOut` blocks more), as a DVD's may: its
// number, start and gap, and where the session before ends. Session 0: a CD holds them as they lie.
struct SessionTooClose {
    std::size_t session = 0;
    std::int64_t start = 0, previousEnd = 0, gap = 0;
};
SessionTooClose sessionTooCloseForACD(const std::vector<mySession>& sessions, std::int64_t runOut = 0);

// The checks above over a finished copy plan: 0 or -1123.
tvx::Status checkCopyPlan(const myBP_Pack& record);

// A copy's catalog number, ISRCs and index points after INDEX 01 are written session at once to a
// drive (in its cue sheet) and into a .cue, its tracks' flags to a drive either way (the control
// bits) and into a .cue: whatever the copy's write mode or its image file cannot carry, and a code
// no disc can hold (an ISRC other than 5 letters or digits and 7 digits, a catalog number other
// than 13 digits), is left out and said in the plan's notes.
void noteCopyCodes(myBP_Pack& record);

// ---- The planners' cores, over answers already read (the fuzz target drives them) ----

// The image planner over a decoded header; `image` may be null (producers then deliver nothing).
tvx::Status planFromImageHeader(const KCDHeader& header, CDImageFile* image, myBP_Pack& record);

// What a track producer of a drive tells about itself.
struct CopyTrackProbe {
    std::unique_ptr<DPM_Base> producer;
    std::uint32_t blocks = 0;     // PrepareAll's answer
    std::uint16_t blockSize = 0;  // PrepareAll's report
    bool audio = false;
    std::uint8_t trackType = 0;  // 0, 8 or 9
    std::uint8_t session = 0;    // MMC tracks: the session the drive reports
    std::uint32_t start = 0;     // MMC tracks: the start the drive reports
    std::uint8_t mode = 1;       // raw tracks: the sector mode
    std::uint8_t control = 0;    // MMC audio tracks: the control bits beside the data bit
    std::string isrc;            // MMC audio tracks
};
// MMC: a track's pregap, the INDEX 00 area that ends at the track's first block.
struct CopyPregapProbe {
    std::uint32_t first = 0;          // its first block (the track's start: it has none)
    std::unique_ptr<DPM_Base> sound;  // its blocks, where they hold sound (null otherwise)
};
// MMC: the track of a number, prepared with the block size of its write mode for the plan.
using MMCTrackFactory = std::function<CopyTrackProbe(std::uint16_t track, bool sessionAtOnce)>;
// MMC: the pregap of a track (audio or not) starting at `start`, looked for back to `from`; the track
// before it ends at `reportedEnd` by its track information (0 for none).
using MMCPregapFactory = std::function<CopyPregapProbe(std::uint16_t track, bool audio, std::uint32_t from,
                                                       std::uint32_t start, std::uint32_t reportedEnd)>;
// MMC: the index points after INDEX 01 of a track whose INDEX 01 begins at `start` and which holds
// `blocks`, as blocks from `start`.
using MMCIndexFactory =
    std::function<std::vector<std::uint32_t>(std::uint16_t track, std::uint32_t start, std::uint32_t blocks)>;
// Raw: the track of `count` raw sectors from `start`, prepared.
using RawTrackFactory = std::function<CopyTrackProbe(std::uint32_t start, std::uint32_t count)>;

// The MMC planner over the source's disc summary and full TOC (null: none read, as on a DVD), and
// the pregaps and index points of its CD tracks (none asked without a factory). With no TOC and a
// CD drive as the destination, the DVD's sessions are placed where a CD can hold them: each later
// one where the source has it, or the plan is refused (-1138); so is a copy to a .cue or .kcd
// image, whose sessions lie as a CD's do.
tvx::Status planFromMMCAnswers(const DiscSummary& summary, const std::uint8_t* toc, std::size_t tocLength,
                               const MMCTrackFactory& tracks, myBP_Pack& record,
                               const MMCPregapFactory& pregaps = {}, const MMCIndexFactory& indexes = {});
// The raw-device planner over the system's table of contents.
tvx::Status planFromRawTOC(const std::uint8_t* toc, std::size_t tocLength, const RawTrackFactory& tracks,
                           myBP_Pack& record);

// ---- Sizing a copy (the disc-copy window) ----

// The highest write speed (x-factor, one x taken as 76 blocks a second) at which a source read at
// `readRate` blocks a second keeps the writer fed, given a cache of `cacheBlocks` blocks, for a track
// of `trackBlocks`. 0xFFFFFFFF: no limit (the cache holds the track, or no time or rate to go by).
std::uint32_t GU_CalculateMaxWriteCDSpeed(std::uint32_t readRate, std::uint32_t cacheBlocks,
                                          std::uint32_t trackBlocks);
// The blocks of `blockBytes` a cache of `totalBytes` in buffers of `bufferBytes` holds (0 when any
// argument is 0).
std::uint32_t GU_CalculateTotalCacheMgrBlocks(std::uint32_t totalBytes, std::uint32_t bufferBytes,
                                              std::uint32_t blockBytes);

// The plan of a burn: the sessions, their tracks and the producer of every track, built from the
// burn type and settings, and the small drive questions planning asks (disc summary, next
// writable address).
#pragma once

#include <cstdint>

#include "engine/burn/answers/DriveAnswers.h"
#include "engine/burn/process/BurnProcessInternal.h"

class FS_Tree;

// The pregap a CD session plans before its first track; a DVD session is written without it.
inline constexpr std::uint16_t kDVDPregap = 150;

// Bytes per block of an MMC data block type, session-at-once or not (0 for an unknown type).
std::uint16_t blockSizeOfWriteMode(std::uint16_t writeMode, bool sessionAtOnce);

// Appends a session (number = count + 1); a producer list is made only session-at-once.
int appendNewSession(std::vector<mySession>& sessions, bool sessionAtOnce, std::uint8_t format);
// The data track at `startAddress` in the last session: 0, -1001 (no session), -1123 (no builder).
tvx::Status appendDataDPM(myBP_Pack& record, std::uint32_t startAddress, std::uint16_t* nextTrackNo);
// One audio track per entry of the track list in the last session: 0 or -1001.
tvx::Status appendAudioDPM(myBP_Pack& record, std::uint16_t* nextTrackNo);
// A blank data track in the last session: 0 or -1001.
tvx::Status appendBlankDataDPM(myBP_Pack& record, std::uint32_t blockSize, std::uint32_t count);
// The file-system builder of a data-disc format code, or null.
std::unique_ptr<DPM_Base> generateDataDPM(DataFormat format, FS_Tree* tree, std::uint32_t sessionStart,
                                          bool appleExtension, bool cdXA, const ISO9660Identifiers& ids = {});
// Empties the plan and builds it for the record's kind: 0, -1123 (a destination whose next
// writable address cannot be learned although the disc is not blank, or totals out of range),
// -1001 (kinds without a planner here).
tvx::Status generateDPMLists(myBP_Pack& record);
// Records why the plan is refused and answers `code`.
tvx::Status refusePlan(myBP_Pack& record, tvx::Status code, std::string why);
// Refuses the plan with kDC_ErrNoExclusive, naming the drive another program holds (`source`: the
// copy's source drive, else the destination).
tvx::Status refuseHeldDrive(myBP_Pack& record, DC_DeviceRef drive, bool source);
// Refuses the plan with kBP_ErrNoDisc when the destination drive or a copy's source drive answers
// "medium not present" (3A), naming it, before anything is asked of its disc or the drive is
// taken: one TEST UNIT READY through the drive's question interface each, no wait (a drive held
// exclusively answers none).
tvx::Status refuseEmptyDrives(myBP_Pack& record);
// Once the drives are taken: waits while the destination becomes ready (driveStillComing), then
// refuses a drive without a disc as refuseEmptyDrives does. kDC_ErrStopped when a stop of the
// thread ended the wait.
tvx::Status waitForDestinationDisc(myBP_Pack& record);
// A simulation (the Test Write bit) asked of a drive that offers none for the disc in it, written
// as planned, is refused with kBP_ErrNoTestWrite and a sentence naming the medium: the drive would
// write the disc. 0 for an image destination, no simulation, or a drive that simulates it.
tvx::Status refuseSimulationWithoutTestWrite(myBP_Pack& record);
// A simulation of a planned burn of several sessions (a CD Extra, a copy of a disc of several) is
// refused with kBP_ErrSettings: the drive keeps nothing of a simulated session, so the next one
// has no place on the disc. 0 otherwise.
tvx::Status refuseSimulationOfSessions(myBP_Pack& record);
// Track numbers and addresses of a plan written to the disc-image file.
void adjustTAODequeForWriteToCDImage(myBP_Pack& record);

// The disc summary of a drive (raw: the first rawLength of the 64 answer bytes): 0 or -1.
tvx::Status getSimpleDiscInfo(DC_DeviceRef drive, DiscSummary* out, std::uint8_t* raw,
                              std::uint16_t rawLength);
// The summary of one track (0xFF: the invisible track): 0 or -1.
tvx::Status getSimpleTrackInfo(DC_DeviceRef drive, std::uint8_t track, TrackSummary* out);
// The next writable address, asked once a second for up to `seconds` while the drive is on its
// way to ready (any other failed answer ends it at once): 0, -1 (output untouched), or
// kDC_ErrStopped when a stop of the thread ended the wait.
tvx::Status getNWA(DC_DeviceRef drive, std::uint32_t* address, std::uint32_t seconds, bool dvd);

// Blocks between the end of a track's two run-out blocks and the start of `track` (the index'th of
// its session): written track at once, every track but the first gets the drive's own 150-block
// pregap whatever its pause; session at once, its pause as the cue sheet places it.
std::uint32_t gapBeforeTrack(const myTrack& track, std::size_t index, bool trackAtOnce);

// minutes x 4500 + seconds x 75 + frames, the inputs taken as signed 8-bit numbers.
std::int32_t MSF2LBA(std::int8_t minutes, std::int8_t seconds, std::int8_t frames);

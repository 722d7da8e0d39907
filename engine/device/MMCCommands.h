// The MMC command builders: one function per SCSI MMC command the engine sends. Each builds a
// 12-byte CDB (multi-byte fields big-endian), sends it through DC_ExecuteMMCCmd_Sync and answers
// that function's status unchanged. Data buffers pass through untouched.
#pragma once

#include <cstdint>

#include "engine/device/DeviceConnection.h"
#include "platform/device/Mmc.h"

inline constexpr std::uint32_t kMMC_DefaultTimeoutMs = 30000;
inline constexpr std::uint32_t kMMC_WriteTimeoutMs = 600000;

// What a builder sends ahead of its command: nothing, one TEST UNIT READY whose answer is ignored,
// or the wait of MMC_WaitUnitReady with kMMC_ReadyWaitTries tries (its answer ignored too).
enum class MMC_ReadyFirst : std::uint8_t { Nothing, OneTestUnitReady, Wait };
inline constexpr std::uint32_t kMMC_ReadyWaitTries = 20;

// The commands that ready the drive first, and how. Every builder sends through it, so this is
// the one place that says which commands have a TEST UNIT READY ahead of them (tests read it to
// tell those from waits). START STOP UNIT waits only when it ejects (byte 4: LoEj without Start).
struct MMC_ReadyRule {
    std::uint8_t opcode;
    MMC_ReadyFirst first;
    std::uint8_t byte4Mask = 0, byte4Value = 0;
};
inline constexpr MMC_ReadyRule kMMC_ReadyRules[] = {
    {tvx::mmc::op::kFormatUnit, MMC_ReadyFirst::OneTestUnitReady},
    {tvx::mmc::op::kInquiry, MMC_ReadyFirst::Wait},
    {tvx::mmc::op::kStartStopUnit, MMC_ReadyFirst::Wait, 0x03, 0x02},
    {tvx::mmc::op::kReadFormatCapacities, MMC_ReadyFirst::OneTestUnitReady},
    {tvx::mmc::op::kGetConfiguration, MMC_ReadyFirst::OneTestUnitReady},
    {tvx::mmc::op::kReadTrackInformation, MMC_ReadyFirst::OneTestUnitReady},
    {tvx::mmc::op::kReserveTrack, MMC_ReadyFirst::OneTestUnitReady},
    {tvx::mmc::op::kReadBufferCapacity, MMC_ReadyFirst::OneTestUnitReady},
    {tvx::mmc::op::kSendCueSheet, MMC_ReadyFirst::OneTestUnitReady},
};
// The rule for a CDB (at least 5 bytes); Nothing for a command the table does not name.
MMC_ReadyFirst MMC_ReadyFirstFor(const std::uint8_t* cdb);

tvx::Status MMC_TestUnitReady(DC_DeviceRef device, MMC_SenseData* sense);
tvx::Status MMC_FormatUnit(DC_DeviceRef device, void* buffer, std::uint16_t length, MMC_SenseData* sense);
tvx::Status MMC_Inquiry(DC_DeviceRef device, void* buffer, std::uint8_t length, MMC_SenseData* sense);
tvx::Status MMC_StartUnit(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense);
tvx::Status MMC_Eject(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense);
tvx::Status MMC_Load(DC_DeviceRef device, std::uint32_t immediate, MMC_SenseData* sense);
tvx::Status MMC_LockDrive(DC_DeviceRef device, std::uint32_t prevent, MMC_SenseData* sense);
tvx::Status MMC_ReadFormatCapacities(DC_DeviceRef device, void* buffer, std::uint16_t length,
                                     MMC_SenseData* sense);
tvx::Status MMC_WriteSectors(DC_DeviceRef device, std::uint32_t lba, void* buffer, std::uint32_t blockSize,
                             std::uint16_t blockCount, MMC_SenseData* sense);
tvx::Status MMC_SynchronizeCache(DC_DeviceRef device, MMC_SenseData* sense);
tvx::Status MMC_GetTOC(DC_DeviceRef device, void* buffer, std::uint16_t length, std::uint8_t format,
                       std::uint8_t trackOrSession, std::uint32_t msf, MMC_SenseData* sense);
tvx::Status MMC_GetConfiguration(DC_DeviceRef device, std::uint8_t rt, std::uint16_t startingFeature,
                                 void* buffer, std::uint16_t length, MMC_SenseData* sense);
tvx::Status MMC_GetDiscInfo(DC_DeviceRef device, void* buffer, std::uint16_t length, MMC_SenseData* sense);
tvx::Status MMC_GetTrackInfo(DC_DeviceRef device, std::uint8_t trackNumber, void* buffer,
                             std::uint16_t length, MMC_SenseData* sense);
tvx::Status MMC_ReserveTrack(DC_DeviceRef device, std::uint32_t sizeInBlocks, MMC_SenseData* sense);
tvx::Status MMC_ModeSelect10(DC_DeviceRef device, std::uint16_t length, void* buffer, MMC_SenseData* sense);
tvx::Status MMC_ModeSense10(DC_DeviceRef device, std::uint16_t pageCode, std::uint32_t pageControl,
                            std::uint16_t allocationLength, void* buffer, MMC_SenseData* sense);
tvx::Status MMC_CloseSessionTrack(DC_DeviceRef device, std::uint8_t closeFunction, std::uint8_t trackNumber,
                                  std::uint32_t immediate, MMC_SenseData* sense);
tvx::Status MMC_GetBufferCaps(DC_DeviceRef device, void* buffer, std::uint32_t length, MMC_SenseData* sense);
tvx::Status MMC_SendCueSheet(DC_DeviceRef device, void* buffer, std::uint32_t length, MMC_SenseData* sense);
tvx::Status MMC_Blank(DC_DeviceRef device, std::uint8_t byte1, MMC_SenseData* sense);
tvx::Status MMC_SetReadWriteSpeed(DC_DeviceRef device, std::uint16_t readSpeed, std::uint16_t writeSpeed,
                                  MMC_SenseData* sense);
// SET STREAMING of one 28-byte performance descriptor (the caller lays it out).
tvx::Status MMC_SetStreaming(DC_DeviceRef device, void* descriptor, MMC_SenseData* sense);
// READ CAPACITY: 8 bytes, the last logical block and the block length.
tvx::Status MMC_ReadCapacity(DC_DeviceRef device, void* buffer, MMC_SenseData* sense);
tvx::Status MMC_ReadCD(DC_DeviceRef device, std::uint8_t byte1, std::uint8_t byte9, std::uint32_t lba,
                       std::uint32_t blockCount, void* buffer, std::uint32_t length, MMC_SenseData* sense);
tvx::Status MMC_WriteContinue(DC_DeviceRef device, std::uint32_t lba, void* buffer, std::uint32_t blockSize,
                              std::uint16_t blockCount, MMC_SenseData* sense);

// A drive on its way to ready: NOT READY while it becomes ready or runs a long operation (04/xx),
// or a UNIT ATTENTION (a disc changed, a reset). Any other failed answer is the drive's last word,
// and a wait ends on it: a drive without a disc (3A/xx) holds none until someone puts one in.
bool driveStillComing(tvx::Status s, const MMC_SenseData& sense);
// NOT READY, medium not present (2/3A/xx: no disc, its tray closed or open).
bool driveHasNoDisc(tvx::Status s, const MMC_SenseData& sense);
// A drive at work on its disc: NOT READY with "format in progress" (04/04), "operation in
// progress" (04/07) or "long write in progress" (04/08), as a drive answers while a program
// (another one, perhaps) blanks, formats or closes the disc in it. It is busy, not without a disc.
bool driveBusyWithOperation(tvx::Status s, const MMC_SenseData& sense);
// Asks the drive with one TEST UNIT READY whether it is at such work (also while another program
// holds it exclusively).
bool MMC_DriveIsBusy(DC_DeviceRef device);
// A drive still at work it was given (a blank, a format, a close, a flush): NOT READY with the work
// in progress (driveBusyWithOperation) or becoming ready after it, or a UNIT ATTENTION, which a
// drive reports once. Without its disc (3A), with any other error or gone, the drive has ended
// the work, and a wait for its end ends too.
bool driveStillAtWork(tvx::Status s, const MMC_SenseData& sense);
// What one poll of a wait says: 0 when the drive answered or is still on its way; otherwise the
// wait ends with `named` (the wait's own code) for an answer with sense, or the device layer's
// code for a command that never reached the drive (-1179, -1171 for a drive gone), and the sense
// goes to *sense.
tvx::Status MMC_WaitPollEnd(tvx::Status s, const MMC_SenseData& answered, tvx::Status named,
                            MMC_SenseData* sense);
// The same for one poll of a wait for the end of the drive's own work: only driveStillAtWork
// keeps it waiting.
tvx::Status MMC_WorkPollEnd(tvx::Status s, const MMC_SenseData& answered, tvx::Status named,
                            MMC_SenseData* sense);

// The waits keep asking only while the drive is on its way (driveStillComing). Any other answer
// ends a wait at once: -1194 (TEST UNIT READY) or -1195 (READ DISC INFORMATION) with the drive's
// sense, or the device layer's code when the command never arrived.
//
// TEST UNIT READY up to `tries` times, one after the other: 0 once it succeeds; when the tries run
// out, the last answer's status (-1177 while the drive was still not ready) with its sense. A drive
// without a disc is asked every try (they take no time), as the eject and INQUIRY ask before them.
tvx::Status MMC_WaitUnitReady(DC_DeviceRef device, std::uint32_t tries, MMC_SenseData* sense);
// 1 when MMC_WaitUnitReady answers 0, else 0 (0 tries: 0 at once).
int MMC_WaitTestUnitReady(DC_DeviceRef device, std::uint32_t tries);
// Polls READ DISC INFORMATION once a second until the drive answers a plausible block or
// `seconds` have passed; answers the status of the last command (0 on a plausible block), or the
// end of the wait as above (kDC_ErrStopped for a stop of the thread, DC_StopScope). It waits for the end of
// the drive's work on its disc: a drive without its disc ends it at once.
tvx::Status MMC_Util_WaitDiscInfoReady(DC_DeviceRef device, std::uint16_t seconds,
                                       MMC_SenseData* sense = nullptr);

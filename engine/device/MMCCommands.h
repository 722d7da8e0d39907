// The MMC command builders: one function per SCSI MMC command the engine sends. Each builds a
// 12-byte CDB (multi-byte fields big-endian), sends it through DC_ExecuteMMCCmd_Sync and answers
// that function's status unchanged. Data buffers pass through untouched.
#pragma once

#include <cstdint>

#include "engine/device/DeviceConnection.h"

inline constexpr std::uint32_t kMMC_DefaultTimeoutMs = 30000;
inline constexpr std::uint32_t kMMC_WriteTimeoutMs = 600000;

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

// 1 as soon as a TEST UNIT READY succeeds, 0 after `tries` failures (0 tries: 0 at once).
int MMC_WaitTestUnitReady(DC_DeviceRef device, std::uint32_t tries);
// Polls READ DISC INFORMATION once a second until the drive answers a plausible block or
// `seconds` have passed; answers the status of the last command.
tvx::Status MMC_Util_WaitDiscInfoReady(DC_DeviceRef device, std::uint16_t seconds);

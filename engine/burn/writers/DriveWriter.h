// The drive writer behind the CDWriterEx_ interface: MMC write sequences through the Write
// Parameters page 05, SEND CUE SHEET, WRITE(10) or the vendor WRITE CONTINUE, CLOSE TRACK/SESSION
// and SYNCHRONIZE CACHE.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/burn/writers/WriterInterface.h"
#include "engine/device/DeviceConnection.h"
#include "platform/core/Status.h"

// How long one chunk is retried, and the pause between its attempts.
inline constexpr std::uint32_t kWriteRetrySeconds = 240;
inline constexpr std::uint32_t kWriteRetryPauseMs = 100;

// 0 when the drive cannot be opened for writing; *sense (may be null) then holds the sense of the
// command the drive refused (all zero when none was refused, as when another program holds it).
std::uint32_t device_CDWriterEx_CreateCD(const CDWriterEx_Options& options, MMC_SenseData* sense = nullptr,
                                         tvx::Status* why = nullptr);
tvx::Status device_CDWriterEx_CloseCD(std::uint32_t handle);
tvx::Status device_CDWriterEx_CreateSession(std::uint32_t handle, std::uint8_t sessionFormat,
                                            std::uint8_t firstTrackMode, std::int32_t startAddress,
                                            const void* cueSheet, std::uint32_t cueSheetLength);
// Closing a track or a session: -1193 when SYNCHRONIZE CACHE fails, -1192 when CLOSE TRACK/SESSION
// does (the sense kept); a disc left unclosed is never reported as written.
tvx::Status device_CDWriterEx_CloseSession(std::uint32_t handle);
tvx::Status device_CDWriterEx_CreateTrack(std::uint32_t handle, std::uint8_t trackNumber,
                                          std::uint8_t trackMode, std::uint16_t pregap, std::uint8_t control);
tvx::Status device_CDWriterEx_CloseTrack(std::uint32_t handle);
// A chunk counts as written only when its command succeeded or ended in RECOVERED ERROR. A chunk
// the drive refused is -1191 with the sense as it came (all zero when there was none); one that
// never reached the drive answers the device layer's code (-1179, or -1171 for a drive gone).
tvx::Status device_CDWriterEx_WriteCD(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                                      std::uint16_t blockSize, const std::atomic<bool>* abortFlag,
                                      std::uint32_t* written);

// What the user interface does to a drive: erase a rewritable disc, open, close, lock and unlock
// the tray, reserve the drive for this program, and tell the write speeds the medium allows.
// Synchronous, stateless, callable from any thread; the sense of a failing command goes to the
// caller's MMC_SenseData where one is passed.
#pragma once

#include <cstdint>

#include "engine/device/DeviceConnection.h"

// BLANK byte 1 as the erase panel sends it: the blanking type with the immediate bit.
inline constexpr std::uint8_t kGDT_BlankFull = 0x10;
inline constexpr std::uint8_t kGDT_BlankQuick = 0x11;

// Blanks the disc (BLANK byte 1 = `blankType`) and answers the command's status; with the
// immediate bit the drive blanks in the background and READ DISC INFORMATION tells the end. A
// DVD+RW is erased by a blank-session burn instead, which ends before the call answers: the
// burn's error (its sense in `sense`), the failure of BP_Burn, or kErrNoMemory when no burn could
// be made. A drive that answers the wait before (or, for a DVD+RW, after) with an error: -1194 or
// -1195 with its sense.
tvx::Status GDT_Erase(DC_DeviceRef device, std::uint8_t blankType, std::uint32_t unused,
                      MMC_SenseData* sense);

// One look at an erase the drive carries out after GDT_Erase answered (BLANK with the immediate
// bit): READ DISC INFORMATION into `info`. 0 with *erasing set while the drive says it is still at
// the work, 0 with it clear once the drive describes its disc again. Any other answer means the
// erase has ended without its disc: -1195 with the drive's sense (no disc, 02/3A; a hardware or
// medium error), or the device layer's code for a drive gone (-1171) or a command not delivered.
tvx::Status GDT_CheckErase(DC_DeviceRef device, void* info, std::uint16_t length, bool* erasing,
                           MMC_SenseData* sense);

// 1 tray open, 0 closed, -1 when the system cannot tell.
int GDT_TrayStatus(DC_DeviceRef device);
// Opens the tray (unmounting the medium first); falls back to START STOP UNIT eject under
// exclusive access, which is released afterwards (also when a reservation held it).
tvx::Status GDT_Eject(DC_DeviceRef device, MMC_SenseData* sense);
// Closes the tray; falls back to START STOP UNIT load.
tvx::Status GDT_Load(DC_DeviceRef device, MMC_SenseData* sense);
// PREVENT ALLOW MEDIUM REMOVAL with prevent 1 / 0.
tvx::Status GDT_Lock(DC_DeviceRef device, MMC_SenseData* sense);
tvx::Status GDT_Unlock(DC_DeviceRef device, MMC_SenseData* sense);
// Reserving unmounts the medium and holds the drive in exclusive access until called with 0.
tvx::Status GDT_ReserveDrive(DC_DeviceRef device, std::uint32_t reserve);

// The medium's write-speed range as x-factors: 0; kGDT_ErrBadATIP when the ATIP answer is not usable; else
// the ATIP read's status. A null out pointer skips its value. Only questions are asked (DC_QuestionsOnly):
// nothing is unmounted, no hold is waited for (kDC_ErrNoExclusive at once where the drive is held and
// refuses questions), and the drive's speed is not set.
tvx::Status GDT_GetMediaSpeed(DC_DeviceRef device, int* writeOnce, std::uint16_t* lowest,
                              std::uint16_t* highest, MMC_SenseData* sense);

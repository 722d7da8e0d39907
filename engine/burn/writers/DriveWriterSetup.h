// The set-up of a drive for writing: the buffer-underrun protection probe, the vendor JustLink
// page, the quick format of an unformatted DVD+RW, the next writable address and the waits that
// poll a drive until it answers. Plain functions over a drive reference; no state of their own.
#pragma once

#include <array>
#include <cstdint>

#include "engine/device/DeviceConnection.h"
#include "platform/core/Status.h"
#include "platform/device/Mmc.h"

struct myBurnEng_Pack;

inline constexpr std::uint8_t kPageWriteParameters = tvx::mmc::page::kWriteParameters;
inline constexpr std::uint8_t kPageJustLink = tvx::mmc::page::kVendorJustLink;
inline constexpr std::uint32_t kPageControlCurrent = tvx::mmc::page::kCurrentValues;
inline constexpr std::uint32_t kPageControlDefault = tvx::mmc::page::kDefaultValues;
inline constexpr std::size_t kModePageBufferSize = 68;

// A mode page read into a zeroed buffer and located in it (MODE SENSE(10)). Sending it back uses
// the parameter list length of the answer.
struct ModePage {
    std::array<std::uint8_t, kModePageBufferSize> bytes{};
    std::size_t offset = 0;  // where the page begins
    std::uint16_t listLength = 0;
    std::uint8_t& operator[](std::size_t i) { return bytes[offset + i]; }
};
// 0, the command's status, or -1001 when the answer does not hold the page ("not read back").
tvx::Status readModePage(DC_DeviceRef drive, std::uint8_t pageCode, std::uint32_t pageControl, ModePage* page,
                         MMC_SenseData* sense);
tvx::Status writeModePage(DC_DeviceRef drive, ModePage* page, MMC_SenseData* sense);

// Finds the drive's underrun protection: BUFE (1), JustLink (2) or none (0, protection off).
tvx::Status setupBufferUnderrunType(DC_DeviceRef drive, myBurnEng_Pack* handle);
// Switches JustLink; 1 when set (or, for off, when the drive has none), else 0.
int SetupJustLink(DC_DeviceRef drive, bool on);
// Formats a DVD+RW that is not formatted (or any with `full`).
tvx::Status formatDVDPlusRW(DC_DeviceRef drive, bool full);
// The start of the invisible track (the next writable address): 0, or the status of the failed
// READ TRACK INFORMATION (-1 when the drive answered without a usable address), sense in *sense.
tvx::Status getNextWriteAddr(DC_DeviceRef drive, std::int32_t* address, MMC_SenseData* sense);
// The waits below answer 0 when the drive is ready; when `seconds` pass first, the last answer's
// status (-1177 while it was still not ready). A drive that answers with an error ends the wait at
// once: -1194 (TEST UNIT READY) or -1195 (READ DISC INFORMATION) with the sense in *sense, or the
// device layer's code when the command never reached the drive (-1179, -1171 for a drive gone). A
// stop of the thread (DC_StopScope) ends them with kDC_ErrStopped.
// Polls READ DISC INFORMATION once a second until a plausible answer. It waits in a burn, a format
// or an erase, for the end of the drive's work: only driveStillAtWork keeps it waiting, and a disc
// taken out (3A) ends it as any other error does.
tvx::Status waitDiscInfoReady(DC_DeviceRef drive, std::uint16_t seconds, MMC_SenseData* sense = nullptr);
// Polls TEST UNIT READY once a second while the drive is on its way (driveStillComing): a drive
// without a disc (3A) ends the wait at once, as ready with `noMediumIsReady` (an eject), else as an
// error.
tvx::Status waitDeviceReady(DC_DeviceRef drive, std::uint16_t seconds, bool noMediumIsReady,
                            MMC_SenseData* sense = nullptr);
// True for the answer of a wait that the drive ended with an error (not a time that ran out).
inline bool waitErred(tvx::Status s) {
    return s != tvx::kNoErr && s != kDC_ErrCheckCondition;
}

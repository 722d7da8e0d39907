// The disc queries (GDT_): what disc a drive or a disc-image file holds, its raw disc information,
// its CD-Text as UTF-8 texts, whether a file lies on a CD and in which drive, simple track
// parameters with a matching raw read, and whether a drive is written with WRITE CONTINUE.
//
// Every function is synchronous, keeps no state and may be called from any thread. While a drive
// is free, its questions go through the platform's interface (which never waits for exclusive
// access); while this process holds it (a reservation, a burn, an extraction) they go out as MMC
// commands. Records allocated here belong to the caller, who frees them with free().
#pragma once

#include <cstdint>
#include <string>

#include "engine/burn/answers/DiscAnswers.h"
#include "engine/device/DeviceConnection.h"

// Nothing is reported through it; kept for callers that pass one.
struct GDT_DeviceInfo;

// The connected drives, as DC_GetConnectedDeviceList answers them (the caller frees the array).
short GDT_GetConnectedDeviceList(DC_Device** out);
// 0; fills nothing.
tvx::Status GDT_GetDeviceInfo(DC_DeviceRef device, GDT_DeviceInfo* info);

// The disc in a drive as a new record in *out. kErrBadArgument for reference 0, the image pseudo-drive or a
// null out pointer; kErrNoMemory when memory is short; kGDT_ErrUnavailable for a read-only drive without a
// readable table of contents; else the status of READ DISC INFORMATION (its sense in `sense`).
tvx::Status GDT_GetDiscInfo(DC_DeviceRef device, GDT_DiscInfo** out, MMC_SenseData* sense);

// A read-only drive's disc from the table of contents the system keeps: tocToDiscInfo's answer, or
// kGDT_ErrUnavailable without one. `rawPath` (may be null) receives the raw device path, whole.
tvx::Status discInfoFromPureReader(DC_DeviceRef device, GDT_DiscInfo** out, MMC_SenseData* sense,
                                   std::string* rawPath);

// The disc held in a disc-image file. kErrBadArgument for a null or empty path or a null out pointer,
// kErrNoMemory when memory is short, else the image file's open status: the image is read through
// the checks a copy of it meets (KCDLayoutRefusal among them), so it is described only when a copy
// would take it, and as the copy reads it.
tvx::Status GDT_GetCDImageInfo(const char* path, GDT_DiscInfo** out);
// Why a disc-image file cannot be read, as a person reads it ("disc.cue line 4: track type CDG is
// not supported", "d.kcd: its header gives session 2 no track"); empty when it can.
std::string GDT_CDImageRefusal(const char* path);

// READ DISC INFORMATION into the caller's buffer, whose bytes the drive does not send are left as
// they are (the erase panel's progress poll relies on that).
tvx::Status GDT_GetMMCDiscInfo(DC_DeviceRef device, void* buffer, std::uint16_t length, MMC_SenseData* sense);

// The disc's CD-Text: *texts receives (*count) entries of AudioCDText (entry 0 the disc, entry t
// track t) in one malloc block. 0 with count 0 and no texts for a disc without CD-Text; kGDT_ErrUnavailable
// when the disc information or memory is missing; kErrBadArgument for reference 0 or 0xFFFFFFFF or a null
// pointer.
tvx::Status GDT_CDTEXTInfo(DC_DeviceRef device, char** texts, std::uint16_t* count);

// 1 when the file lies on a CD in one of the listed drives (*drive, when given, is then that
// drive's reference); else 0, leaving *drive as it was.
int GDT_IsPathFromCDROM(const char* path, DC_DeviceRef* drive);

// The layout of one track for GDT_GetTrackUserData: READ CD bytes 1 and 9 as one value (byte 1 high),
// the block size, the track's size and start. 0; kErrBadArgument for a null out pointer; -1194 (sense kept)
// when the drive answers the wait for it with an error; else the status of READ TRACK INFORMATION.
tvx::Status GDT_GetSimepleTrackInfo(DC_DeviceRef device, std::uint16_t track, std::uint16_t* readParameters,
                                    std::uint16_t* blockSize, std::uint32_t* trackSize,
                                    std::uint32_t* trackStart, MMC_SenseData* sense);
// One READ CD of `count` blocks at `address` with those parameters. kErrBadArgument for a null buffer or a
// length of 0.
tvx::Status GDT_GetTrackUserData(DC_DeviceRef device, std::uint16_t readParameters, std::uint32_t address,
                                 std::uint32_t count, void* buffer, std::uint32_t length,
                                 MMC_SenseData* sense);

// 1 for the drives written with the vendor WRITE CONTINUE command, else 0.
std::uint32_t GDT_isSONYWriteContinueDrive(DC_DeviceRef device);

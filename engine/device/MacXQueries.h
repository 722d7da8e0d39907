// Questions answered through the platform's own interface of an authoring drive (READ TOC,
// READ DISC/TRACK INFORMATION, GET CONFIGURATION, TEST UNIT READY, the tray) without exclusive
// access, and the few facts taken from the platform registry (pure readers, the raw device path
// and table of contents of a CD, the remount after reading).
//
// The five query wrappers answer kDC_ErrNoDevice for a drive that is not listed or has no authoring
// interface; kDC_ErrAskByCommand while the drive is held exclusively (also by this process: the caller then
// sends the same question as an MMC command); kDC_ErrCheckCondition with the sense filled when the drive
// ended the question with CHECK CONDITION; otherwise the platform status reduced to 16 bits (0 success).
#pragma once

#include <cstdint>
#include <string>

#include "engine/device/DeviceConnection.h"

tvx::Status DC_MacX_ReadTOC(DC_DeviceRef device, std::uint32_t msf, std::uint8_t format,
                            std::uint8_t trackOrSession, void* buffer, std::uint16_t length,
                            MMC_SenseData* sense);
tvx::Status DC_MacX_ReadDiscInfo(DC_DeviceRef device, void* buffer, std::uint16_t length,
                                 MMC_SenseData* sense);
tvx::Status DC_MacX_ReadTrackInfo(DC_DeviceRef device, std::uint8_t addressType, std::uint32_t lbaOrTrack,
                                  void* buffer, std::uint16_t length, MMC_SenseData* sense);
tvx::Status DC_MacX_GetConfiguration(DC_DeviceRef device, std::uint8_t rt, std::uint16_t startingFeature,
                                     void* buffer, std::uint16_t length, MMC_SenseData* sense);
tvx::Status DC_MacX_TestUnitReady(DC_DeviceRef device, MMC_SenseData* sense);

// Tray state: 1 open, 0 closed. kErrBadArgument for a null pointer, kDC_ErrNoDevice for no such drive,
// kDC_ErrNotDelivered when the platform call fails.
tvx::Status DC_MacX_GetTrayState(DC_DeviceRef device, std::uint8_t* state);
tvx::Status DC_MacX_SetTrayState(DC_DeviceRef device, std::uint8_t state);

// 0 for the disc-image pseudo-drive and authoring drives, 1 for read-only drives and for
// references that name no drive.
int DC_MacX_IsPureReader(DC_DeviceRef device);

// The table of contents (READ TOC format 2 layout, malloc'd: the caller frees it) and the raw
// device path of a CD in the drive. kDC_ErrNoDevice when the drive is not listed or no longer in the
// registry; otherwise 0, with null, 0 and an empty path when no CD was found. The path buffer
// must hold at least 12 bytes, else nothing is written.
tvx::Status DC_MacX_GetTOCnBSDPath(DC_DeviceRef device, std::uint8_t** toc, int* tocLength, char* path,
                                   std::uint16_t pathLength);
// The same with the raw device path whole, however long (a buffer leaves out a path it cannot hold).
tvx::Status DC_MacX_GetTOCnBSDPath(DC_DeviceRef device, std::uint8_t** toc, int* tocLength,
                                   std::string* path);

// Asks the platform to mount the CD in the drive again (does not wait). 1 when a CD with a raw
// device path was found, else 0.
int DC_MacX_MountMedia(DC_DeviceRef device);

// The registry step behind the two above: true when the drive at `drivePath` holds a CD; fills the
// outputs as DC_MacX_GetTOCnBSDPath describes.
bool getDeviceTOCnBSDPath(const std::string& drivePath, std::uint8_t** toc, int* tocLength,
                          std::string* path);

// The listed drive whose medium holds the file system that the file at `path` lies on: the path
// is resolved (links, "..") and matched to the mount-table entry whose mount point is its longest
// whole-component prefix; that entry's source is the medium's device or one of its partitions.
// 1 with *drive and *isCD set; 0 when the file lies on no listed drive's medium (or the path does
// not resolve), leaving both as they were.
int DC_MacX_MediumOfPath(const char* path, DC_DeviceRef* drive, bool* isCD);

// The writer interface: the one set of CDWriterEx_ functions through which the writer thread opens
// its write target, its sessions and tracks, writes blocks and closes the target. A target is a
// drive, or the disc-image pseudo-drive 0xFFFFFFFF with a file path; each function only dispatches
// to the drive writer or the image writer.
//
// A write target is named by a 32-bit handle (0: none). One thread uses a handle from CreateCD to
// CloseCD; only the abort flag is shared with the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/DeviceConnection.h"
#include "platform/core/Status.h"

class CDImageFile;
struct ImageTrackCodes;

// The state of one open write target.
struct myBurnEng_Pack {
    std::uint32_t deviceRef = 0;  // kDC_ImageDeviceRef for the image writer
    std::int32_t nextWritableAddress = 0;
    std::uint8_t curTrackNumber = 0;
    bool bCloseDisc = false;
    bool bSAO = false;
    bool bTestWrite = false;
    bool bBurnProof = false;
    std::uint32_t burnProofType = 0;  // 0 none, 1 BUFE, 2 JustLink
    std::uint16_t curSessionCount = 0;
    std::uint16_t totalSessionCount = 0;
    std::unique_ptr<CDImageFile> imageFile;
    bool bDVD = false;
    std::uint16_t profile = 0;
    bool bWriteContinue = false;
    // The drive's tray is locked (PREVENT ALLOW MEDIUM REMOVAL) from the open to the close: no
    // other program ejects the disc while it is written.
    bool bTrayLocked = false;
    MMC_SenseData curSense{};
    std::vector<std::string> notes;  // what the run's log should keep (a speed the drive refused)
    // A DVD-RW in restricted overwrite takes whole packets of 16 blocks only: the blocks of a
    // packet not yet whole wait here for the rest.
    std::vector<std::uint8_t> packetTail;

    myBurnEng_Pack();
    ~myBurnEng_Pack();
};

// What a write target is opened with.
struct CDWriterEx_Options {
    std::uint32_t deviceRef = 0;  // kDC_ImageDeviceRef: the image writer, to imagePath
    std::string imagePath{};
    bool keepPartialImage = false;  // an unfinished standard image stays as "<name>.part"
    bool testWrite = false;         // the drive simulates: nothing is burned
    std::uint16_t writeSpeed = 0;   // a factor of the medium's 1x speed
    bool trackAtOnce = false;       // false: session at once
    std::uint8_t sessionCount = 1;
    bool closeDisc = false;
    bool burnProof = false;
    std::uint32_t burnProofType = 0;  // 0 none, 1 BUFE, 2 JustLink
    // The speed the target took (a drive may refuse the one asked for); may be null.
    std::atomic<std::uint16_t>* actualSpeed = nullptr;
};

// The record behind a handle (null when unknown), and the table's own operations.
std::shared_ptr<myBurnEng_Pack> findWriter(std::uint32_t handle);
std::uint32_t addWriter(std::shared_ptr<myBurnEng_Pack> record);
void removeWriter(std::uint32_t handle);

// Opens a write target: its handle, 0 when it cannot be opened. For a drive *sense (may be null)
// then receives the sense of the command the drive refused (all zero when none was, as when another
// program holds it). *why (may be null) then receives kDC_ErrNoExclusive for a drive another
// program holds, else kBP_ErrOpenTarget.
std::uint32_t CDWriterEx_CreateCD(const CDWriterEx_Options& options, MMC_SenseData* sense = nullptr,
                                  tvx::Status* why = nullptr);

extern "C" {

tvx::Status CDWriterEx_CloseCD(std::uint32_t handle, std::uint8_t reserved);
// CloseCD for a burn that was cancelled or failed: a disc image stays marked incomplete; a drive is
// closed as by CloseCD.
tvx::Status CDWriterEx_AbandonCD(std::uint32_t handle);
tvx::Status CDWriterEx_StopCD(std::uint32_t handle, std::uint8_t reserved);
tvx::Status CDWriterEx_CreateSession(std::uint32_t handle, std::uint8_t sessionFormat,
                                     std::uint8_t firstTrackMode, std::int32_t startAddress,
                                     const void* cueSheet, std::uint32_t cueSheetLength, const void* cdText,
                                     std::uint32_t cdTextLength, std::uint8_t closeSession);
tvx::Status CDWriterEx_CloseSession(std::uint32_t handle);
// `control`: an audio track's control bits beside the data bit (pre-emphasis 0x1, digital copy
// permitted 0x2, four channels 0x8), which a drive writes with the track; an image keeps none.
tvx::Status CDWriterEx_CreateTrack(std::uint32_t handle, std::uint8_t trackNumber, std::uint8_t trackMode,
                                   std::uint16_t blockSize, std::uint16_t pregap, const char* trackText,
                                   std::int32_t startAddress, std::uint8_t control);
tvx::Status CDWriterEx_CloseTrack(std::uint32_t handle);
tvx::Status CDWriterEx_WriteCD(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                               std::uint16_t blockSize, const std::atomic<bool>* abortFlag);
tvx::Status CDWriterEx_WriteCDEmptySectors(std::uint32_t handle, const void* buffer, std::uint32_t a,
                                           std::uint16_t b, std::uint16_t c);
tvx::Status CDWriterEx_GetCurrentSense(std::uint32_t handle, MMC_SenseData* out);

}  // extern "C"

// What a disc image keeps beside the blocks, where a drive takes it from the cue sheet and its
// track parameters: the disc's catalog number, and the codes of the next track (given before its
// CDWriterEx_CreateTrack). Nothing for a drive. 0, or -1001 for an unknown handle.
tvx::Status CDWriterEx_SetImageCatalog(std::uint32_t handle, const std::string& catalog);
tvx::Status CDWriterEx_SetImageTrackCodes(std::uint32_t handle, const ImageTrackCodes& codes);

// Hands over the target's notes for the run's log (and forgets them). Nothing for an unknown handle.
void CDWriterEx_TakeNotes(std::uint32_t handle, std::vector<std::string>* notes);

// WriteCD that also tells how many blocks reached the target (also when it fails part way).
tvx::Status CDWriterEx_WriteCDCounted(std::uint32_t handle, const void* buffer, std::uint16_t blockCount,
                                      std::uint16_t blockSize, const std::atomic<bool>* abortFlag,
                                      std::uint32_t* written);

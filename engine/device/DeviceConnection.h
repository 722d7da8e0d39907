// The device connection layer: the registry of optical drives, the change callbacks, exclusive
// access and the execution of MMC commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Status.h"

namespace tvx::device {
class DriveBackend;
}

// A drive reference: a 32-bit handle numbered from 1 in arrival order, never reused during a run.
using DC_DeviceRef = std::uint32_t;
inline constexpr DC_DeviceRef kDC_NoDevice = 0;
// The disc-image pseudo-drive of the burn engine; never names a registry entry.
inline constexpr DC_DeviceRef kDC_ImageDeviceRef = 0xFFFFFFFFu;

// The public drive record.
struct DC_Device {
    DC_DeviceRef deviceRef;
    std::uint16_t kind;  // 1: read-only drive without the authoring interface; 2: MMC authoring drive
    char interconnect[16];
    char vendorName[9];
    char productName[17];
    char revisionLevel[5];
    std::uint32_t bufferSizeKB;
};

using DC_ListUpdateCallback = void (*)(void* userData);
using DC_DiscChangedCallback = void (*)(void* userData, DC_DeviceRef device);

enum DC_DataInOut : std::uint8_t {
    kDC_DataIn = 1,   // from the drive into the buffer
    kDC_DataOut = 2,  // from the buffer to the drive
    kDC_NoData = 3,
};

struct MMC_SenseData {
    std::uint8_t key;
    std::uint8_t code;
    std::uint8_t qualifier;
};

using DC_CommandCompletion = void (*)(MMC_SenseData* sense, std::uint64_t transferred, void* userData);

// Status codes of the layer: the kDC_Err... codes of platform/core/StatusList.inc.

// Chooses the registry back-end; call before DC_Init (the default is the platform's own).
void DC_SetBackend(std::shared_ptr<tvx::device::DriveBackend> backend);

// Starts the layer on the calling thread's run loop; callbacks are delivered there. 0 (also with
// no back-end, or when started already), or -1172 when the back-end cannot start: nothing will be
// listed then.
tvx::Status DC_Init(void* unused);
// Ends the layer: first everything still working through the drives ends (the handlers below), then
// the drives go. Also run when the run loop DC_Init started on ends (the program's exit included).
void DC_Term();
// What must end before the drives go (a burn's threads): `handler` runs first in every DC_Term, on
// the terminating thread, and returns once that work has ended. Kept for the life of the process.
void DC_AddTermHandler(void (*handler)());

// Allocates (malloc) an array of the listed drives in ascending reference order; the caller frees
// it. Answers the count; 0 when `out` is null or the allocation fails (then *out is null).
short DC_GetConnectedDeviceList(DC_Device** out);

// The registry path of a listed drive (also readable during the list callbacks that follow the
// drive's removal). False when the reference names no drive.
bool DC_GetDevicePath(DC_DeviceRef device, std::string* path);

tvx::Status DC_InstallListUpdateCallback(DC_ListUpdateCallback callback, void* userData);
void DC_RemoveListUpdateCallback(DC_ListUpdateCallback callback);
tvx::Status DC_InstallDiscChangedCallback(DC_DiscChangedCallback callback, void* userData);
void DC_RemoveDiscChangedCallback(DC_DiscChangedCallback callback);

// A stop that the waits of the calling thread hear. While a scope is open, every wait of the device
// layer and of the burn engine on its thread (for a drive another program holds, a drive becoming
// ready, a disc's next writable address) ends within a moment of `*stop` turning true, answering
// kDC_ErrStopped; a wait that begins once it is true asks the drive once and ends. Scopes nest, and
// a wait hears every scope open on its thread: a tool's stop signal around a burn's own cancel.
// `stop` may be set from any thread or a signal handler, and outlives the scope.
class DC_StopScope {
  public:
    explicit DC_StopScope(const std::atomic<bool>* stop);
    ~DC_StopScope();
    DC_StopScope(const DC_StopScope&) = delete;
    DC_StopScope& operator=(const DC_StopScope&) = delete;

  private:
    const std::atomic<bool>* stop_;
    const DC_StopScope* outer_;
    friend bool DC_StopRequested();
    friend bool DC_WaitStep(tvx::Nanos d);
};
// True when the stop of a scope open on this thread is set.
bool DC_StopRequested();
// One pause of a wait: sleeps `d` on the process clock, or less when a stop of this thread's scopes
// comes. False when a stop came (at once when one was set already).
bool DC_WaitStep(tvx::Nanos d);

// Takes (lock non-zero) or releases (0) the drive's exclusive access. 0, kDC_ErrNoDevice,
// kDC_ErrNoExclusive, or kDC_ErrStopped when a stop ended the wait for another program's hold.
tvx::Status DC_LockDevice(DC_DeviceRef device, std::uint32_t lock);
// Waits for the drive's exclusive access as DC_LockDevice does and gives it back at once: 0 when
// it could be taken (or this process holds it), kDC_ErrNoDevice, kDC_ErrNoExclusive when another
// program holds the drive, or kDC_ErrStopped. On Linux a plain open passes another program's
// exclusive hold; only this tells what a burn would meet.
tvx::Status DC_CheckExclusiveAccess(DC_DeviceRef device);

// Within its life, on the thread that made it, a command to a drive this process does not hold
// neither unmounts the drive's file systems nor waits for another program's hold: it is asked
// through the drive's question interface, as the DC_MacX_ queries are, and answered
// kDC_ErrNoExclusive at once where that interface refuses it (the drive is held) or where it is no
// question (a command that sends data or none, TEST UNIT READY aside) or runs asynchronously.
// DC_LockDevice and DC_CheckExclusiveAccess answer kDC_ErrNoExclusive for a drive not yet held. For
// what is asked before anyone chose to burn: a plan's words.
class DC_QuestionsOnly {
  public:
    DC_QuestionsOnly();
    ~DC_QuestionsOnly();
    DC_QuestionsOnly(const DC_QuestionsOnly&) = delete;
    DC_QuestionsOnly& operator=(const DC_QuestionsOnly&) = delete;
};

tvx::Status DC_ExecuteMMCCmd_Sync(DC_DeviceRef device, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                  void* buffer, std::uint32_t length, DC_DataInOut direction,
                                  std::uint32_t timeoutMs, MMC_SenseData* sense);

tvx::Status DC_ExecuteMMCCmd_Async(DC_DeviceRef device, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                   void* buffer, std::uint32_t length, DC_DataInOut direction,
                                   DC_CommandCompletion completion, void* userData);

// Requests the unmount of every mounted file system of the drive's medium; does not wait.
// 1 when the drive is listed and found in the platform registry, else 0.
int DC_MacX_UnmountMedia(DC_DeviceRef device);

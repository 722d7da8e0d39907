// What the other parts of the device layer (command execution, system-interface queries) need of
// the registry: a drive's internal record, shared with the registry while a call uses it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/device/DeviceConnection.h"
#include "platform/device/DriveBackend.h"

struct myMMCDevice {
    // The drive's interface for questions without exclusive access; none for kind 1.
    std::shared_ptr<tvx::device::DriveInterface> mmcInterface;
    std::uint32_t locked = 0;
    // Held while the drive is locked; the locked flag is set exactly when it holds exclusive access.
    std::shared_ptr<tvx::device::TaskInterface> taskInterface;
    DC_Device device{};
    std::string path;
    // Serialises the synchronous commands, locks and unlocks of this drive.
    std::mutex commandLock;
};

// The record of a listed drive, or null. The caller's share keeps it alive after a removal.
std::shared_ptr<myMMCDevice> GetMMCDeviceData(DC_DeviceRef device);

// The registry path of the drive when it still resolves in the platform registry.
bool GetServiceObject(DC_DeviceRef device, std::string* path);

// The back-end the layer runs on (null before DC_Init and after DC_Term).
std::shared_ptr<tvx::device::DriveBackend> DC_Backend();

// Set while a command builder sends what comes ahead of its command (kMMC_ReadyRules): those
// requests go out marked aheadOfCommand.
inline thread_local bool dcSendingAheadOfCommand = false;

// The two engine threads of a run: the reader pulls blocks from the plan's producers into the
// cache, the writer opens the target, its sessions and tracks and writes the cached blocks. They
// meet in the cache, the cache-ready flag (under the run lock) and the status record.
//
// Every wait is a timed wait on the run's condition variable on the process clock that re-tests
// bForceQuit (set by the window without access to the condition variable) about every 100 ms.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/device/DeviceConnection.h"
#include "platform/core/Status.h"

struct myBP_Pack;

std::int32_t runReadInThread(std::uint32_t ref);
std::int32_t runWriteInThread(std::uint32_t ref);

// The drive's buffer fill in percent (READ BUFFER CAPACITY), 0 when unknown.
std::uint16_t getDriveCacheUsage(DC_DeviceRef drive);
// Waits (up to 60 s) until the drive's buffer has drained or stopped draining. Always 0.
tvx::Status waitDriveCacheDrain(DC_DeviceRef drive, const std::atomic<bool>* forceQuit);

// The writer may go on taking data although the cache-ready flag is clear: the reader is waiting
// for room (fewer than two empty buffers) while filled buffers wait. Call under the run lock.
bool cacheWantsDraining(const myBP_Pack& record);

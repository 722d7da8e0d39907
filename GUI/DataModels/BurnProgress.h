// What the burn progress sheet and the result sheet show, read from the burn's status record;
// free of Qt. The window's timers call these on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/burn/BurnProcess.h"

// The argument of burnCompleted.
enum class BurnResult : int { Done = 0, Cancelled = 1, Failed = 2 };

// Percentage of the burn written: 0 while the total is still unknown, never above 100.
unsigned burnPercentage(std::uint32_t sectorsWritten, std::uint32_t totalSectors);
// "GUIMsgs" key of a phase; simulation shows only for a drive.
const char* burnPhaseKey(std::int16_t phase, bool simulateWrite, bool toDrive);
// The application cache in whole megabytes (KB / 1024).
inline int appCacheMegabytes(std::uint32_t kilobytes) {
    return int(kilobytes / 1024);
}
// Whole seconds between the start and now, whichever comes first.
std::int64_t elapsedSeconds(std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point now);
// Once the engine's threads have ended (force-quit and both done flags): done or failed.
std::optional<BurnResult> finishedBurnResult(const BP_RuntimeSharedData& status);
// Once both done flags are set after a cancel.
bool cancelledBurnEnded(const BP_RuntimeSharedData& status);
// What a cancelled burn left: a stop asked for only while the session was being closed (every
// block written, no error) leaves a complete disc, so the burn is done; else it was cancelled.
BurnResult cancelledBurnResult(const BP_RuntimeSharedData& status);
// Seconds still to go at the rate so far; nothing while no block is written yet.
std::optional<std::int64_t> burnSecondsLeft(std::uint32_t sectorsWritten, std::uint32_t totalSectors,
                                            std::int64_t elapsedSeconds);
// "GUIMsgs" key of the result sheet's message.
const char* burnResultKey(int result);

// What one progress tick shows.
struct BurnProgressView {
    unsigned percent = 0;
    const char* phaseKey = "Phase Preparing";
    int appCacheMB = 0;
    unsigned driveCacheUsage = 0;
    unsigned appCacheUsage = 0;
    std::uint32_t sectorsWritten = 0;
    std::uint32_t totalSectors = 0;
    bool closing = false;  // every block is written and the drive closes the track or session
};
BurnProgressView burnProgressView(const BP_RuntimeSharedData& status, bool simulateWrite, bool toDrive);

/*
 * Turns a burn's status record into what the progress and result sheets show. One helper gathers a
 * tick's values for display, while separate checks tell whether a burn has ended and how. Nothing
 * here waits or writes to the record: each call reads the atomics as they stand, so the window can
 * ask again on a later tick.
 */
#include "GUI/DataModels/BurnProgress.h"

#include <algorithm>

unsigned burnPercentage(std::uint32_t sectorsWritten, std::uint32_t totalSectors) {
    if (totalSectors == 0) return 0;
    // Multiplied in 64 bits, because sectors times 100 passes 32 bits from 42,949,673 sectors on.
    // 150 of 400 gives 37; a count beyond the total still gives 100.
    return unsigned(std::min<std::uint64_t>(std::uint64_t(sectorsWritten) * 100 / totalSectors, 100));
}

const char* burnPhaseKey(std::int16_t phase, bool simulateWrite, bool toDrive) {
    switch (phase) {
        case kBP_PhaseFilling:
            return "Phase Fill Up Cache";
        case kBP_PhaseWriting:
            return simulateWrite && toDrive ? "Phase Simulating Data" : "Phase Writing Data";
        case kBP_PhaseClosing:
            return "Phase Closing Session";
        default:
            return "Phase Preparing";
    }
}

std::int64_t elapsedSeconds(std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point now) {
    const auto d = now >= start ? now - start : start - now;
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

std::optional<BurnResult> finishedBurnResult(const BP_RuntimeSharedData& status) {
    // The error code counts only once the burn has ended; until then there is no verdict and the
    // caller has to ask again.
    if (!status.ended()) return std::nullopt;
    return status.errorCode.load(std::memory_order_acquire) == 0 ? BurnResult::Done : BurnResult::Failed;
}

bool cancelledBurnEnded(const BP_RuntimeSharedData& status) {
    return status.bReadThreadDone.load(std::memory_order_acquire) &&
           status.bWriteThreadDone.load(std::memory_order_acquire);
}

BurnResult cancelledBurnResult(const BP_RuntimeSharedData& s) {
    const std::uint32_t total = s.totalSectors.load(std::memory_order_relaxed);
    // Without the zero test, a burn cancelled before its total is known would count as fully
    // written, since 0 >= 0.
    const bool allWritten = total != 0 && s.sectorsWritten.load(std::memory_order_relaxed) >= total;
    return allWritten && s.errorCode.load(std::memory_order_acquire) == 0 ? BurnResult::Done
                                                                          : BurnResult::Cancelled;
}

std::optional<std::int64_t> burnSecondsLeft(std::uint32_t sectorsWritten, std::uint32_t totalSectors,
                                            std::int64_t elapsedSeconds) {
    if (sectorsWritten == 0 || totalSectors == 0 || elapsedSeconds < 0) return std::nullopt;
    // Also keeps the unsigned subtraction below from wrapping when the count passes the total.
    if (sectorsWritten >= totalSectors) return 0;
    // 100 of 400 sectors in 30 seconds leaves 30 * 300 / 100 = 90 seconds. Multiplying first
    // avoids rounding a rate below one down to zero.
    return elapsedSeconds * std::int64_t(totalSectors - sectorsWritten) / std::int64_t(sectorsWritten);
}

const char* burnResultKey(int result) {
    switch (result) {
        case int(BurnResult::Cancelled):
            return "Burn Cancelled";
        case int(BurnResult::Failed):
            return "Burn Error";
        default:
            return "Burn Complete";
    }
}

BurnProgressView burnProgressView(const BP_RuntimeSharedData& s, bool simulateWrite, bool toDrive) {
    BurnProgressView v;
    v.percent = burnPercentage(s.sectorsWritten.load(std::memory_order_relaxed),
                               s.totalSectors.load(std::memory_order_relaxed));
    v.phaseKey = burnPhaseKey(s.phase.load(std::memory_order_relaxed), simulateWrite, toDrive);
    v.appCacheMB = appCacheMegabytes(s.appCacheSize.load(std::memory_order_relaxed));
    v.driveCacheUsage = s.driveCacheUsage.load(std::memory_order_relaxed);
    v.appCacheUsage = s.appCacheUsage.load(std::memory_order_relaxed);
    v.sectorsWritten = s.sectorsWritten.load(std::memory_order_relaxed);
    v.totalSectors = s.totalSectors.load(std::memory_order_relaxed);
    // The drive still works once every block is sent: it writes out its buffer and closes the
    // track and the session. That step has no count of its own.
    const std::int16_t phase = s.phase.load(std::memory_order_relaxed);
    const bool allSent = v.totalSectors != 0 && v.sectorsWritten >= v.totalSectors;
    v.closing = phase == kBP_PhaseClosing || (phase == kBP_PhaseWriting && allSent);
    // The writing phase with everything sent gets its own text, which replaces the simulating one
    // as well; a reported closing phase keeps the key burnPhaseKey chose.
    if (v.closing && phase == kBP_PhaseWriting) v.phaseKey = "Phase Closing Track";
    return v;
}

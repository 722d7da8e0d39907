/*
 * Puts the destination and the speed into a burn's settings, and hands a worker's progress to the
 * window through a pending flag that merges many posts into one refresh.
 */
#include "GUI/DataModels/BurnAttempt.h"

#include "GUI/DataModels/BurnProcessApi.h"

void addDestination(BP_Settings& s, const BurnDestination& d) {
    s.dstDevice = d.ref;
    if (!d.isImageWriter()) return;
    s.dstImagePath = d.imagePath;
    s.bSimulate = false;
    s.bCloseDisc = false;
}

void addSpeed(BP_Settings& s, std::uint32_t speed, std::uint32_t cacheKBPerX) {
    // Only the low 16 bits hold the factor; zero there keeps the default write speed.
    s.writeSpeed = (speed & 0xFFFF) != 0 ? WriteSpeed(std::uint16_t(speed)) : WriteSpeed();
    s.expectCacheKB = cacheKBPerX * speed;
}

bool CoalescedProgress::post(std::uint32_t count, const char* title) {
    {
        std::lock_guard<std::mutex> hold(titleMutex_);
        title_ = title ? title : "";
    }
    count_.store(count, std::memory_order_release);
    return !pending_.exchange(true, std::memory_order_acq_rel);
}

CoalescedProgress::Snapshot CoalescedProgress::take() {
    // Cleared before the values are read, so a post landing in between asks for another refresh
    // instead of going unseen.
    pending_.store(false, std::memory_order_release);
    Snapshot s;
    s.count = count_.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> hold(titleMutex_);
    s.title = title_;
    return s;
}

BurnProcessApi& engineBurnProcessApi() {
    static BurnProcessApi engine;
    return engine;
}

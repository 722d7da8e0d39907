/*
 * Starts a burn's read and write threads detached and publishes their state in the shared status:
 * a nonzero reference while the entry runs, then a done flag. A failed start also sets done, along
 * with a force quit, so a waiter sees an end either way. Counters under a mutex can make chosen
 * starts fail.
 */
#include "engine/burn/ThreadCreator.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::mutex failMutex;
int failSkip = 0;
int failCount = 0;
// Thread references: 32-bit numbers from 1, never 0.
std::atomic<std::uint32_t> nextThreadRef{1};

std::uint32_t newThreadRef() {
    std::uint32_t ref = nextThreadRef.fetch_add(1);
    // The counter wraps to 0 after 0xFFFFFFFF; a second step skips it.
    if (ref == 0) ref = nextThreadRef.fetch_add(1);
    return ref;
}

struct ThreadFields {
    std::atomic<std::uint32_t>* ref;
    std::atomic<bool>* done;
};

ThreadFields fieldsOf(std::int16_t flag, BP_RuntimeSharedData* status) {
    if (status == nullptr) return {nullptr, nullptr};
    if (flag == 1) return {&status->readThreadRef, &status->bReadThreadDone};
    if (flag == 2) return {&status->writeThreadRef, &status->bWriteThreadDone};
    return {nullptr, nullptr};
}

bool takeFailure() {
    std::lock_guard<std::mutex> g(failMutex);
    if (failCount == 0) return false;
    // Skips are used up first: count 2 with skip 1 lets one start through, then fails two.
    if (failSkip > 0) {
        --failSkip;
        return false;
    }
    --failCount;
    return true;
}

}  // namespace

void TC_FailNextThreadStarts(int count, int skip) {
    std::lock_guard<std::mutex> g(failMutex);
    failCount = count;
    failSkip = skip;
}

extern "C" void TC_ThreadCreateCB(std::int16_t flag, BP_ThreadEntry entry, BP_RuntimeSharedData* status,
                                  std::uint32_t reference) {
    const ThreadFields f = fieldsOf(flag, status);
    // Cleared before the thread exists, so a quick thread's true is not overwritten.
    if (f.done) f.done->store(false, std::memory_order_release);
    bool started = false;
    if (entry != nullptr && !takeFailure()) {
        try {
            // Captured by value, as the detached thread outlives this call; status must live until
            // done is set.
            std::thread([flag, entry, status, reference] {
                const ThreadFields t = fieldsOf(flag, status);
                if (t.ref) t.ref->store(newThreadRef(), std::memory_order_release);
                entry(reference);
                if (t.ref) t.ref->store(0, std::memory_order_release);
                if (t.done) t.done->store(true, std::memory_order_release);  // the last access
            }).detach();
            started = true;
        } catch (const std::system_error&) {
        }
    }
    if (started || status == nullptr) return;
    // What the thread's end would have stored, so that its partner and the window see the run end.
    std::int32_t none = 0;
    // Stored only if no error is set yet, so an earlier one survives.
    status->errorCode.compare_exchange_strong(none, tvx::kErrNoMemory);
    if (f.ref) f.ref->store(0, std::memory_order_release);
    status->bForceQuit.store(true, std::memory_order_release);
    // Set last, so whoever acquires it as true also sees the error and the force quit.
    if (f.done) f.done->store(true, std::memory_order_release);
}

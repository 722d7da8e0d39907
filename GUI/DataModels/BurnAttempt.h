// One burn attempt of a layout window, from the moment the layout-type controller accepts the
// press until the attempt ends (given up, failed, cancelled, or the result's OK). The window and
// its workers share it; the engine gets the address of its status record from BP_Create to
// BP_Delete, and the attempt outlives both engine threads. A hand-back that arrives for an ended
// attempt is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/burn/BurnProcess.h"
#include "engine/device/DeviceConnection.h"

// Where the burn goes, fixed when the attempt is accepted.
struct BurnDestination {
    DC_DeviceRef ref = kDC_NoDevice;  // kDC_ImageDeviceRef: the image writer
    std::string imagePath;            // the confirmed image path (image writer only)
    bool isImageWriter() const { return ref == kDC_ImageDeviceRef; }
};

// The destination's share of a burn's settings: the writer, and an image file's path. An image
// file is never a test write, nor a disc for the window to close (planning closes it).
void addDestination(BP_Settings& s, const BurnDestination& d);
// The speed's share: the factor (0, none chosen yet: the engine's 1x) and the cache a burn at that
// speed expects, `cacheKBPerX` KB per x.
void addSpeed(BP_Settings& s, std::uint32_t speed, std::uint32_t cacheKBPerX);

enum class BurnAttemptState { Checking, Sizing, Options, WaitingToStart, Burning, Result, Ended };

// The latest per-item progress of a worker: the worker stores count and title; a refresh is asked
// for only when none is pending, and the window takes the latest values when it runs.
class CoalescedProgress {
  public:
    // Answers true when the caller should post one refresh to the window.
    bool post(std::uint32_t count, const char* title);
    struct Snapshot {
        std::uint32_t count = 0;
        std::string title;
    };
    // Main thread: the latest values; the next post asks for a refresh again.
    Snapshot take();

  private:
    std::atomic<std::uint32_t> count_{0};
    std::atomic<bool> pending_{false};
    std::mutex titleMutex_;
    std::string title_;
};

class BurnAttempt {
  public:
    // `layoutType`: 1 data, 2 audio, 3 mixed mode, 4 CD Extra, 5 MP3 CD, 10 disc copy. `settings`: the
    // value the burn is planned with, read on the main thread at acceptance (the destination's share,
    // the format and its switches, session at once); the burn's start adds what the options sheet
    // chose since.
    BurnAttempt(BurnDestination destination, int layoutType, BP_Settings settings)
        : destination_(std::move(destination)), layoutType_(layoutType), settings_(std::move(settings)) {}
    BurnAttempt(const BurnAttempt&) = delete;
    BurnAttempt& operator=(const BurnAttempt&) = delete;

    const BurnDestination& destination() const { return destination_; }
    int layoutType() const { return layoutType_; }
    const BP_Settings& settings() const { return settings_; }

    BP_RuntimeSharedData& status() { return status_; }
    MMC_SenseData& sense() { return sense_; }

    // Main thread only.
    BurnAttemptState state() const { return state_; }
    void setState(BurnAttemptState s) {
        if (state_ != BurnAttemptState::Ended) state_ = s;
    }
    bool ended() const { return state_ == BurnAttemptState::Ended; }
    void end() { state_ = BurnAttemptState::Ended; }

    std::atomic<bool> cancelConvert{false};    // written by the window, read by the file check
    std::atomic<bool> threadsFinished{false};  // the sizing for an image destination succeeded
    CoalescedProgress progress;

  private:
    const BurnDestination destination_;
    const int layoutType_;
    const BP_Settings settings_;
    BP_RuntimeSharedData status_;
    MMC_SenseData sense_{};
    BurnAttemptState state_ = BurnAttemptState::Checking;
};

using BurnAttemptPtr = std::shared_ptr<BurnAttempt>;

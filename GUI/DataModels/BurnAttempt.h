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

// The layout's settings the burn is planned with, read on the main thread at acceptance.
struct BurnSettingsSnapshot {
    int layoutType = 1;  // 1 data, 2 audio, 3 mixed mode, 4 CD Extra, 5 MP3 CD, 10 disc copy
    std::uint32_t formatType = 0;
    bool useCDXAFormat = false;
    bool useAppleExt = false;
    bool useSAO = false;
};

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
    BurnAttempt(BurnDestination destination, BurnSettingsSnapshot settings)
        : destination_(std::move(destination)), settings_(settings) {}
    BurnAttempt(const BurnAttempt&) = delete;
    BurnAttempt& operator=(const BurnAttempt&) = delete;

    const BurnDestination& destination() const { return destination_; }
    const BurnSettingsSnapshot& settings() const { return settings_; }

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
    BurnDestination destination_;
    BurnSettingsSnapshot settings_;
    BP_RuntimeSharedData status_;
    MMC_SenseData sense_{};
    BurnAttemptState state_ = BurnAttemptState::Checking;
};

using BurnAttemptPtr = std::shared_ptr<BurnAttempt>;

// Test seams over a simulated drive: ScsiTarget decorators that hold a chosen command until the
// test releases it, or replace the data of chosen answers. They wait only for our own threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/device/Mmc.h"
#include "platform/device/sim/ScsiTarget.h"

namespace tvx::test {

// Passes every command and question on to the drive beneath it.
class ForwardingTarget : public device::ScsiTarget {
  public:
    explicit ForwardingTarget(std::shared_ptr<device::ScsiTarget> inner) : inner_(std::move(inner)) {
        inner_->setMediumListener([this] { mediumChanged(); });
    }
    ~ForwardingTarget() override { inner_->setMediumListener(nullptr); }
    device::ScsiResult execute(const device::ScsiRequest& q) override { return inner_->execute(q); }
    std::optional<MediumState> medium() const override { return inner_->medium(); }
    bool trayOpen() const override { return inner_->trayOpen(); }
    PlatformStatus setTray(bool open) override { return inner_->setTray(open); }

  protected:
    std::shared_ptr<device::ScsiTarget> inner_;
};

// Holds the first command for which `pick` answers true (pick sees every command in order) until
// release(); waitEntered() tells when the holding began.
class HoldingTarget final : public ForwardingTarget {
  public:
    using Pick = std::function<bool(const device::ScsiRequest&)>;
    HoldingTarget(std::shared_ptr<device::ScsiTarget> inner, Pick pick)
        : ForwardingTarget(std::move(inner)), pick_(std::move(pick)) {}

    device::ScsiResult execute(const device::ScsiRequest& q) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (armed_ && pick_(q)) {
            armed_ = false;
            entered_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
        }
        lock.unlock();
        return inner_->execute(q);
    }
    // True once the chosen command arrived (waits for our own threads, at most `limit`).
    bool waitEntered(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return entered_; });
    }
    void release() {
        std::lock_guard<std::mutex> g(mutex_);
        released_ = true;
        cv_.notify_all();
    }

  private:
    Pick pick_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool armed_ = true, entered_ = false, released_ = false;
};

// Rewrites the data-in of answers: a rule per operation code (and, for MODE SENSE, page code)
// gets the bytes the drive sent (the whole transfer buffer) and may change them.
class AnswerRewriter final : public ForwardingTarget {
  public:
    using Rule = std::function<void(std::uint8_t* data, std::uint32_t length)>;
    using ForwardingTarget::ForwardingTarget;

    void rewrite(std::uint8_t opcode, Rule rule, int pageCode = -1) {
        std::lock_guard<std::mutex> g(mutex_);
        rules_[key(opcode, pageCode)] = std::move(rule);
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        rules_.clear();
    }
    device::ScsiResult execute(const device::ScsiRequest& q) override {
        device::ScsiResult r = inner_->execute(q);
        Rule rule;
        {
            std::lock_guard<std::mutex> g(mutex_);
            const int page = q.opcode() == mmc::op::kModeSense10 ? (q.cdb[2] & mmc::page::kCodeMask) : -1;
            auto it = rules_.find(key(q.opcode(), page));
            if (it == rules_.end()) it = rules_.find(key(q.opcode(), -1));
            if (it != rules_.end()) rule = it->second;
        }
        if (rule && q.direction == device::DataDirection::FromDevice && q.buffer) rule(q.buffer, q.length);
        return r;
    }

  private:
    static int key(std::uint8_t opcode, int page) { return opcode * 256 + (page + 1); }
    std::mutex mutex_;
    std::map<int, Rule> rules_;
};

}  // namespace tvx::test

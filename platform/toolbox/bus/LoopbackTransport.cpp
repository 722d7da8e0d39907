/*
 * Connects transports inside one process through a shared bus object, without a session bus.
 * Activation and Apple events call the target's listener directly, before the call returns, while
 * notifications and module messages are queued on the run loop and go to the endpoints open at
 * that time, the sender's included. An endpoint takes part only after open and leaves when its
 * transport is destroyed.
 */
#include "platform/toolbox/bus/LoopbackTransport.h"

#include <algorithm>

#include "platform/runloop/RunLoop.h"

namespace tb::bus {

struct LoopbackBus::Endpoint {
    std::int32_t pid = 0;
    std::string busName;
    TransportListener* listener = nullptr;
};

class LoopbackTransport : public Transport {
  public:
    LoopbackTransport(std::shared_ptr<LoopbackBus> bus, std::int32_t pid) : bus_(std::move(bus)) {
        me_.pid = pid;
        me_.busName = kProcessBusNamePrefix + std::to_string(pid);
    }
    ~LoopbackTransport() override {
        auto& eps = bus_->endpoints_;
        // The bus holds bare pointers to me_, so they must be gone before the object is. If open
        // was never called, nothing is removed.
        eps.erase(std::remove(eps.begin(), eps.end(), &me_), eps.end());
    }

    bool open(TransportListener* listener, std::string*) override {
        me_.listener = listener;
        bus_->endpoints_.push_back(&me_);
        return true;
    }

    std::vector<RemoteProcess> otherProcesses() override {
        // Published raw entries come first, exactly as given. They have no listener, so an entry
        // alone gives activate or sendAppleEvent nothing to reach.
        std::vector<RemoteProcess> out = bus_->raw_;
        for (auto* ep : bus_->endpoints_)
            if (ep != &me_ && ep->listener)
                out.push_back({ep->busName, ep->pid, encodeProcessRecord(ep->listener->selfRecord())});
        return out;
    }

    bool activate(const std::string& busName) override {
        for (auto* ep : bus_->endpoints_)
            if (ep->busName == busName && ep->listener) {
                // Returning right after the call matters: a listener that opens or destroys
                // transports changes the list this loop walks.
                ep->listener->activateRequested();
                return true;
            }
        return false;
    }

    bool sendAppleEvent(const std::string& busName, std::span<const std::uint8_t> event,
                        Bytes* reply) override {
        for (auto* ep : bus_->endpoints_)
            if (ep->busName == busName && ep->listener) {
                Bytes r = ep->listener->appleEventArrived(event);
                // The event is delivered even when the caller wants no reply.
                if (reply) *reply = std::move(r);
                return true;
            }
        return false;
    }

    void postNotification(const std::string& name, const std::string& object,
                          std::span<const std::uint8_t> info) override {
        bus_->injectNotification(name, object, Bytes(info.begin(), info.end()));
    }

    void sendModuleMessage(const std::string& name, std::span<const std::uint8_t> data) override {
        bus_->injectModuleMessage(name, Bytes(data.begin(), data.end()));
    }

    // Nothing needs publishing, since otherProcesses asks each listener for its current record.
    void activationChanged() override {}

  private:
    std::shared_ptr<LoopbackBus> bus_;
    LoopbackBus::Endpoint me_;
};

std::unique_ptr<Transport> LoopbackBus::endpoint(std::int32_t pid) {
    // shared_from_this requires that the bus is already owned by a shared_ptr; it throws
    // otherwise.
    return std::make_unique<LoopbackTransport>(shared_from_this(), pid);
}

void LoopbackBus::publishRaw(const std::string& busName, std::int32_t pid, PropertyList properties) {
    raw_.push_back({busName, pid, std::move(properties)});
}

void LoopbackBus::broadcast(std::function<void(TransportListener&)> deliver) {
    // Delivered when the loop runs, to the endpoints still there then.
    std::weak_ptr<LoopbackBus> weak = weak_from_this();
    // Only a weak reference is queued, so a pending delivery does not keep the bus alive and does
    // nothing once it is gone.
    tvx::RunLoop::current().post([weak, deliver = std::move(deliver)] {
        auto bus = weak.lock();
        if (!bus) return;
        // The loop runs over a copy because a listener may add or remove endpoints. Each pointer
        // is looked up in the live list again before use, since an earlier delivery may have
        // destroyed its transport.
        const auto endpoints = bus->endpoints_;
        for (auto* ep : endpoints)
            if (std::find(bus->endpoints_.begin(), bus->endpoints_.end(), ep) != bus->endpoints_.end() &&
                ep->listener)
                deliver(*ep->listener);
    });
}

void LoopbackBus::injectNotification(std::string name, std::string object, Bytes info) {
    broadcast([name = std::move(name), object = std::move(object),
               info = std::move(info)](TransportListener& l) { l.notificationArrived(name, object, info); });
}

void LoopbackBus::injectModuleMessage(std::string name, Bytes data) {
    broadcast([name = std::move(name), data = std::move(data)](TransportListener& l) {
        l.moduleMessageArrived(name, data);
    });
}

}  // namespace tb::bus

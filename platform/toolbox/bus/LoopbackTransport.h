// An in-process bus for unit tests: every transport made on one LoopbackBus sees the others as
// processes. Signals are delivered when the main run loop runs (as from a real bus), to every
// endpoint including the sender; method calls (Activate, Apple events) are answered at once.
// Tests may also inject raw signals, as any process of the user could send them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/toolbox/bus/Transport.h"

namespace tb::bus {

class LoopbackBus : public std::enable_shared_from_this<LoopbackBus> {
  public:
    static std::shared_ptr<LoopbackBus> create() { return std::shared_ptr<LoopbackBus>(new LoopbackBus); }

    // A transport for a process of this bus (its name is P<pid>).
    std::unique_ptr<Transport> endpoint(std::int32_t pid);
    // A process that only publishes properties (any process of the user could publish anything).
    void publishRaw(const std::string& busName, std::int32_t pid, PropertyList properties);
    // Signals from outside, as raw as they come.
    void injectNotification(std::string name, std::string object, Bytes info);
    void injectModuleMessage(std::string name, Bytes data);

    struct Endpoint;

  private:
    LoopbackBus() = default;
    friend class LoopbackTransport;
    void broadcast(std::function<void(TransportListener&)> deliver);
    std::vector<Endpoint*> endpoints_;
    std::vector<RemoteProcess> raw_;
};

}  // namespace tb::bus

// How a toolbox process reaches the others: the user's session bus (SdBusTransport) or, in unit
// tests, an in-process loopback with the same behaviour (LoopbackTransport). A transport moves
// bytes; the session checks everything it hands over (BusRecords.h). Everything runs on the
// main thread: a transport delivers from the main run loop.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/toolbox/bus/BusRecords.h"

namespace tb::bus {

class TransportListener {
  public:
    virtual ~TransportListener() = default;
    virtual const ProcessRecord& selfRecord() const = 0;
    virtual void notificationArrived(std::string_view name, std::string_view object,
                                     std::span<const std::uint8_t> info) = 0;
    virtual void moduleMessageArrived(std::string_view name, std::span<const std::uint8_t> data) = 0;
    virtual void activateRequested() = 0;
    // The reply to an Apple event another process sent (empty when nobody handles them).
    virtual Bytes appleEventArrived(std::span<const std::uint8_t> event) = 0;
};

// The properties of another process as it publishes them.
struct RemoteProcess {
    std::string busName;
    std::int32_t pid = 0;
    PropertyList properties;
};

class Transport {
  public:
    virtual ~Transport() = default;
    // Takes the process's name, publishes its record and starts delivering to `listener`; false
    // (with the reason) when there is no bus.
    virtual bool open(TransportListener* listener, std::string* error) = 0;
    // Every other toolbox process (the caller adds itself).
    virtual std::vector<RemoteProcess> otherProcesses() = 0;
    virtual bool activate(const std::string& busName) = 0;
    virtual bool sendAppleEvent(const std::string& busName, std::span<const std::uint8_t> event,
                                Bytes* reply) = 0;
    virtual void postNotification(const std::string& name, const std::string& object,
                                  std::span<const std::uint8_t> info) = 0;
    virtual void sendModuleMessage(const std::string& name, std::span<const std::uint8_t> data) = 0;
    // The process's activation time changed (the bus tells watchers).
    virtual void activationChanged() = 0;
    // The descriptor an outer event loop may watch (-1 when there is none).
    virtual int descriptor() const { return -1; }
};

// The user's session bus (sd-bus), watched as a descriptor source of the main run loop.
std::unique_ptr<Transport> makeSessionBusTransport();

}  // namespace tb::bus

// The toolbox processes of the user's session, as one process sees them: its own record, the
// process walk (by start time), the front process (the latest activated), distributed
// notifications and module messages. Everything received is checked (BusRecords.h) and handed
// over on the main thread only; a host without a session bus runs alone (one log line, and the
// walk holds only itself).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolbox/bus/Transport.h"

namespace tb::bus {

// Connects this process, once, on its main thread: with no transport, the user's session bus.
// False when there is no bus (the process runs alone).
bool ConnectSession(std::unique_ptr<Transport> transport = nullptr);
// Leaves the session (tests; hosts stay to their end).
void DisconnectSession();
bool SessionConnected();
// The descriptor of the session's connection (-1 when none): an outer event loop watches it and
// runs the main run loop when it is readable.
int SessionDescriptor();

// This process's record, made from the main bundle at connection.
const ProcessRecord& CurrentProcess();
// Every toolbox process of the session, this one included, ordered by start time.
std::vector<ProcessRecord> ProcessList();
// The latest activated process; nullopt when none has been.
std::optional<ProcessRecord> FrontProcess();
// Asks a process (this one too) to come to the front.
bool ActivateProcess(const ProcessRecord& process);
// Sends an Apple event to a process and answers its reply; without `reply`, sends it without
// waiting (the receiver answers nothing). False when it cannot be delivered.
bool SendAppleEvent(const ProcessRecord& process, const Bytes& event, Bytes* reply);

// What this process does when asked to come to the front (raise its windows) and with Apple
// events sent to it.
void SetActivateHandler(std::function<void()> handler);
void SetAppleEventHandler(std::function<Bytes(const Bytes&)> handler);
// A program launched with an Apple event (Launch.h) receives it before any other: at connection it
// is taken, and handed to the Apple-event handler as soon as the process is connected and has one.
// True while that event is being handled.
bool DeliveringLaunchEvent();

// ---- Distributed notifications ----
using NotificationCallback = std::function<void(const DistributedNotification&)>;
using ObserverToken = std::uint64_t;
// Observes notifications of `name` (nullopt: any) about `object` (nullopt: any). Delivery is
// synchronous on the main thread, in registration order, to the observers registered when it
// began and still registered at their turn.
ObserverToken AddDistributedObserver(std::optional<std::string> name, std::optional<std::string> object,
                                     NotificationCallback callback);
void RemoveDistributedObserver(ObserverToken token);
// Posts to every process of the session (this one too); false when the name or the information
// is not acceptable (nothing is sent).
bool PostDistributedNotification(const std::string& name, const std::string& object = {},
                                 const Bytes& info = {});

// ---- Module messages ----
// Where the module messages this process receives go (Graftwork hands them to its modules).
void SetModuleMessageHandler(std::function<void(const ModuleMessage&)> handler);
// Sends a message to the modules of every process of the session; false when not acceptable.
bool SendModuleMessage(const std::string& name, const Bytes& data = {});

}  // namespace tb::bus

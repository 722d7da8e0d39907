/*
 * Keeps one process-wide state that is both the listener a transport calls and the store behind
 * the public functions. Incoming notifications and module messages are decoded before a callback
 * sees them, and outgoing ones must pass the same decoders before they are sent. ConnectSession
 * builds this process's record and takes the launch event before it opens the transport; the event
 * then waits until an Apple-event handler exists. Without a transport, posts and module messages
 * go straight to this process's own callbacks, and requests to other processes fail.
 */
#include "platform/toolbox/bus/Session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/MainThread.h"

namespace tb::bus {

namespace {

// An empty filter matches everything. The removed flag exists beside the list because a delivery
// under way holds its own references and would not notice an erase.
struct Observer {
    ObserverToken token;
    std::optional<std::string> name;
    std::optional<std::string> object;
    NotificationCallback callback;
    bool removed = false;
};

class SessionState : public TransportListener {
  public:
    std::unique_ptr<Transport> transport;
    bool connected = false;
    ProcessRecord self;
    std::vector<std::shared_ptr<Observer>> observers;
    // Not reset by DisconnectSession, so a token from before a disconnect cannot match an observer
    // registered later.
    ObserverToken nextToken = 1;
    std::function<void()> activateHandler;
    std::function<Bytes(const Bytes&)> appleEventHandler;
    std::function<void(const ModuleMessage&)> moduleHandler;
    // Held from ConnectSession until a handler takes it; it also survives a disconnect.
    std::optional<Bytes> launchEvent;
    bool deliveringLaunchEvent = false;

    const ProcessRecord& selfRecord() const override { return self; }

    void notificationArrived(std::string_view name, std::string_view object,
                             std::span<const std::uint8_t> info) override {
        TB_ASSERT_MAIN_THREAD();
        if (auto n = decodeNotification(name, object, info)) deliver(*n);
    }

    void moduleMessageArrived(std::string_view name, std::span<const std::uint8_t> data) override {
        TB_ASSERT_MAIN_THREAD();
        auto m = decodeModuleMessage(name, data);
        if (m && moduleHandler) moduleHandler(*m);
    }

    void activateRequested() override { activateSelf(); }

    // Reached from the transport and directly from SendAppleEvent for this process. No handler
    // gives an empty reply, which the sender cannot tell from a handler that returned nothing.
    Bytes appleEventArrived(std::span<const std::uint8_t> event) override {
        if (event.size() > kBusDataCap || !appleEventHandler) return {};
        return appleEventHandler(Bytes(event.begin(), event.end()));
    }

    // Called both after connecting and when a handler is set, so whichever happens second delivers
    // the event.
    void deliverLaunchEvent() {
        if (!launchEvent || !appleEventHandler) return;
        // The event is taken out of the state before the handler runs, so a nested call finds
        // nothing and it is delivered once.
        const Bytes event = std::move(*launchEvent);
        launchEvent.reset();
        deliveringLaunchEvent = true;
        appleEventHandler(event);
        deliveringLaunchEvent = false;
    }

    // The order matters: the transport reads the new time back from self when it announces the
    // change, and the handler runs last, when the record is already up to date.
    void activateSelf() {
        self.activationTime = monotonicMicros();
        if (transport) transport->activationChanged();
        if (activateHandler) activateHandler();
    }

    void deliver(const DistributedNotification& n) {
        // Callbacks may add or remove observers, which would invalidate iteration over the live
        // list. If A's callback removes B and adds C, B is skipped by its flag and C first hears
        // the next notification.
        const auto snapshot = observers;
        for (const auto& o : snapshot) {
            if (o->removed) continue;
            if (o->name && *o->name != n.name) continue;
            if (o->object && *o->object != n.object) continue;
            o->callback(n);
        }
    }

    static std::uint64_t monotonicMicros() {
        // Never 0, which means "never activated".
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Setting the lowest bit turns 0 into 1 and 1000 into 1001, and leaves 1001 alone, so a
        // stamp is at most one microsecond late. On Linux the steady clock is shared by all
        // processes, which lets FrontProcess compare their stamps.
        return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) | 1u;
    }
};

// Never destroyed, so code that runs during static destruction can still call in.
SessionState& ss() {
    static SessionState* s = new SessionState;
    return *s;
}

// Falls back to 0 when no start time can be parsed, which sorts this process to the front of
// ProcessList.
std::uint64_t ownStartTime() {
    std::ifstream in("/proc/self/stat");
    std::stringstream text;
    text << in.rdbuf();
    return startTimeFromStat(text.str()).value_or(0);
}

ProcessRecord recordOfThisProcess() {
    ProcessRecord r;
    r.pid = ::getpid();
    r.busName = kProcessBusNamePrefix + std::to_string(r.pid);
    BundleRef main = Bundle::main();
    const std::string path = main ? main->path() : std::string("/");
    r.bundlePath = path;
    const std::string* name = main ? main->info().findString("CFBundleName") : nullptr;
    if (name && isAcceptableName(*name)) {
        r.name = *name;
    } else {
        // For a path ending in /Foo.app, with app a bundle extension, the name becomes Foo.
        // Without a slash, npos + 1 wraps to 0 and the whole path is used. The pid in digits is
        // the last resort.
        std::string base = path.substr(path.rfind('/') + 1);
        if (hasBundleExtension(base)) base = base.substr(0, base.rfind('.'));
        r.name = isAcceptableName(base) ? base : std::to_string(r.pid);
    }
    const std::uint32_t type = main ? main->packageType() : 0;
    const std::uint32_t creator = main ? main->signature() : 0;
    r.type = type ? fourCharText(type) : "APPL";
    r.creator = creator ? fourCharText(creator) : "????";
    // D-Bus strings must be UTF-8, and a four-character code need not be, so such a code is
    // replaced by the same default as a missing one.
    if (!isValidUtf8(r.type)) r.type = "APPL";
    if (!isValidUtf8(r.creator)) r.creator = "????";
    const std::string id = main ? main->identifier() : std::string();
    r.bundleIdentifier = isAcceptableName(id) ? id : std::string();
    r.backgroundOnly = main && main->info().findBoolean("LSBackgroundOnly").value_or(false);
    r.startTime = ownStartTime();
    return r;
}

}  // namespace

bool ConnectSession(std::unique_ptr<Transport> transport) {
    TB_ASSERT_MAIN_THREAD();
    auto& s = ss();
    // A second call changes nothing and discards the transport it was given.
    if (s.connected) return true;
    // Complete before open(), which publishes the record through selfRecord().
    s.self = recordOfThisProcess();
    // An event still waiting from an earlier attempt is kept, not overwritten.
    if (!s.launchEvent) s.launchEvent = TakeLaunchEventBytes();
    // A program that comes up in front is the front process.
    if (!s.self.backgroundOnly) s.self.activationTime = SessionState::monotonicMicros();
    if (!transport) transport = makeSessionBusTransport();
    std::string error;
    if (!transport->open(&s, &error)) {
        std::fprintf(stderr, "%d: toolbox: no session bus (%s); running alone\n", int(::getpid()),
                     error.c_str());
        // Running alone does not lose the launch event. The state stays unconnected, so a later
        // call tries again.
        s.deliverLaunchEvent();
        return false;
    }
    // Stored before the launch event is delivered, so its handler can already reach other
    // processes.
    s.transport = std::move(transport);
    s.connected = true;
    s.deliverLaunchEvent();
    return true;
}

void DisconnectSession() {
    auto& s = ss();
    // The transport goes first, so nothing can arrive while the observers and handlers are
    // cleared. The record of this process stays.
    s.transport.reset();
    s.connected = false;
    s.observers.clear();
    s.activateHandler = nullptr;
    s.appleEventHandler = nullptr;
    s.moduleHandler = nullptr;
}

bool SessionConnected() {
    return ss().connected;
}

int SessionDescriptor() {
    return ss().transport ? ss().transport->descriptor() : -1;
}

const ProcessRecord& CurrentProcess() {
    auto& s = ss();
    // Before any connection the record is built on first use, with pid 0 meaning not built yet.
    // Such a record carries no activation time.
    if (!s.connected && s.self.pid == 0) s.self = recordOfThisProcess();
    return s.self;
}

std::vector<ProcessRecord> ProcessList() {
    TB_ASSERT_MAIN_THREAD();
    std::vector<ProcessRecord> out{CurrentProcess()};
    // A process whose properties do not decode is left out without an error.
    if (ss().transport)
        for (const auto& p : ss().transport->otherProcesses())
            if (auto r = decodeProcessRecord(p.busName, p.pid, p.properties)) out.push_back(std::move(*r));
    std::stable_sort(out.begin(), out.end(), [](const ProcessRecord& a, const ProcessRecord& b) {
        // Equal start times fall back to the pid, so the order does not depend on how the bus
        // lists the names.
        return a.startTime != b.startTime ? a.startTime < b.startTime : a.pid < b.pid;
    });
    return out;
}

std::optional<ProcessRecord> FrontProcess() {
    std::optional<ProcessRecord> front;
    for (auto& p : ProcessList())
        if (p.activationTime && (!front || p.activationTime > front->activationTime)) front = std::move(p);
    return front;
}

bool ActivateProcess(const ProcessRecord& process) {
    TB_ASSERT_MAIN_THREAD();
    // Handled directly: a blocking bus call to itself could not be answered while this thread
    // waits for it.
    if (process.busName == CurrentProcess().busName) {
        ss().activateSelf();
        return true;
    }
    return ss().transport && ss().transport->activate(process.busName);
}

bool SendAppleEvent(const ProcessRecord& process, const Bytes& event, Bytes* reply) {
    TB_ASSERT_MAIN_THREAD();
    if (event.size() > kBusDataCap) return false;
    // The handler runs before this returns, even without a reply buffer, and the result is true
    // even when no handler is set.
    if (process.busName == CurrentProcess().busName) {
        Bytes r = ss().appleEventArrived(event);
        if (reply) *reply = std::move(r);
        return true;
    }
    return ss().transport && ss().transport->sendAppleEvent(process.busName, event, reply);
}

void SetActivateHandler(std::function<void()> handler) {
    ss().activateHandler = std::move(handler);
}

void SetAppleEventHandler(std::function<Bytes(const Bytes&)> handler) {
    ss().appleEventHandler = std::move(handler);
    // Delivers a waiting launch event from inside this call, so the caller must be ready for
    // events before it sets the handler.
    ss().deliverLaunchEvent();
}

bool DeliveringLaunchEvent() {
    return ss().deliveringLaunchEvent;
}

ObserverToken AddDistributedObserver(std::optional<std::string> name, std::optional<std::string> object,
                                     NotificationCallback callback) {
    TB_ASSERT_MAIN_THREAD();
    auto& s = ss();
    const ObserverToken token = s.nextToken++;
    s.observers.push_back(
        std::make_shared<Observer>(Observer{token, std::move(name), std::move(object), std::move(callback)}));
    return token;
}

// An unknown or already removed token is ignored.
void RemoveDistributedObserver(ObserverToken token) {
    auto& obs = ss().observers;
    for (auto it = obs.begin(); it != obs.end(); ++it)
        if ((*it)->token == token) {
            (*it)->removed = true;
            obs.erase(it);
            return;
        }
}

bool PostDistributedNotification(const std::string& name, const std::string& object, const Bytes& info) {
    TB_ASSERT_MAIN_THREAD();
    // Decoding serves only as the test here; the original arguments are sent.
    if (!decodeNotification(name, object, info)) return false;
    auto& s = ss();
    // With a transport this process's own observers hear the post later, from the run loop; alone,
    // they have run by the time this returns.
    if (s.transport)
        s.transport->postNotification(name, object, info);
    else
        s.deliver({name, object, info});  // alone: this process is the whole session
    return true;
}

void SetModuleMessageHandler(std::function<void(const ModuleMessage&)> handler) {
    ss().moduleHandler = std::move(handler);
}

bool SendModuleMessage(const std::string& name, const Bytes& data) {
    TB_ASSERT_MAIN_THREAD();
    // True means the message was acceptable, not that it was received: alone and without a handler
    // it is dropped and the result is still true.
    if (!decodeModuleMessage(name, data)) return false;
    auto& s = ss();
    if (s.transport)
        s.transport->sendModuleMessage(name, data);
    else if (s.moduleHandler)
        s.moduleHandler({name, data});
    return true;
}

}  // namespace tb::bus

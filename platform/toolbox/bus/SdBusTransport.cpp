// The user's session bus through sd-bus: one connection per process, its descriptor watched by
// the main run loop. The process owns org.tvx.Toolbox.Process.P<pid> with its record on
// /org/tvx/Toolbox; notifications and module messages are broadcast signals.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/bus/Transport.h"

namespace tb::bus {

namespace {

// Two seconds. open() installs it as the connection's default, so it bounds the blocking calls
// that pass no timeout of their own. otherProcesses() asks the processes one after another, so
// three silent ones can hold the walk for about six seconds.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;  // a process that does not answer is skipped

// Two ways in share one connection: blocking calls made by the session, and incoming messages run
// by processAll() from the main run loop. A blocking call may read signals off the socket while it
// waits for its reply and leave them queued inside sd-bus, where the descriptor no longer shows
// them. The methods that make such calls therefore end with scheduleProcessing().
class SdBusTransport : public Transport {
  public:
    // The run loop stops watching the descriptor before the connection that owns it closes. The
    // slots go next, so no callback holding this object stays registered, and the last call writes
    // out what is still queued before it closes. After a failed open() the members not reached are
    // still null, which the unref calls accept.
    ~SdBusTransport() override {
        if (loop_ && fdSource_) loop_->removeFd(fdSource_);
        sd_bus_slot_unref(objectSlot_);
        sd_bus_slot_unref(postSlot_);
        sd_bus_slot_unref(messageSlot_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    // The steps that can fail come first and the run loop is joined last, so a failure leaves no
    // source behind; the destructor releases whatever was already acquired.
    bool open(TransportListener* listener, std::string* error) override {
        listener_ = listener;
        // Only the user's own session bus, never the system bus or another user's.
        int r = sd_bus_open_user(&bus_);
        if (r < 0) return fail(error, "cannot connect to the session bus", r);
        sd_bus_set_method_call_timeout(bus_, kCallTimeoutUsec);
        name_ = kProcessBusNamePrefix + std::to_string(::getpid());
        // The object is in place before the name is requested, so a process that sees the name can
        // already ask for the record behind it.
        if ((r = sd_bus_add_object_vtable(bus_, &objectSlot_, kProcessObjectPath, kProcessInterface, vtable(),
                                          this)) < 0)
            return fail(error, "cannot publish the process record", r);
        // With flags 0 the request does not queue for or take over a name that has an owner: it
        // fails, and open() with it.
        if ((r = sd_bus_request_name(bus_, name_.c_str(), 0)) < 0)
            return fail(error, "cannot own " + name_, r);
        // No sender is given in either match, so signals of this process come back to it too;
        // PostDistributedNotification relies on that to reach its own observers. Notifications are
        // accepted from any object path, module messages only from kModuleObjectPath.
        if ((r = sd_bus_match_signal(bus_, &postSlot_, nullptr, nullptr, kNotificationInterface,
                                     kNotificationMember, &SdBusTransport::onPost, this)) < 0 ||
            (r = sd_bus_match_signal(bus_, &messageSlot_, nullptr, kModuleObjectPath, kModuleInterface,
                                     kModuleMember, &SdBusTransport::onMessage, this)) < 0)
            return fail(error, "cannot listen for signals", r);
        loop_ = &tvx::RunLoop::current();
        fdSource_ = loop_->addFd(sd_bus_get_fd(bus_), POLLIN, [this](short) { processAll(); });
        // The blocking name request above may already have read messages that the new descriptor
        // source will not announce.
        scheduleProcessing();
        return true;
    }

    std::vector<RemoteProcess> otherProcesses() override {
        std::vector<RemoteProcess> out;
        char** names = nullptr;
        if (sd_bus_list_names(bus_, &names, nullptr) < 0 || !names) return out;
        // The list and each string in it belong to the caller. A name is copied and freed at once,
        // so the continue statements below leak nothing, and the array itself is freed after the
        // loop.
        for (char** n = names; *n; ++n) {
            const std::string name = *n;
            std::free(*n);
            if (name.rfind(kProcessBusNamePrefix, 0) != 0 || name == name_) continue;
            RemoteProcess p;
            p.busName = name;
            // The pid comes from the bus daemon, not from the name a process chose.
            sd_bus_creds* creds = nullptr;
            pid_t pid = 0;
            // The name must match the pid the daemon reports: a name ending in P123 owned by
            // process 456 is skipped, and so is a process that left since the names were listed.
            if (sd_bus_get_name_creds(bus_, name.c_str(), SD_BUS_CREDS_PID, &creds) < 0 ||
                sd_bus_creds_get_pid(creds, &pid) < 0 ||
                name != kProcessBusNamePrefix + std::to_string(pid)) {
                sd_bus_creds_unref(creds);
                continue;
            }
            sd_bus_creds_unref(creds);
            p.pid = pid;
            // A process that fails or times out here is left out of the list; the walk goes on
            // with the next name.
            if (readProperties(name, &p.properties)) out.push_back(std::move(p));
        }
        std::free(names);
        scheduleProcessing();
        return out;
    }

    // Blocks until the other process has run its activation handler and replied, since
    // onActivate() answers only afterwards. False covers an unknown name, an error reply and a
    // timeout alike.
    bool activate(const std::string& busName) override {
        sd_bus_error e = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus_, busName.c_str(), kProcessObjectPath, kProcessInterface,
                                         "Activate", &e, nullptr, "");
        sd_bus_error_free(&e);
        scheduleProcessing();
        return r >= 0;
    }

    // r carries the first error through the steps: once it is negative the later ones are skipped
    // and control falls to the cleanup, whose unref calls accept null.
    bool sendAppleEvent(const std::string& busName, std::span<const std::uint8_t> event,
                        Bytes* reply) override {
        sd_bus_message* call = nullptr;
        sd_bus_message* answer = nullptr;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        int r = sd_bus_message_new_method_call(bus_, &call, busName.c_str(), kProcessObjectPath,
                                               kProcessInterface, "HandleAppleEvent");
        if (r >= 0) r = sd_bus_message_append_array(call, 'y', event.data(), event.size());
        // A null reply selects the one-way form. The flag must be set before the message is sent,
        // and true then says only that the call was handed to the connection, not that a receiver
        // handled it.
        if (r >= 0 && !reply) {
            // Sent without waiting: the receiver handles it when it can and answers nothing.
            r = sd_bus_message_set_expect_reply(call, 0);
            if (r >= 0) r = sd_bus_send(bus_, call, nullptr);
            if (r >= 0) sd_bus_flush(bus_);
            sd_bus_message_unref(call);
            scheduleProcessing();
            return r >= 0;
        }
        // Timeout 0 means the connection's default, which open() set to kCallTimeoutUsec.
        if (r >= 0) r = sd_bus_call(bus_, call, 0, &e, &answer);
        const void* p = nullptr;
        std::size_t n = 0;
        if (r >= 0) r = sd_bus_message_read_array(answer, 'y', &p, &n);
        // A reply over the cap fails the whole call and leaves the caller's buffer untouched,
        // although the receiver has already handled the event.
        if (r >= 0 && n > kBusDataCap) r = -EMSGSIZE;
        if (r >= 0 && reply)
            reply->assign(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
        // p points into the answer's own memory, so the bytes are copied out before the message is
        // released.
        sd_bus_message_unref(call);
        sd_bus_message_unref(answer);
        sd_bus_error_free(&e);
        scheduleProcessing();
        return r >= 0;
    }

    void postNotification(const std::string& name, const std::string& object,
                          std::span<const std::uint8_t> info) override {
        sendSignal(kProcessObjectPath, kNotificationInterface, kNotificationMember, {name, object}, info);
    }

    void sendModuleMessage(const std::string& name, std::span<const std::uint8_t> data) override {
        sendSignal(kModuleObjectPath, kModuleInterface, kModuleMember, {name}, data);
    }

    // sd-bus fetches the value to announce through getProperty(), so the record must already hold
    // the new time; SessionState::activateSelf() stamps it first. The null ends the list of
    // property names.
    void activationChanged() override {
        sd_bus_emit_properties_changed(bus_, kProcessObjectPath, kProcessInterface, "ActivationTime",
                                       nullptr);
        sd_bus_flush(bus_);
    }

    int descriptor() const override { return bus_ ? sd_bus_get_fd(bus_) : -1; }

  private:
    // sd-bus reports errors as negative errno values, hence the sign change. The result is false
    // in every case, so open() can return the call directly.
    static bool fail(std::string* error, const std::string& what, int r) {
        if (error) *error = what + ": " + std::strerror(-r);
        return false;
    }

    // The round ends early when sd-bus has nothing left to do (0) or reports an error (negative).
    // The listener's callbacks run inside this loop.
    void processAll() {
        // sd_bus_process runs one message at a time; a bounded round keeps a flood from starving
        // the loop (the rest comes at the next wake).
        for (int i = 0; i < 256 && sd_bus_process(bus_, nullptr) > 0; ++i) {
        }
    }

    // Replies to our own calls can leave further messages read but not yet processed.
    // Posted work outlives nothing: it finds the transport through a token that dies with it.
    void scheduleProcessing() {
        // loop_ stays null until open() has got through its fallible steps, so before that there
        // is nothing to post to.
        if (!loop_) return;
        // The task holds only a weak reference. If the transport is destroyed before the task
        // runs, alive_ is gone, lock() yields null and nothing is touched.
        loop_->post([weak = std::weak_ptr<SdBusTransport*>(alive_)] {
            if (auto self = weak.lock()) (*self)->processAll();
        });
    }

    // The strings go first and the byte array last: {name, object} gives the signature ssay and
    // {name} gives say, exactly what onPost() and onMessage() test for. An error while building
    // skips the send.
    void sendSignal(const char* path, const char* iface, const char* member, std::vector<std::string> strings,
                    std::span<const std::uint8_t> data) {
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_signal(bus_, &m, path, iface, member);
        for (const auto& s : strings)
            if (r >= 0) r = sd_bus_message_append_basic(m, 's', s.c_str());
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', data.data(), data.size());
        if (r >= 0) sd_bus_send(bus_, m, nullptr);
        sd_bus_message_unref(m);
        sd_bus_flush(bus_);
    }

    // Reads the GetAll reply, an array of name and variant pairs. Strings, booleans and 64-bit
    // unsigned numbers are kept as published; their meaning is checked later by
    // decodeProcessRecord(). On false, out may already hold some entries, and otherProcesses()
    // then drops the whole process.
    bool readProperties(const std::string& name, PropertyList* out) {
        sd_bus_message* reply = nullptr;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        int r = sd_bus_call_method(bus_, name.c_str(), kProcessObjectPath, "org.freedesktop.DBus.Properties",
                                   "GetAll", &e, &reply, "s", kProcessInterface);
        sd_bus_error_free(&e);
        if (r < 0) return false;
        r = sd_bus_message_enter_container(reply, 'a', "{sv}");
        // Entering an entry returns 0 at the end of the array, which ends the loop with r at 0 and
        // counts as success; a negative value is a malformed reply.
        while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
            const char* key = nullptr;
            const char* contents = nullptr;
            char type = 0;
            if ((r = sd_bus_message_read_basic(reply, 's', &key)) < 0) break;
            if ((r = sd_bus_message_peek_type(reply, &type, &contents)) < 0 || type != 'v') break;
            if ((r = sd_bus_message_enter_container(reply, 'v', contents)) < 0) break;
            const std::string sig = contents ? contents : "";
            if (sig == "s") {
                const char* s = nullptr;
                if ((r = sd_bus_message_read_basic(reply, 's', &s)) >= 0)
                    out->emplace_back(key, std::string(s));
            } else if (sig == "b") {
                // sd-bus reads a D-Bus boolean into an int; a C++ bool would be too small for what
                // it writes.
                int b = 0;
                if ((r = sd_bus_message_read_basic(reply, 'b', &b)) >= 0) out->emplace_back(key, b != 0);
            } else if (sig == "t") {
                std::uint64_t t = 0;
                if ((r = sd_bus_message_read_basic(reply, 't', &t)) >= 0) out->emplace_back(key, t);
            } else {
                // A value of another type is stepped over, not refused, so a process may publish
                // more than this one knows. It must be consumed, because a container can be left
                // only once it is fully read.
                r = sd_bus_message_skip(reply, sig.c_str());
            }
            if (r >= 0) r = sd_bus_message_exit_container(reply);  // v
            if (r >= 0) r = sd_bus_message_exit_container(reply);  // e
        }
        sd_bus_message_unref(reply);
        return r >= 0;
    }

    // ---- What others ask of this process ----

    static int getProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                           void* self, sd_bus_error*) {
        // The record is encoded anew for each request, so a reader gets the ActivationTime of that
        // moment. The names in vtable() must equal the keys of encodeProcessRecord(); one without
        // a counterpart ends in -ENOENT.
        const ProcessRecord& rec = static_cast<SdBusTransport*>(self)->listener_->selfRecord();
        for (const auto& [key, value] : encodeProcessRecord(rec)) {
            if (key != property) continue;
            if (auto* s = std::get_if<std::string>(&value))
                return sd_bus_message_append_basic(reply, 's', s->c_str());
            if (auto* b = std::get_if<bool>(&value)) {
                // Appending a boolean also takes the address of an int.
                const int v = *b;
                return sd_bus_message_append_basic(reply, 'b', &v);
            }
            const std::uint64_t t = std::get<std::uint64_t>(value);
            return sd_bus_message_append_basic(reply, 't', &t);
        }
        return -ENOENT;
    }

    // The handler runs before the reply goes out, so one that takes longer than the caller's two
    // seconds makes the caller's activate() return false although the activation happened.
    static int onActivate(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* t = static_cast<SdBusTransport*>(self);
        t->listener_->activateRequested();
        return sd_bus_reply_method_return(m, "");
    }

    static int onAppleEvent(sd_bus_message* m, void* self, sd_bus_error* error) {
        const void* p = nullptr;
        std::size_t n = 0;
        const int r = sd_bus_message_read_array(m, 'y', &p, &n);
        if (r < 0) return r;
        // The sender gets an error reply, so its sendAppleEvent() returns false and the listener
        // never sees the event.
        if (n > kBusDataCap) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "event too large");
        // The span points into the incoming message and is valid only during this call; a listener
        // that keeps the event must copy it, as SessionState does.
        const Bytes reply = static_cast<SdBusTransport*>(self)->listener_->appleEventArrived(
            std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n));
        sd_bus_message* answer = nullptr;
        int s = sd_bus_message_new_method_return(m, &answer);
        if (s >= 0) s = sd_bus_message_append_array(answer, 'y', reply.data(), reply.size());
        // With no bus given, sd-bus uses the connection the answer was created on. If the sender
        // asked for no reply, sd-bus discards the answer.
        if (s >= 0) s = sd_bus_send(nullptr, answer, nullptr);
        sd_bus_message_unref(answer);
        return s;
    }

    // The signature is tested before anything is read, so the reads meet the types they expect.
    // Name, object and bytes all point into the message and last only until the listener returns.
    // Returning 0 leaves the signal to other matches as well.
    static int onPost(sd_bus_message* m, void* self, sd_bus_error*) {
        const char* name = nullptr;
        const char* object = nullptr;
        const void* p = nullptr;
        std::size_t n = 0;
        if (!sd_bus_message_has_signature(m, "ssay") || sd_bus_message_read(m, "ss", &name, &object) < 0 ||
            sd_bus_message_read_array(m, 'y', &p, &n) < 0)
            return 0;  // not ours to read: dropped
        static_cast<SdBusTransport*>(self)->listener_->notificationArrived(
            name, object, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n));
        return 0;
    }

    static int onMessage(sd_bus_message* m, void* self, sd_bus_error*) {
        const char* name = nullptr;
        const void* p = nullptr;
        std::size_t n = 0;
        if (!sd_bus_message_has_signature(m, "say") || sd_bus_message_read_basic(m, 's', &name) < 0 ||
            sd_bus_message_read_array(m, 'y', &p, &n) < 0)
            return 0;
        static_cast<SdBusTransport*>(self)->listener_->moduleMessageArrived(
            name, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n));
        return 0;
    }

    // The table is static because sd-bus keeps the pointer and does not copy the entries. Seven
    // properties are declared constant for the life of the process; ActivationTime alone emits
    // changes, which activationChanged() needs to announce it.
    static const sd_bus_vtable* vtable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Name", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Type", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Creator", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("BundleIdentifier", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("BundlePath", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("BackgroundOnly", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("StartTime", "t", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("ActivationTime", "t", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_METHOD("HandleAppleEvent", "ay", "ay", onAppleEvent, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Activate", "", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        return table;
    }

    TransportListener* listener_ = nullptr;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* objectSlot_ = nullptr;
    sd_bus_slot* postSlot_ = nullptr;
    sd_bus_slot* messageSlot_ = nullptr;
    std::string name_;
    tvx::RunLoop* loop_ = nullptr;
    tvx::RunLoop::Id fdSource_ = 0;
    // Points back at this object and has no other lasting owner, so its end marks the end of the
    // transport for tasks still waiting in the run loop.
    std::shared_ptr<SdBusTransport*> alive_ = std::make_shared<SdBusTransport*>(this);
};

}  // namespace

std::unique_ptr<Transport> makeSessionBusTransport() {
    return std::make_unique<SdBusTransport>();
}

}  // namespace tb::bus

/*
 * Keeps a list of observers behind a mutex and calls the matching ones on the run loop's thread.
 * post delivers directly when already on that thread, and otherwise queues a task that delivers
 * there. Both ways end in State::deliver, which copies the matching observers under the lock and
 * calls them without it. The process-wide default is a separate atomic pointer that does not own
 * the centre it names.
 */
#include "platform/notify/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace tvx {

struct NotificationCenter::State {
    struct Observer {
        Token token;
        std::optional<std::string> name;
        const void* sender;
        // Shared, so the copy taken for a delivery keeps the function alive even when the callback
        // removes its own observer.
        std::shared_ptr<const Callback> callback;
    };

    explicit State(RunLoop& l) : loop(l) {}

    // Observers that match, in registration order; taken under the lock so that delivery can run
    // without it.
    std::vector<Observer> matching(const Notification& n) {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<Observer> out;
        for (const auto& o : observers) {
            if (o.name && *o.name != n.name) continue;
            // An observer bound to a sender does not get posts whose sender is null; one
            // registered with null gets them all.
            if (o.sender && o.sender != n.sender) continue;
            out.push_back(o);
        }
        return out;
    }

    bool stillRegistered(Token token) {
        std::lock_guard<std::mutex> g(mutex);
        for (const auto& o : observers)
            if (o.token == token) return true;
        return false;
    }

    void deliver(const Notification& n) {
        // The list is fixed here, so an observer added by a callback waits for the next post. The
        // token is looked up again before each call because an earlier callback may have removed
        // it; tokens are counted up, so an old one does not match a newer observer.
        for (const auto& o : matching(n))
            if (stillRegistered(o.token)) (*o.callback)(n);
    }

    RunLoop& loop;
    std::mutex mutex;
    std::vector<Observer> observers;
    Token nextToken = 1;
};

NotificationCenter::NotificationCenter(RunLoop& mainLoop) : state_(std::make_shared<State>(mainLoop)) {}

NotificationCenter::~NotificationCenter() = default;

namespace {
std::atomic<NotificationCenter*> g_installed{nullptr};
}

NotificationCenter& NotificationCenter::defaultCenter() {
    if (NotificationCenter* c = g_installed.load(std::memory_order_acquire)) return *c;
    // Built on the first call that finds nothing installed, and bound for good to that thread's
    // loop.
    static NotificationCenter builtIn(RunLoop::current());
    return builtIn;
}

void NotificationCenter::setDefaultCenter(NotificationCenter* center) {
    g_installed.store(center, std::memory_order_release);
}

NotificationCenter::Token NotificationCenter::addObserver(const char* name, const void* sender,
                                                          Callback callback) {
    std::lock_guard<std::mutex> g(state_->mutex);
    const Token token = state_->nextToken++;
    state_->observers.push_back(State::Observer{token, name ? std::optional<std::string>(name) : std::nullopt,
                                                sender,
                                                std::make_shared<const Callback>(std::move(callback))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> g(state_->mutex);
    auto& v = state_->observers;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->token == token) {
            v.erase(it);
            return;
        }
    }
}

bool NotificationCenter::onMainThread() const {
    return std::this_thread::get_id() == state_->loop.thread();
}

void NotificationCenter::post(const std::string& name, const void* sender) {
    // Copies the name, since a queued task outlives the caller's string.
    Notification n{name, sender};
    if (onMainThread()) {
        state_->deliver(n);
        return;
    }
    // The task holds the state only weakly: a centre destroyed before its loop runs the task
    // delivers nothing.
    std::weak_ptr<State> weak = state_;
    state_->loop.post([weak, n = std::move(n)] {
        if (auto s = weak.lock()) s->deliver(n);
    });
}

// Nested scopes must end in reverse order, as each puts back the pointer it found. The centre must
// outlive the scope.
ScopedDefaultCenter::ScopedDefaultCenter(NotificationCenter& center)
    : previous_(g_installed.exchange(&center, std::memory_order_acq_rel)) {}

ScopedDefaultCenter::~ScopedDefaultCenter() {
    g_installed.store(previous_, std::memory_order_release);
}

}  // namespace tvx

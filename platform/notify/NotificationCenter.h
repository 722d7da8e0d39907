// The notification centre: named notifications, posted by anyone, delivered synchronously to the
// observers on the main thread. Free of Qt; the application binds it to its main run loop, a test
// to the run loop of its own thread.
//
// A post on the main thread is delivered at once, in registration order, to the observers that
// were registered when the post began and are still registered at their turn, so observers may add
// or remove observers (themselves included) and post again from inside a callback. A post from any
// other thread is handed to the main loop and delivered there when the loop runs it, to the
// observers registered at that moment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tvx {

class RunLoop;

struct Notification {
    std::string name;
    const void* sender = nullptr;  // opaque; never dereferenced by the centre
};

class NotificationCenter {
  public:
    using Callback = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    explicit NotificationCenter(RunLoop& mainLoop);
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's centre, bound to the run loop of the thread that first asks for it, unless one
    // was installed with setDefaultCenter.
    static NotificationCenter& defaultCenter();
    // Installs `center` as the process's centre (null: back to the built-in one).
    static void setDefaultCenter(NotificationCenter* center);

    // Observes notifications of `name` (null: any name) from `sender` (null: any sender). Safe from
    // any thread and from inside a callback. Answers a token for removeObserver; never 0.
    Token addObserver(const char* name, const void* sender, Callback callback);
    // Stops delivery to the observer. Safe from any thread and from inside a callback (also its
    // own); a callback already running on the main thread finishes. Unknown tokens are ignored.
    void removeObserver(Token token);

    void post(const std::string& name, const void* sender = nullptr);

    // True on the thread of the centre's run loop.
    bool onMainThread() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Installs a centre as the default for its lifetime (tests).
class ScopedDefaultCenter {
  public:
    explicit ScopedDefaultCenter(NotificationCenter& center);
    ~ScopedDefaultCenter();
    ScopedDefaultCenter(const ScopedDefaultCenter&) = delete;
    ScopedDefaultCenter& operator=(const ScopedDefaultCenter&) = delete;

  private:
    NotificationCenter* previous_;
};

}  // namespace tvx

// The parts of tb-host that do not depend on how it is shown: its identity, its menus, its text
// field, the framework layer's application object (unless --no-appkit), the command handler, the
// modules and the action log.
#pragma once

#include <functional>
#include <string>

#include "platform/toolbox/Events.h"

namespace tbhost {

struct Options {
    bool qt = false;
    bool noAppkit = false;
    bool declineKeyEquivalents = false;
    bool serve = false;         // headless: stay up on the session bus until told to quit
    bool showEvents = false;    // headless: the driver's event lines too
    bool session = false;       // headless script: on the session bus while the script runs
    double quitAfter = 0;       // --serve / --qt: quit after this many seconds (0: never)
    std::string bundle;         // --bundle X.app
    std::string menus;          // --menus file.menus
    std::string script;         // a script of the toolbox's language (headless)
    std::string notifyOnStart;  // --post-notification <name>: posted once the host runs
    std::string select;         // --select a,b: the files a contextual menu of the window is about
};

// False (with a message on standard error) when the arguments are not understood.
bool parseOptions(int argc, char** argv, Options* out);

using LogSink = std::function<void(const std::string& line)>;

class Host {
  public:
    Host(const Options& options, LogSink log);

    // The bundle, the application object, the menus and the command handler. False when the menus
    // do not load.
    bool setUp();
    // Loads the modules and reports the patched slots; before the run loop first runs.
    void loadModules();

    // The text field of a headless host: a key that reaches it types its characters, Delete
    // erases the last character.
    void keyToField(const tb::Event& keyDown);
    const std::string& fieldText() const { return field_; }

    // Where a key down goes: through the application object, or (no framework layer) to the
    // application target, where the field's handler takes what the menus are not offered first.
    void routeKey(const tb::EventRef& keyDown);

    // With the framework layer, what the application's own "sendEvent:" delivers goes here.
    void setDelivery(std::function<void(const tb::Event&)> delivery) { delivery_ = std::move(delivery); }

    void log(const std::string& line) { log_(line); }
    const Options& options() const { return options_; }

  private:
    Options options_;
    LogSink log_;
    std::string field_;
    std::function<void(const tb::Event&)> delivery_;
};

}  // namespace tbhost

// The scripted driver: a user at a keyboard and a mouse, and the menus they open, hover, key and
// choose, with no window at all. Every action goes through the same targets, handler chains and
// tracking as a real host's. Time is fake: the driver installs its own clock for its lifetime, and
// holds and waits move it and run the main loop's due timers.
//
// The action log lists, one line each:
//   event <class>/<kind> target=<name> <params>     every event sent to a target
//   blink menu=<id> item=<n> count=<n>             a chosen item's blink (LMGetMenuFlash)
//   system-command 0x<cmd>/<menu>/<item>           an Apple-menu command the system took
//   menu-key <found item or none>                  the answer of a menu-key test
//   alert <type> "<title>" "<message>"            a StandardAlert the host showed
// and the dumps asked for, as Dump.h prints them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/toolbox/Menus.h"

namespace tb::test {

class Driver {
  public:
    // A fresh model: handlers, menus, queue, timers and tracking are reset. `root` shows as
    // "<root>" in dumps.
    explicit Driver(std::string root = {});
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // ---- The user ----
    // Where key downs go: the application target (the default), or a host's own route (a host on
    // the framework layer sends them through its application object).
    void setKeyRoute(std::function<void(const EventRef&)> route) { keyRoute_ = std::move(route); }
    void keyDown(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars);
    void mouseDown(Point where, std::uint32_t button = 1, std::uint32_t clicks = 1);
    void mouseUp(Point where);
    void mouseDrag(Point where);
    void mouseMove(Point where);  // moves the mouse without an event (a hand that drifts)
    // A window of the host under the mouse from now on: mouse events name it ('wind') and carry
    // the position in it ('wmou'; the window lies at the screen's origin). Controls are areas of it.
    Window& useWindow(const std::string& title);
    Window* window() { return window_.get(); }
    // Keeps still for a while: fake time passes and due timers run.
    void hold(double seconds) { advance(seconds); }
    void advance(double seconds);

    // ---- Menus ----
    OSStatus openMenu(MenuRef menu);
    OSStatus hover(MenuItemIndex index);
    OSStatus keyInMenu(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars);
    OSStatus choose(MenuItemIndex index);
    void close();
    void queueAnswer(MenuItemIndex index);
    // The menu-key test of a key-down (query only, or performed), logged.
    bool menuKey(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars, bool queryOnly);

    // ---- The loop ----
    // Dispatches queued events and runs what the main loop has ready.
    void pump();
    // The host enters its main loop (loop-entry observers run).
    void enterRunLoop();

    // ---- The log ----
    void note(const std::string& line) { log_.push_back(line); }
    void dump(MenuRef menu);
    const std::vector<std::string>& log() const { return log_; }
    std::string logText() const;
    void clearLog() { log_.clear(); }
    tvx::FakeClock& clock() { return clock_; }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
    tvx::FakeClock clock_;
    std::unique_ptr<tvx::ScopedClock> scoped_;
    std::vector<std::string> log_;
    std::function<void(const EventRef&)> keyRoute_;
    std::unique_ptr<Window> window_;
};

// A menu named in a script: "apple" (the Apple menu), a menu ID, or a bar menu's title.
MenuRef findMenu(const std::string& name);

// Runs a script, one action a line, against a driver; the output is the driver's log. Paths in
// the script are taken relative to `baseFolder`. False (with the line's number and text in
// *error) when a line cannot be run.
bool runScript(const std::string& text, Driver& driver, const std::string& baseFolder, std::string* error);

}  // namespace tb::test

/*
 * Plays the part of a user against the menu toolbox and records the outcome as text lines. The
 * constructor swaps in a fake clock, resets the toolbox's global state and hooks observers whose
 * lambdas append to the log. Key and mouse actions first write the shared input state, then send a
 * matching event, then pump until queued work settles; menu actions go to the tracking calls
 * instead. Time moves in steps from one due timer to the next, so a long hold replays timers in
 * order.
 */
#include "platform/toolbox/script/Driver.h"

#include <chrono>
#include <cstdio>

#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/SystemCommands.h"
#include "platform/toolbox/script/Dump.h"

namespace tb::test {

namespace {

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// The kind number is looked up within its event class, since the same number can stand for
// different kinds in different classes. A kind not named here falls through to its decimal number,
// so new kinds still show up in the log.
std::string kindName(const Event& e) {
    const auto k = e.kind();
    switch (e.eventClass()) {
        case kEventClassMenu:
            switch (k) {
                case kEventMenuBeginTracking:
                    return "begin-tracking";
                case kEventMenuEndTracking:
                    return "end-tracking";
                case kEventMenuOpening:
                    return "opening";
                case kEventMenuClosed:
                    return "closed";
                case kEventMenuTargetItem:
                    return "target-item";
                case kEventMenuPopulate:
                    return "populate";
            }
            break;
        case kEventClassKeyboard:
            if (k == kEventRawKeyDown) return "raw-key-down";
            if (k == kEventRawKeyRepeat) return "raw-key-repeat";
            if (k == kEventRawKeyUp) return "raw-key-up";
            break;
        case kEventClassMouse:
            if (k == kEventMouseDown) return "down";
            if (k == kEventMouseUp) return "up";
            if (k == kEventMouseDragged) return "dragged";
            if (k == kEventMouseMoved) return "moved";
            break;
        case kEventClassCommand:
            if (k == kEventCommandProcess) return "process";
            break;
    }
    return std::to_string(k);
}

// The ID test comes before the dereference, so a null ref, or one for which GetMenuID gives 0,
// prints "none" without reading the menu.
std::string menuName(MenuRef m) {
    return m && GetMenuID(m) ? std::to_string(m->id()) : "none";
}

// Picks the text form by the value's type, and for unsigned 32-bit values by the parameter's name
// too: a key code of 36 prints "36", while modifiers of 256 print "0x100". A type added to
// EventParamValue needs its own overload here, or it may fail to compile or slip into one of the
// number overloads.
std::string paramText(EventParamName name, const EventParamValue& v) {
    struct Visitor {
        EventParamName name;
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::uint32_t u) const {
            return name == kEventParamKeyCode || name == kEventParamMouseButton ||
                           name == kEventParamClickCount
                       ? std::to_string(u)
                       : hex(u);
        }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(std::uint16_t u) const { return std::to_string(u); }
        std::string operator()(std::int16_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", d);
            return buf;
        }
        std::string operator()(Point p) const {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g,%g", p.x, p.y);
            return buf;
        }
        std::string operator()(MenuRef m) const { return menuName(m); }
        std::string operator()(WindowRef w) const { return w ? w->title() : "none"; }
        std::string operator()(const HICommand& c) const {
            char buf[80];
            // The temporary string from menuName lives until the end of this full expression, so
            // its c_str() stays valid for the call.
            std::snprintf(buf, sizeof buf, "0x%08X/%s/%u", c.commandID, menuName(c.menu).c_str(), c.index);
            return buf;
        }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{name}, v);
}

Driver* g_current = nullptr;

}  // namespace

Driver::Driver(std::string root) : root_(std::move(root)) {
    // scoped_ is declared after clock_, so it is destroyed first and the clock outlives its
    // installation. The destructor's body still runs under the fake clock.
    scoped_ = std::make_unique<tvx::ScopedClock>(clock_);
    ResetTrackingState();
    ResetMenuState();
    ResetEventState();
    g_current = this;
    // Hooked up after the three resets, so nothing those do ends up in this driver's log.
    SetEventObserver([this](const Event& e, const EventTarget& target) {
        std::string line =
            "event " + formatCode(e.eventClass()) + "/" + kindName(e) + " target=" + target.name();
        for (const auto& [name, value] : e.params())
            line += " " + formatCode(name) + "=" + paramText(name, value);
        log_.push_back(line);
    });
    SetMenuBlinkObserver([this](MenuRef m, MenuItemIndex i, int count) {
        log_.push_back("blink menu=" + menuName(m) + " item=" + std::to_string(i) +
                       " count=" + std::to_string(count));
    });
    SetAlertObserver([this](AlertType type, const std::string& title, const std::string& message) {
        // Indexed directly by AlertType, so the order here must follow the enum's values, 0 to 3.
        static const char* kinds[] = {"stop", "note", "caution", "plain"};
        log_.push_back(std::string("alert ") + kinds[type] + " \"" + title + "\" \"" + message + "\"");
    });
    SetSystemCommandHandler([this](const HICommand& c) {
        // Logged before it is performed, so lines the command causes follow its own line.
        log_.push_back("system-command " + paramText(kEventParamDirectObject, c));
        PerformSystemCommand(c);
    });
}

Driver::~Driver() {
    SetAlertObserver(nullptr);
    ResetTrackingState();
    ResetMenuState();
    ResetEventState();
    // Cleared only while it still points here: destroying an older driver after a newer one was
    // made leaves the newer one in place.
    if (g_current == this) g_current = nullptr;
}

// The modifiers go into the shared input state before the event is sent, so handlers that poll the
// state agree with the event. They stay there afterwards, and later mouse events pick them up
// until something changes them; a key down with modifiers 0 clears them.
void Driver::keyDown(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars) {
    CurrentInputState().modifiers = modifiers;
    auto e = CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    e->set(kEventParamKeyCode, keyCode);
    e->set(kEventParamKeyModifiers, modifiers);
    e->set(kEventParamKeyMacCharCodes, chars);
    if (keyRoute_)
        keyRoute_(e);
    else
        SendEventToApplication(e);
    pump();
}

namespace {

EventRef mouseEvent(std::uint32_t kind, Point where, WindowRef window) {
    auto e = CreateEvent(kEventClassMouse, kind);
    e->set(kEventParamMouseLocation, where);
    e->set(kEventParamKeyModifiers, CurrentInputState().modifiers);
    if (window) {
        e->set(kEventParamWindowRef, window);
        e->set(kEventParamWindowMouseLocation, where);
    }
    return e;
}

}  // namespace

// The new window replaces the one held so far, which is destroyed, so references from an earlier
// call or from window() must not be used after this.
Window& Driver::useWindow(const std::string& title) {
    window_ = std::make_unique<Window>(title);
    return *window_;
}

void Driver::mouseDown(Point where, std::uint32_t button, std::uint32_t clicks) {
    auto& in = CurrentInputState();
    in.mouse = where;
    // Buttons count from 1, bits from 0: button 1 sets 0x1, button 2 sets 0x2, button 3 sets 0x4.
    // The value must lie between 1 and 32 for the shift to be defined. Bits add up over several
    // presses.
    in.buttons |= 1u << (button - 1);
    auto e = mouseEvent(kEventMouseDown, where, window_.get());
    e->set(kEventParamMouseButton, button);
    e->set(kEventParamClickCount, clicks);
    SendEventToApplication(e);
    pump();
}

// Releases all buttons at once, whichever were pressed, and does so before sending, so a handler
// polling the state already sees them up.
void Driver::mouseUp(Point where) {
    auto& in = CurrentInputState();
    in.mouse = where;
    in.buttons = 0;
    SendEventToApplication(mouseEvent(kEventMouseUp, where, window_.get()));
    pump();
}

// Leaves the button bits as they are, so a mouseDown has to come first if handlers are to see a
// button held.
void Driver::mouseDrag(Point where) {
    CurrentInputState().mouse = where;
    SendEventToApplication(mouseEvent(kEventMouseDragged, where, window_.get()));
    pump();
}

void Driver::mouseMove(Point where) {
    CurrentInputState().mouse = where;
}

// With a timer repeating every 0.3 s, advance(1.0) steps to 0.3, 0.6 and 0.9, running the loop at
// each, then moves the last 0.1 s in one go. A timer due exactly at the end still fires inside the
// loop, because only a due time beyond what is left breaks out.
void Driver::advance(double seconds) {
    const auto d = std::chrono::duration_cast<tvx::Nanos>(std::chrono::duration<double>(seconds));
    // Step so timers due on the way fire in their order, each at its own time.
    auto& loop = tvx::RunLoop::current();
    tvx::Nanos left = d;
    // The bound ends the loop even if a timer keeps being due at once and uses up no time.
    for (int guard = 0; guard < 100000; ++guard) {
        auto due = loop.nextDue();
        if (!due || *due > left) break;
        // An overdue timer gives a negative wait; clamping it to zero keeps the clock from running
        // backwards and `left` from growing.
        const tvx::Nanos step = std::max(*due, tvx::Nanos(0));
        clock_.advance(step);
        left -= step;
        loop.runOnce();
        DispatchQueuedEvents();
    }
    clock_.advance(left);
    pump();
}

OSStatus Driver::openMenu(MenuRef menu) {
    return TrackOpenMenu(menu);
}
OSStatus Driver::hover(MenuItemIndex index) {
    return TrackHoverItem(index);
}
OSStatus Driver::keyInMenu(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars) {
    return TrackKeyInMenu(keyCode, modifiers, chars);
}
// Pumps after the choice, unlike the other menu actions here, so work the choice queued has run on
// return. The status is that of the choice itself.
OSStatus Driver::choose(MenuItemIndex index) {
    const OSStatus s = TrackChooseItem(index);
    pump();
    return s;
}
void Driver::close() {
    TrackCloseMenus();
}
void Driver::queueAnswer(MenuItemIndex index) {
    QueuePopUpAnswer(index);
}

// Hands the event straight to the matcher without sending it to a target. It neither touches the
// shared modifiers nor pumps, so anything a performed match queues waits for the next pump.
bool Driver::menuKey(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars,
                     bool queryOnly) {
    auto e = CreateEvent(kEventClassKeyboard, kEventRawKeyDown);
    e->set(kEventParamKeyCode, keyCode);
    e->set(kEventParamKeyModifiers, modifiers);
    e->set(kEventParamKeyMacCharCodes, chars);
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    const bool found = IsMenuKeyEvent(nullptr, e, queryOnly ? kMenuEventQueryOnly : 0, &menu, &index);
    log_.push_back(found ? "menu-key menu=" + menuName(menu) + " item=" + std::to_string(index)
                         : "menu-key none");
    return found;
}

// Repeats because an event's handler can give the loop new work and the loop can queue new events.
// It stops at the first round that does nothing, or after 100 rounds if work keeps renewing
// itself.
void Driver::pump() {
    auto& loop = tvx::RunLoop::current();
    for (int i = 0; i < 100; ++i) {
        // C++ leaves the order of the two calls open, so nothing may depend on which runs first
        // within a round.
        const std::size_t n = DispatchQueuedEvents() + loop.runOnce();
        if (n == 0) break;
    }
}

void Driver::enterRunLoop() {
    EnterMainLoop();
    pump();
}

// Splits the text into one log entry per line: "a\nb\n" gives "a" and "b", with no empty entry for
// the final newline.
void Driver::dump(MenuRef menu) {
    const std::string text = dumpMenu(menu, root_);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        log_.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

std::string Driver::logText() const {
    std::string out;
    for (const auto& l : log_) out += l + "\n";
    return out;
}

MenuRef findMenu(const std::string& name) {
    if (name == "apple") return GetAppleMenu();
    char* end = nullptr;
    const long id = std::strtol(name.c_str(), &end, 10);
    // Text counts as an ID only if strtol consumed all of it, so "12" is an ID and "12a" a title.
    // The empty check is needed because strtol also stops at the terminator for "", which would
    // then be looked up as ID 0.
    if (!name.empty() && *end == '\0') return GetMenuRef(MenuID(id));
    // If several bar menus share a title, the first one wins.
    for (MenuRef m : MenuBarMenus())
        if (m->title() == name) return m;
    return nullptr;
}

}  // namespace tb::test

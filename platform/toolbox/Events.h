// Events: {class, kind, typed parameters by four-character name, time}, sent to targets whose
// handler chains run newest first. A handler answering eventNotHandledErr passes the event on
// (down its target's chain, then to the parent target: menu -> application, control -> window ->
// application). A main queue with priorities, event-loop timers on the main run loop, a one-shot
// loop-entry observer, the input state and HICommand dispatch complete the model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tb {

using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using EventParamName = OSType;
using EventParamType = OSType;
using EventTime = double;  // seconds on the toolbox clock

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus userCanceledErr = -128;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHandlerAlreadyInstalledErr = -9866;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus eventInternalErr = -9868;

constexpr OSType fourCC(const char (&s)[5]) {
    return (OSType(std::uint8_t(s[0])) << 24) | (OSType(std::uint8_t(s[1])) << 16) |
           (OSType(std::uint8_t(s[2])) << 8) | OSType(std::uint8_t(s[3]));
}

// Event classes and kinds.
inline constexpr OSType kEventClassMouse = fourCC("mous");
inline constexpr OSType kEventClassKeyboard = fourCC("keyb");
inline constexpr OSType kEventClassApplication = fourCC("appl");
inline constexpr OSType kEventClassMenu = fourCC("menu");
inline constexpr OSType kEventClassWindow = fourCC("wind");
inline constexpr OSType kEventClassControl = fourCC("cntl");
inline constexpr OSType kEventClassCommand = fourCC("cmds");
inline constexpr std::uint32_t kEventMouseDown = 1, kEventMouseUp = 2, kEventMouseMoved = 5,
                               kEventMouseDragged = 6;
inline constexpr std::uint32_t kEventRawKeyDown = 1, kEventRawKeyRepeat = 2, kEventRawKeyUp = 3;
inline constexpr std::uint32_t kEventMenuBeginTracking = 1, kEventMenuEndTracking = 2, kEventMenuOpening = 4,
                               kEventMenuClosed = 5, kEventMenuTargetItem = 6, kEventMenuPopulate = 9;
// Custom-drawn items: the face asks the item's menu for its size and tells it when it is drawn.
inline constexpr std::uint32_t kEventMenuMeasureItemWidth = 100, kEventMenuMeasureItemHeight = 101,
                               kEventMenuDrawItem = 102;
inline constexpr std::uint32_t kEventCommandProcess = 1;

// Parameter names.
inline constexpr EventParamName kEventParamDirectObject = fourCC("----");
inline constexpr EventParamName kEventParamKeyCode = fourCC("kcod");
inline constexpr EventParamName kEventParamKeyModifiers = fourCC("kmod");
inline constexpr EventParamName kEventParamKeyMacCharCodes = fourCC("kchr");
inline constexpr EventParamName kEventParamMenuFirstOpen = fourCC("1sto");
inline constexpr EventParamName kEventParamMenuItemIndex = fourCC("item");
inline constexpr EventParamName kEventParamMenuContext = fourCC("mctx");
inline constexpr EventParamName kEventParamMenuItemWidth = fourCC("mitw");   // std::int16_t, set by a handler
inline constexpr EventParamName kEventParamMenuItemHeight = fourCC("mith");  // std::int16_t, set by a handler
inline constexpr EventParamName kEventParamMouseButton = fourCC("mbtn");
inline constexpr EventParamName kEventParamClickCount = fourCC("ccnt");
inline constexpr EventParamName kEventParamMouseLocation = fourCC("mloc");
inline constexpr EventParamName kEventParamWindowMouseLocation = fourCC("wmou");
inline constexpr EventParamName kEventParamWindowRef = fourCC("wind");

// Modifier bits of 'kmod' and of the input state.
inline constexpr std::uint32_t cmdKey = 0x0100, shiftKey = 0x0200, alphaLock = 0x0400, optionKey = 0x0800,
                               controlKey = 0x1000, rightShiftKey = 0x2000, rightOptionKey = 0x4000,
                               rightControlKey = 0x8000;

// Menu contexts of command events ('mctx' and HICommand).
inline constexpr std::uint32_t kMenuContextMenuBar = 1u << 0, kMenuContextPullDown = 1u << 8,
                               kMenuContextPopUp = 1u << 9, kMenuContextSubmenu = 1u << 10,
                               kMenuContextMenuBarTracking = 1u << 16, kMenuContextPopUpTracking = 1u << 17,
                               kMenuContextKeyMatching = 1u << 18, kMenuContextContextualMenu = 1u << 19;

class Menu;
using MenuRef = Menu*;
using MenuItemIndex = std::uint16_t;
using MenuCommand = std::uint32_t;

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// HICommand attributes: the command comes from a menu item (menu and index name it).
inline constexpr std::uint32_t kHICommandFromMenu = 0x1;

struct HICommand {
    std::uint32_t attributes = 0;
    MenuCommand commandID = 0;
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
};

class Window;
using WindowRef = Window*;

// A parameter keeps the type it was set with; a getter of another type answers
// eventParameterNotFoundErr, as a missing one does.
using EventParamValue = std::variant<bool, std::uint32_t, std::int32_t, std::uint16_t, std::int16_t, double,
                                     Point, MenuRef, WindowRef, HICommand, std::string>;

class Event {
  public:
    Event(OSType eventClass, std::uint32_t kind, EventTime when);
    OSType eventClass() const { return class_; }
    std::uint32_t kind() const { return kind_; }
    EventTime time() const { return time_; }
    void setTime(EventTime t) { time_ = t; }

    void set(EventParamName name, EventParamValue value) { params_.insert_or_assign(name, std::move(value)); }
    bool has(EventParamName name) const { return params_.count(name) != 0; }
    template <class T>
    OSStatus get(EventParamName name, T* out) const {
        auto it = params_.find(name);
        if (it == params_.end() || !std::holds_alternative<T>(it->second)) return eventParameterNotFoundErr;
        if (out) *out = std::get<T>(it->second);
        return noErr;
    }
    template <class T>
    std::optional<T> param(EventParamName name) const {
        T v{};
        if (get(name, &v) != noErr) return std::nullopt;
        return v;
    }
    const std::map<EventParamName, EventParamValue>& params() const { return params_; }

  private:
    OSType class_;
    std::uint32_t kind_;
    EventTime time_;
    std::map<EventParamName, EventParamValue> params_;
};
using EventRef = std::shared_ptr<Event>;

EventRef CreateEvent(OSType eventClass, std::uint32_t kind, EventTime when = -1);  // -1: now
EventTime GetCurrentEventTime();

// ---- Targets and handlers ----

struct EventTypeSpec {
    OSType eventClass;
    std::uint32_t eventKind;
};

class EventTarget;
struct HandlerCall;
using EventHandlerCallRef = HandlerCall*;
using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef, EventRef, void* userData);
struct InstalledHandler;
using EventHandlerRef = InstalledHandler*;

class EventTarget {
  public:
    explicit EventTarget(std::string name, EventTarget* parent = nullptr)
        : name_(std::move(name)), parent_(parent) {}
    ~EventTarget();
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;
    const std::string& name() const { return name_; }
    EventTarget* parent() const { return parent_; }
    void setParent(EventTarget* p) { parent_ = p; }

  private:
    std::string name_;
    EventTarget* parent_;
};

EventTarget* GetApplicationEventTarget();
EventTarget* GetMenuEventTarget(MenuRef menu);

// Installs a handler for the given event types. The same procedure with the same user data on the
// same target answers eventHandlerAlreadyInstalledErr.
OSStatus InstallEventHandler(EventTarget* target, EventHandlerProcPtr proc, std::vector<EventTypeSpec> types,
                             void* userData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef ref);
// Sends an event through the target's chain and its parents'; eventNotHandledErr when nobody took it.
OSStatus SendEventToEventTarget(EventRef event, EventTarget* target);
// From inside a handler: runs the rest of the chain (and the parents) for the same event.
OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef event);

// Every event sent to a target is shown to this observer first (the scripted driver's log).
using EventObserver = std::function<void(const Event&, const EventTarget&)>;
void SetEventObserver(EventObserver observer);

// ---- Windows and controls (targets only: the menu tools draw nothing themselves) ----

class Window {
  public:
    explicit Window(std::string title);
    EventTarget& target() { return target_; }
    const std::string& title() const { return title_; }

    // Where controls lie (window coordinates), so the toolbox can answer the control under a
    // point; the later area wins where two overlap.
    void addControlArea(OSType kind, double x, double y, double width, double height);
    // The kind of the control under a point ('sbar' for a scroll bar); 0 when none.
    OSType controlKindAt(Point where) const;

  private:
    struct ControlArea {
        OSType kind;
        double x, y, width, height;
    };
    std::string title_;
    EventTarget target_;
    std::vector<ControlArea> controls_;
};

inline constexpr OSType kControlKindScrollBar = fourCC("sbar");
// A face answers the control under a point of its own windows.
using ControlLocator = std::function<OSType(WindowRef window, Point where)>;
void SetControlLocator(ControlLocator locator);
OSType FindControlKindUnderPoint(WindowRef window, Point where);

class Control {
  public:
    Control(Window& window, OSType kind) : kind_(kind), target_("control", &window.target()) {}
    OSType kind() const { return kind_; }
    EventTarget& target() { return target_; }

  private:
    OSType kind_;
    EventTarget target_;
};

// ---- The main queue ----

enum EventPriority { kEventPriorityLow = 0, kEventPriorityStandard = 1, kEventPriorityHigh = 2 };

// Posts to the main queue; the event goes to `target` (the application when null) when the queue
// is pumped. Higher priorities first, in order of posting within one priority.
OSStatus PostEventToQueue(EventRef event, EventPriority priority, EventTarget* target = nullptr);
// Dispatches every queued event; answers how many.
std::size_t DispatchQueuedEvents();
std::size_t QueuedEventCount();

// ---- Event-loop timers (on the main run loop, so on its clock) ----

struct LoopTimer;
using EventLoopTimerRef = LoopTimer*;
using EventLoopTimerProcPtr = void (*)(EventLoopTimerRef, void* userData);

// `interval` 0 makes a one-shot timer.
OSStatus InstallEventLoopTimer(double delaySeconds, double intervalSeconds, EventLoopTimerProcPtr proc,
                               void* userData, EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);

// ---- The loop-entry observer ----

// Runs `callback` once, at the next entry of the main loop (EnterMainLoop).
void AddLoopEntryObserver(std::function<void()> callback);
// The host (or the driver) enters its main loop: pending entry observers run, once each.
void EnterMainLoop();

// ---- Input state ----

struct InputState {
    std::uint32_t buttons = 0;    // bit 0: primary
    Point mouse;                  // global position
    std::uint32_t modifiers = 0;  // cmdKey, shiftKey, ...
};
InputState& CurrentInputState();
std::uint32_t GetCurrentEventButtonState();
std::uint32_t GetCurrentKeyModifiers();
Point GetGlobalMouse();

// ---- Commands ----

// Sends kEventCommandProcess: to the item's menu when the command names one, else to the
// application. 'mctx' carries the menu context, 'kmod' the modifiers.
OSStatus ProcessHICommandWithContext(const HICommand& command, std::uint32_t menuContext,
                                     std::uint32_t modifiers);
inline OSStatus ProcessHICommand(const HICommand& command) {
    return ProcessHICommandWithContext(command, 0, GetCurrentKeyModifiers());
}

// The system's Apple-menu commands (About, preferences and the like) go here, not to the host: they
// are recorded, and what they do on this platform is the system handler's business.
using SystemCommandHandler = std::function<void(const HICommand&)>;
void SetSystemCommandHandler(SystemCommandHandler handler);
bool IsSystemCommand(MenuCommand command);

// Forgets every handler, queued event, timer and observer (tests start clean).
void ResetEventState();

}  // namespace tb

/*
 * Carries events from their senders to handlers, and holds the queue, timers and input state
 * around that. An event sent directly, pumped from the queue or built from a command ends up in
 * SendEventToEventTarget, which copies the target's handlers and lets walk offer the event to them
 * and then to the parent targets. The registry of handlers is shared by all of this and may change
 * while a walk runs, so walks work on copies and skip handlers marked as removed. Installing
 * handlers, sending events and installing timers assert the main thread.
 */
#include "platform/toolbox/Events.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/core/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/MainThread.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/SystemCommands.h"

namespace tb {

// Owned jointly by the registry and by the chains of running walks. Erasing it from the registry
// therefore does not free it under a walk; the removed flag is what tells that walk to skip it.
struct InstalledHandler {
    EventTarget* target;
    EventHandlerProcPtr proc;
    void* userData;
    std::vector<EventTypeSpec> types;
    bool removed = false;

    bool wants(const Event& e) const {
        for (const auto& t : types)
            if (t.eventClass == e.eventClass() && t.eventKind == e.kind()) return true;
        return false;
    }
};

// One step of a dispatch: the target being walked and how far down its chain we are.
struct HandlerCall {
    // The chain holds the handlers of this target alone; walk makes a new HandlerCall for the
    // parent.
    EventTarget* target;
    std::vector<std::shared_ptr<InstalledHandler>> chain;  // newest first, taken when the target was entered
    std::size_t next;
};

namespace {

struct QueuedEvent {
    EventRef event;
    EventTarget* target;
};

struct LoopTimerState;

struct State {
    EventTarget application{"application"};
    // Handlers are kept in order of installation, oldest first; dispatch copies the list in
    // reverse to run the newest first.
    std::map<EventTarget*, std::vector<std::shared_ptr<InstalledHandler>>> handlers;
    EventObserver observer;
    // Indexed by EventPriority, so the enum values must stay 0 to 2.
    std::deque<QueuedEvent> queue[3];
    std::vector<std::function<void()>> entryObservers;
    InputState input;
    SystemCommandHandler systemHandler;
};

State& state() {
    static State* s = new State;  // the model lives to the end of the process
    return *s;
}

OSStatus walk(HandlerCall& call, EventRef event);

// Runs the target's handlers from call.next on, then the parent target's.
OSStatus walk(HandlerCall& call, EventRef event) {
    while (call.next < call.chain.size()) {
        // The position moves on before the handler runs, so CallNextEventHandler resumes behind
        // the current handler and does not call it again. The local shared pointer keeps the
        // record alive even if the handler removes itself.
        auto h = call.chain[call.next++];
        if (h->removed || !h->wants(*event)) continue;
        const OSStatus s = h->proc(&call, event, h->userData);
        // Any other answer ends the walk, errors included: paramErr from a handler stops the event
        // just as noErr does.
        if (s != eventNotHandledErr) return s;
    }
    if (!call.target->parent()) return eventNotHandledErr;
    // The parent's handlers are copied only now, so one installed on the parent by a handler
    // further down still takes part in this dispatch.
    EventTarget* parent = call.target->parent();
    HandlerCall up{parent, {}, 0};
    auto it = state().handlers.find(parent);
    if (it != state().handlers.end()) up.chain.assign(it->second.rbegin(), it->second.rend());
    return walk(up, event);
}

}  // namespace

Event::Event(OSType eventClass, std::uint32_t kind, EventTime when)
    : class_(eventClass), kind_(kind), time_(when) {}

EventTime GetCurrentEventTime() {
    // A monotonic clock in seconds: good for ordering events and measuring the time between them,
    // not for telling the date.
    return std::chrono::duration<double>(tvx::processClock().monotonicNow()).count();
}

EventRef CreateEvent(OSType eventClass, std::uint32_t kind, EventTime when) {
    // Any negative time means now, not just the default -1.
    return std::make_shared<Event>(eventClass, kind, when < 0 ? GetCurrentEventTime() : when);
}

EventTarget::~EventTarget() {
    auto& hs = state().handlers;
    auto it = hs.find(this);
    if (it == hs.end()) return;
    // Marked before the list goes, because a walk in progress may still hold these handlers in its
    // copied chain.
    for (auto& h : it->second) h->removed = true;
    hs.erase(it);
}

EventTarget* GetApplicationEventTarget() {
    return &state().application;
}

EventTarget* GetMenuEventTarget(MenuRef menu) {
    return menu ? &menu->target() : nullptr;
}

OSStatus InstallEventHandler(EventTarget* target, EventHandlerProcPtr proc, std::vector<EventTypeSpec> types,
                             void* userData, EventHandlerRef* outRef) {
    TB_ASSERT_MAIN_THREAD();
    if (!target || !proc) return paramErr;
    auto& list = state().handlers[target];
    // The event types play no part in the comparison: the same procedure and user data with a
    // different type list still counts as a duplicate, and the installed list stays as it was.
    for (const auto& h : list)
        if (h->proc == proc && h->userData == userData) return eventHandlerAlreadyInstalledErr;
    auto h = std::make_shared<InstalledHandler>(InstalledHandler{target, proc, userData, std::move(types)});
    // The reference is the bare address of the record and owns nothing; it serves as a key for
    // RemoveEventHandler.
    if (outRef) *outRef = h.get();
    list.push_back(std::move(h));
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef ref) {
    if (!ref) return paramErr;
    // The reference is looked for, never followed: one removed already names nothing.
    for (auto& [target, list] : state().handlers) {
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h.get() == ref; });
        if (found == list.end()) continue;
        (*found)->removed = true;
        list.erase(found);
        return noErr;
    }
    return paramErr;
}

OSStatus SendEventToEventTarget(EventRef event, EventTarget* target) {
    TB_ASSERT_MAIN_THREAD();
    if (!event || !target) return paramErr;
    // The observer runs before the handlers are looked up and is told even when the target has
    // none.
    if (state().observer) state().observer(*event, *target);
    HandlerCall call{target, {}, 0};
    auto it = state().handlers.find(target);
    if (it != state().handlers.end()) call.chain.assign(it->second.rbegin(), it->second.rend());
    return walk(call, event);
}

OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef event) {
    if (!call || !event) return paramErr;
    // The copy starts at the position already moved past the current handler. With three handlers,
    // the newest runs with next at 1, so this walk covers entries 1 and 2 and then the parents.
    HandlerCall rest = *call;  // the caller's own walk goes no further once it returns
    const OSStatus s = walk(rest, event);
    call->next = call->chain.size();
    return s;
}

void SetEventObserver(EventObserver observer) {
    state().observer = std::move(observer);
}

Window::Window(std::string title)
    : title_(std::move(title)), target_("window", GetApplicationEventTarget()) {}

void Window::addControlArea(OSType kind, double x, double y, double width, double height) {
    controls_.push_back({kind, x, y, width, height});
}

OSType Window::controlKindAt(Point p) const {
    // Scanned from the last area added, which makes the later one win. The left and top edges
    // belong to an area, the right and bottom do not: x 10 with width 20 covers 10 up to but not
    // including 30, so areas side by side do not both claim the shared edge.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if (p.x >= it->x && p.x < it->x + it->width && p.y >= it->y && p.y < it->y + it->height)
            return it->kind;
    return 0;
}

namespace {
ControlLocator& controlLocator() {
    static auto* l = new ControlLocator;
    return *l;
}
}  // namespace

void SetControlLocator(ControlLocator locator) {
    controlLocator() = std::move(locator);
}

OSType FindControlKindUnderPoint(WindowRef window, Point where) {
    if (!window) return 0;
    // The locator's answer is final: when it says 0, the window's own areas are not tried.
    if (controlLocator()) return controlLocator()(window, where);
    return window->controlKindAt(where);
}

// ---- Queue ----

OSStatus PostEventToQueue(EventRef event, EventPriority priority, EventTarget* target) {
    // The priority becomes an array index below, so a value outside the enum must be refused here.
    if (!event || priority < kEventPriorityLow || priority > kEventPriorityHigh) return paramErr;
    state().queue[priority].push_back({std::move(event), target ? target : GetApplicationEventTarget()});
    return noErr;
}

std::size_t DispatchQueuedEvents() {
    std::size_t n = 0;
    for (;;) {
        auto& s = state();
        std::deque<QueuedEvent>* q = nullptr;
        // The search restarts at the highest priority for each event, so a high-priority event
        // posted by a handler overtakes standard ones already waiting.
        for (int p = kEventPriorityHigh; p >= kEventPriorityLow; --p)
            if (!s.queue[p].empty()) {
                q = &s.queue[p];
                break;
            }
        // The cap ends the pump when handlers keep posting new events. After 10000 dispatches the
        // rest stays queued for the next call.
        if (!q || n >= 10000) return n;
        // Taken off the queue before it is sent, since a handler may post, pump or reset the
        // queues itself. The handler's result is dropped and the event counted either way.
        QueuedEvent e = std::move(q->front());
        q->pop_front();
        SendEventToEventTarget(e.event, e.target);
        ++n;
    }
}

std::size_t QueuedEventCount() {
    const auto& s = state();
    return s.queue[0].size() + s.queue[1].size() + s.queue[2].size();
}

// ---- Timers ----

}  // namespace tb

struct tb::LoopTimer {
    tvx::RunLoop* loop;
    tvx::RunLoop::Id id;
    EventLoopTimerProcPtr proc;
    void* userData;
};

namespace tb {

namespace {

// Owns the timers, keyed by their own address. Presence in this map is the test for a live timer,
// made before the pointer is followed.
std::map<LoopTimer*, std::unique_ptr<LoopTimer>>& timers() {
    static auto* t = new std::map<LoopTimer*, std::unique_ptr<LoopTimer>>;
    return *t;
}

tvx::Nanos seconds(double s) {
    return std::chrono::duration_cast<tvx::Nanos>(std::chrono::duration<double>(s < 0 ? 0 : s));
}

}  // namespace

OSStatus InstallEventLoopTimer(double delaySeconds, double intervalSeconds, EventLoopTimerProcPtr proc,
                               void* userData, EventLoopTimerRef* outTimer) {
    TB_ASSERT_MAIN_THREAD();
    if (!proc) return paramErr;
    // The run loop is remembered so that a later removal goes to the same loop the timer was added
    // to.
    auto t = std::make_unique<LoopTimer>(LoopTimer{&tvx::RunLoop::current(), 0, proc, userData});
    LoopTimer* raw = t.get();
    // The first firing comes after the delay; a repeating timer then re-arms itself with its interval.
    auto fire = [raw, intervalSeconds]() {
        if (!timers().count(raw)) return;
        raw->proc(raw, raw->userData);
        if (!timers().count(raw)) return;  // removed by its own callback
        if (intervalSeconds > 0) {
            // The new id replaces that of the first firing, so RemoveEventLoopTimer cancels the
            // repeating timer. With a delay of 2 and an interval of 0.5, the callback is due after
            // 2 seconds and then about every half second.
            raw->id = raw->loop->addTimer(seconds(intervalSeconds), true, [raw] {
                if (timers().count(raw)) raw->proc(raw, raw->userData);
            });
        } else {
            // A one-shot timer is forgotten after its callback; removing it later answers
            // paramErr.
            timers().erase(raw);
        }
    };
    raw->id = raw->loop->addTimer(seconds(delaySeconds), false, fire);
    timers().emplace(raw, std::move(t));
    if (outTimer) *outTimer = raw;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer) {
    auto it = timers().find(timer);
    if (it == timers().end()) return paramErr;
    // The loop's timer goes first, because its id is stored in the record erased next.
    it->second->loop->removeTimer(it->second->id);
    timers().erase(it);
    return noErr;
}

// ---- Loop entry ----

void AddLoopEntryObserver(std::function<void()> callback) {
    if (callback) state().entryObservers.push_back(std::move(callback));
}

void EnterMainLoop() {
    // Taken out before any callback runs, so an observer added by a callback waits for the next
    // entry and does not disturb this iteration.
    auto pending = std::move(state().entryObservers);
    state().entryObservers.clear();
    for (auto& cb : pending) cb();
}

// ---- Input ----

InputState& CurrentInputState() {
    // A live reference: what a caller writes here is what the three getters below answer.
    return state().input;
}
std::uint32_t GetCurrentEventButtonState() {
    return state().input.buttons;
}
std::uint32_t GetCurrentKeyModifiers() {
    return state().input.modifiers;
}
Point GetGlobalMouse() {
    return state().input.mouse;
}

// ---- Commands ----

bool IsSystemCommand(MenuCommand c) {
    static const OSType system[] = {fourCC("abtm"), fourCC("soft"), fourCC("sysp"), fourCC("apwn"),
                                    fourCC("slep"), fourCC("rrst"), fourCC("rsdn"), fourCC("rest"),
                                    fourCC("shut"), fourCC("logo"), fourCC("rlgo"), fourCC("swlo"),
                                    fourCC("dokm"), fourCC("dokh"), fourCC("dlft"), fourCC("dbtm"),
                                    fourCC("drig"), fourCC("dokp"), fourCC("nprf")};
    return std::find(std::begin(system), std::end(system), c) != std::end(system);
}

void SetSystemCommandHandler(SystemCommandHandler handler) {
    state().systemHandler = std::move(handler);
}

OSStatus ProcessHICommandWithContext(const HICommand& command, std::uint32_t menuContext,
                                     std::uint32_t modifiers) {
    auto e = CreateEvent(kEventClassCommand, kEventCommandProcess);
    e->set(kEventParamDirectObject, command);
    e->set(kEventParamKeyModifiers, modifiers);
    // Without a menu the parameter is absent, not 0, so a handler asking for it gets
    // eventParameterNotFoundErr.
    if (command.menu) e->set(kEventParamMenuContext, menuContext);
    EventTarget* target = command.menu ? &command.menu->target() : GetApplicationEventTarget();
    OSStatus s = SendEventToEventTarget(e, target);
    // What nobody took and belongs to the system's Apple menu is the system's to carry out.
    if (s == eventNotHandledErr && IsSystemCommand(command.commandID) && command.menu &&
        command.menu == GetAppleMenuRef()) {
        if (state().systemHandler)
            state().systemHandler(command);
        else
            PerformSystemCommand(command);
        s = noErr;
    }
    return s;
}

void ResetEventState() {
    auto& s = state();
    // Marking comes before clearing, so that a walk which is calling this skips the handlers left
    // in its chain.
    for (auto& [target, list] : s.handlers)
        for (auto& h : list) h->removed = true;
    s.handlers.clear();
    for (auto& q : s.queue) q.clear();
    s.entryObservers.clear();
    s.input = InputState{};
    s.observer = nullptr;
    s.systemHandler = nullptr;
    // The loops must let go of their timers while the records holding the ids still exist.
    for (auto& [raw, t] : timers()) t->loop->removeTimer(t->id);
    timers().clear();
}

}  // namespace tb

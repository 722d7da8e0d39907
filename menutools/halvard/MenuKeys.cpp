// Keys in open menus, the small submenu font and press-and-hold: the conveniences that live beside
// the contextual-menu engine. Every handler here only observes and answers eventNotHandledErr, so
// the menus and the host see every event as usual.
#include <cctype>
#include <thread>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/ContextualEngine.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemProperties.h"
#include "platform/desktop/FileManager.h"
#include "platform/desktop/Udisks.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/FinderSuite.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/bus/Session.h"

namespace halvard {

namespace {

// Compared as a whole string in InstallNoHandsHandler; press-and-hold is installed only in the
// application with this ID.
constexpr const char* kFinderApplicationID = "com.unknown.by-creator.0x464E4452.0x4D414353";

// State shared by two separate features: the first two fields serve keys in open menus, the rest
// serve press-and-hold.
struct KeysState {
    tb::MenuID lastMenu = 0;  // the last targeted menu, by ID (it may be gone since)
    tb::MenuItemIndex lastItem = 0;
    tb::EventHandlerRef noHandsHandler = nullptr;
    // Seconds the button must be held before the timer fires.
    float delay = 1.0f;
    // Null whenever no timer is pending; startNoHandsTimer and stopNoHandsTimer rely on that.
    tb::EventLoopTimerRef timer = nullptr;
    // Pointer position when the timer was started; the hold counts only if the pointer is still
    // exactly there.
    tb::Point timerMouse;
    tb::EventRef mouseDown;  // the kept copy of the qualifying mouse-down
};
KeysState& keys() {
    static auto* k = new KeysState;
    return *k;
}

// Looks through the process list at each call and keeps no record, so callers handle its absence
// each time.
std::optional<tb::bus::ProcessRecord> finder() {
    for (const auto& p : tb::bus::ProcessList())
        if (p.type == tb::fourCharText(tb::kFinderType) && p.creator == tb::fourCharText(tb::kFinderCreator))
            return p;
    return std::nullopt;
}

// The send result and the reply are dropped, so callers do not learn whether the request
// succeeded.
void sendToFinder(const tb::bus::ProcessRecord& to, tb::OSType eventClass, tb::OSType eventID,
                  tb::AEDesc object) {
    tb::AEDesc event = tb::CreateAppleEvent(eventClass, eventID,
                                            tb::MakeTypeDesc(tb::typeApplSignature, tb::kFinderCreator));
    tb::AEPutParamDesc(event, tb::keyDirectObject, std::move(object));
    tb::bus::Bytes reply;
    tb::bus::SendAppleEvent(to, tb::encodeAEDesc(event), &reply);
}

// Key events do not say which item is highlighted, so each target-item event is remembered and the
// next key press is applied to that item.
tb::OSStatus menuKeyEventHandler(tb::EventHandlerCallRef, tb::EventRef event, void*) {
    if (event->eventClass() == tb::kEventClassMenu && event->kind() == tb::kEventMenuTargetItem) {
        tb::MenuRef menu = event->param<tb::MenuRef>(tb::kEventParamDirectObject).value_or(nullptr);
        // 0 stands for no menu, and the key branch below then does nothing.
        keys().lastMenu = menu ? tb::GetMenuID(menu) : 0;
        keys().lastItem = event->param<std::uint16_t>(tb::kEventParamMenuItemIndex).value_or(0);
    } else if (event->eventClass() == tb::kEventClassKeyboard && event->kind() == tb::kEventRawKeyDown) {
        const std::string chars = event->param<std::string>(tb::kEventParamKeyMacCharCodes).value_or("");
        // The ID is resolved only now, because a kept pointer could outlive its menu.
        tb::MenuRef menu = keys().lastMenu ? tb::GetMenuRef(keys().lastMenu) : nullptr;
        // The result is ignored on purpose: the key event goes on to the menu whether or not it
        // was acted on.
        if (!chars.empty() && menu) HandleMenuKey(menu, keys().lastItem, chars[0]);
    }
    return tb::eventNotHandledErr;
}

void stopNoHandsTimer() {
    if (keys().timer) tb::RemoveEventLoopTimer(keys().timer);
    keys().timer = nullptr;
}

// Turns a held press into a contextual click: it posts a mouse-up that ends the original press,
// then the kept mouse-down again as a control-click of button 2.
void noHandsTimerFired(tb::EventLoopTimerRef, void*) {
    KeysState& k = keys();
    k.timer = nullptr;  // a one-shot timer is gone once it fired
    // The button must still be down and the pointer must not have moved at all since the timer
    // started; otherwise nothing is posted.
    if ((tb::GetCurrentEventButtonState() & 1) && tb::GetGlobalMouse() == k.timerMouse && k.mouseDown) {
        const tb::EventTime now = tb::GetCurrentEventTime();
        auto up = tb::CreateEvent(tb::kEventClassMouse, tb::kEventMouseUp, now);
        // The mouse-up takes these parameters from the original press so that it belongs to the
        // same place and window. Names the press did not carry are skipped.
        for (tb::EventParamName name :
             {tb::kEventParamKeyModifiers, tb::kEventParamClickCount, tb::kEventParamMouseButton,
              tb::kEventParamMouseLocation, tb::kEventParamWindowMouseLocation, tb::kEventParamWindowRef,
              tb::fourCC("chor"), tb::fourCC("tblt"), tb::fourCC("tbrc"), tb::fourCC("tbpx")}) {
            auto it = k.mouseDown->params().find(name);
            if (it != k.mouseDown->params().end()) up->set(name, it->second);
        }
        // Posted before the new mouse-down, so that the first press is finished when the second
        // one arrives.
        tb::PostEventToQueue(up, tb::kEventPriorityHigh);
        // Must follow the loop above, which still reads the kept copy.
        tb::EventRef click = std::move(k.mouseDown);
        click->set(tb::kEventParamKeyModifiers, std::uint32_t(tb::controlKey));
        click->set(tb::kEventParamMouseButton, std::uint32_t(2));
        // The copy still bears the time of the original press, which would put it before the
        // mouse-up just posted.
        click->setTime(now);
        tb::PostEventToQueue(click, tb::kEventPriorityHigh);
    }
    stopNoHandsTimer();
}

void startNoHandsTimer() {
    KeysState& k = keys();
    // A second start would overwrite the handle of the pending timer, which could then no longer
    // be removed.
    if (k.timer) return;
    k.timerMouse = tb::GetGlobalMouse();
    tb::InstallEventLoopTimer(k.delay, 0, noHandsTimerFired, nullptr, &k.timer);
}

tb::OSStatus noHandsMouseHandler(tb::EventHandlerCallRef, tb::EventRef event, void*) {
    if (event->eventClass() != tb::kEventClassMouse) return tb::eventNotHandledErr;
    // Of the kinds installed, this leaves mouse-up and drag: either one ends the hold.
    if (event->kind() != tb::kEventMouseDown) {
        stopNoHandsTimer();
        return tb::eventNotHandledErr;
    }
    // Asked at each press, not when the handler is installed.
    if (!AppPrefsGetBoolean(kHalvardDomain, ApplicationID(), "CMNoHands")) return tb::eventNotHandledErr;
    const std::uint32_t mods = event->param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
    const std::uint32_t clicks = event->param<std::uint32_t>(tb::kEventParamClickCount).value_or(0);
    const std::uint32_t button = event->param<std::uint32_t>(tb::kEventParamMouseButton).value_or(0);
    const tb::WindowRef window = event->param<tb::WindowRef>(tb::kEventParamWindowRef).value_or(nullptr);
    // Only a plain single click of button 1 inside a window qualifies. The current button state is
    // checked too, since the button may be up again by the time the event is handled.
    if (!(tb::GetCurrentEventButtonState() & 1) || button != 1 || clicks != 1 || mods != 0 || !window)
        return tb::eventNotHandledErr;
    const tb::Point local = event->param<tb::Point>(tb::kEventParamWindowMouseLocation).value_or(tb::Point{});
    // Holding the button in a scroll bar is ordinary scrolling and must not open a menu. The
    // coordinates are cut to whole numbers for the lookup, so 10.7 becomes 10.
    if (tb::FindControlKindUnderPoint(window, tb::Point{double(long(local.x)), double(long(local.y))}) ==
        tb::kControlKindScrollBar)
        return tb::eventNotHandledErr;
    // A separate event is needed because the timer later changes modifiers, button and time, while
    // the original goes on to other handlers.
    auto copy = tb::CreateEvent(event->eventClass(), event->kind(), event->time());
    for (const auto& [name, value] : event->params()) copy->set(name, value);
    keys().mouseDown = std::move(copy);
    startNoHandsTimer();
    return tb::eventNotHandledErr;
}

}  // namespace

// Acts on E (eject) and I (information) in either case, for items that carry a file reference.
// True means the key was taken up, not that the request succeeded.
bool HandleMenuKey(tb::MenuRef menu, tb::MenuItemIndex item, char character) {
    // Bytes from 0x80 up skip toupper and stay above the ASCII range, so they match neither
    // letter.
    const int c = (static_cast<unsigned char>(character) < 0x80)
                      ? std::toupper(static_cast<unsigned char>(character))
                      : static_cast<unsigned char>(character);
    const auto ref = GetItemFileRef(menu, item);
    if (!ref) return false;
    if (c == 'E') {
        tb::LSItemInfo info;
        // E applies to volumes only; on another file, or when its information cannot be read, the
        // key is not taken.
        if (tb::LSCopyItemInfoForPath(ref->path, &info) != tvx::kPlatformOK ||
            !(info.flags & tb::kLSItemInfoIsVolume))
            return false;
        if (const auto f = finder()) {
            tb::AEDesc fss;
            tb::AECoerceDesc(tb::MakeDesc(tb::typeFSRef, tb::encodeMenuFileRef(ToMenuFileRef(*ref))),
                             tb::typeFSS, &fss);
            sendToFinder(*f, tb::kAEFinderSuite, tb::kAEEject, fss);
        } else {
            // On the desktop: UDisks unmounts and ejects, off the menu's thread; the end is logged.
            std::thread([path = ref->path] {
                // The thread works on its own copy of the path, because ref is local to
                // HandleMenuKey, which does not wait for the thread.
                std::string error;
                if (!tvx::desktop::EjectMountedVolume(path, &error))
                    LogLine("cannot eject " + path + ": " + error);
            }).detach();
        }
        return true;
    }
    if (c == 'I') {
        if (const auto f = finder()) {
            const std::string url = tb::FileURLForPath(ref->path);
            sendToFinder(*f, tb::kAEInfoWindowClass, tb::kAEInfoWindowID,
                         tb::MakeDesc(tb::typeFileURL, std::vector<std::uint8_t>(url.begin(), url.end())));
            // Delivering the event does not bring the process forward, so that is a step of its
            // own.
            tb::bus::ActivateProcess(*f);
        } else if (!tvx::desktop::ShowItemProperties({ref->path})) {
            LogLine("no file manager answers to show the information of " + ref->path);
        }
        return true;
    }
    return false;
}

// Returns the handler reference only from the call that really installed it; null comes back for a
// null menu, for a failure and for a menu that already has the handler.
tb::EventHandlerRef InstallMenuHandlers(tb::MenuRef menu) {
    if (!menu) return nullptr;
    tb::EventHandlerRef ref = nullptr;
    const tb::OSStatus s = tb::InstallEventHandler(
        tb::GetMenuEventTarget(menu), menuKeyEventHandler,
        {{tb::kEventClassKeyboard, tb::kEventRawKeyDown}, {tb::kEventClassMenu, tb::kEventMenuTargetItem}},
        nullptr, &ref);
    // A repeated install on the same menu is expected and is not logged.
    if (s != tb::noErr && s != tb::eventHandlerAlreadyInstalledErr)
        LogLine("InstallMenuEventHandler fails with #" + std::to_string(s));
    const ModuleState& st = State();
    // Runs whatever the install gave, so the small font does not depend on the handler. The two
    // menus named here keep their own font.
    if (st.settings.smallSubmenus && menu != st.appleMenu && menu != st.contextualDescMenu)
        menu->font() = tb::MenuItemFont{tb::ApplicationFontFamily(), tb::SmallSystemFontSize()};
    return s == tb::noErr ? ref : nullptr;
}

void InstallNoHandsHandler() {
    KeysState& k = keys();
    // Read before the early returns, so calling this again picks up a changed delay even when the
    // handler is already in place.
    const float delay = AppPrefsGetFloat(kHalvardDomain, kAppPrefsGlobalID, "CMNoHandsDelay");
    // Zero or a negative value falls back to one second.
    k.delay = delay > 0 ? delay : 1.0f;
    if (k.noHandsHandler) return;
    if (AppPrefsGetBundleID(nullptr).str() != kFinderApplicationID) return;
    // Mouse-up and drag are registered along with mouse-down because they cancel the pending
    // timer.
    const tb::OSStatus s = tb::InstallEventHandler(tb::GetApplicationEventTarget(), noHandsMouseHandler,
                                                   {{tb::kEventClassMouse, tb::kEventMouseDown},
                                                    {tb::kEventClassMouse, tb::kEventMouseUp},
                                                    {tb::kEventClassMouse, tb::kEventMouseDragged}},
                                                   nullptr, &k.noHandsHandler);
    if (s != tb::noErr) LogLine("InstallMenuEventHandler fails with #" + std::to_string(s));
}

bool NoHandsHandlerInstalled() {
    return keys().noHandsHandler != nullptr;
}

void ResetMenuKeys() {
    // Has to come first: the assignment below forgets the timer's handle, and a timer still
    // pending would then fire on the fresh state.
    stopNoHandsTimer();
    keys() = KeysState{};
}

// Can be called repeatedly: the settings and the delay are read anew, while the mouse handler and
// the menu patch are installed only if they are not yet in place.
void InitContextualMenus() {
    ReadContextualSettings();
    InstallNoHandsHandler();
    if (!ContextualEngineInstalled()) InstallContextualMenuPatch();
}

}  // namespace halvard

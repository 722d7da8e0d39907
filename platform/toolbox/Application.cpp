/*
 * Provides a shared application object and its main menu as runtime classes, and routes events
 * through them by message. SendKeyDown wraps a toolbox event and passes it to SendEvent, which
 * sends "sendEvent:"; the standard implementation tries the menu first and then the host's
 * delivery. RegisterApplication has to run first, since without it events are dropped. All of this
 * shares one state object that has no lock.
 */
#include "platform/toolbox/Application.h"

#include "platform/toolbox/MainThread.h"
#include "platform/toolbox/Menus.h"

namespace tb::app {

namespace {

using namespace tb::objc;

struct AppState {
    Object application;
    Object mainMenu;
    EventDelivery delivery;
    bool declines = false;
    bool registered = false;
};

AppState& st() {
    static AppState* s = new AppState;
    return *s;
}

id applicationMenu(id, SEL) {
    return &st().mainMenu;
}

// False means "not taken", which makes applicationSendEvent pass the key on to the delivery.
bool menuPerformKeyEquivalent(id, SEL, id event) {
    if (st().declines || !event) return false;
    auto* e = static_cast<EventObject*>(event);
    return e->eventRef && IsMenuKeyEvent(nullptr, e->eventRef, 0, nullptr, nullptr);
}

void applicationSendEvent(id self, SEL, id event) {
    if (!event) return;
    auto* e = static_cast<EventObject*>(event);
    // A key down without a modifiers parameter counts as having no command key. Menu and key
    // equivalent are reached by message, so replaced methods take part too.
    if (e->type == NSKeyDown && e->eventRef &&
        (e->eventRef->param<std::uint32_t>(kEventParamKeyModifiers).value_or(0) & cmdKey)) {
        id menu = msgSend<id>(self, sel_registerName("menu"));
        if (menu && msgSend<bool>(menu, sel_registerName("performKeyEquivalent:"), event)) return;
    }
    if (st().delivery) st().delivery(*e);
}

IMP originalSendEvent() {
    return reinterpret_cast<IMP>(&applicationSendEvent);
}

}  // namespace

// Calling it again replaces the delivery but adds methods only to a missing class, so a redirected
// "sendEvent:" stays in force.
id RegisterApplication(EventDelivery delivery) {
    TB_ASSERT_MAIN_THREAD();
    auto& s = st();
    s.delivery = std::move(delivery);
    // A reset of the runtime forgets the classes: register them again whenever they are missing.
    Class* appClass = objc_getClass("NSApplication");
    if (!appClass) {
        appClass = objc_registerClass("NSApplication", nullptr);
        class_addMethod(appClass, sel_registerName("sendEvent:"), originalSendEvent());
        class_addMethod(appClass, sel_registerName("menu"), reinterpret_cast<IMP>(&applicationMenu));
    }
    Class* menuClass = objc_getClass("NSMenu");
    if (!menuClass) {
        menuClass = objc_registerClass("NSMenu", nullptr);
        class_addMethod(menuClass, sel_registerName("performKeyEquivalent:"),
                        reinterpret_cast<IMP>(&menuPerformKeyEquivalent));
    }
    s.application.isa = appClass;
    s.mainMenu.isa = menuClass;
    s.registered = true;
    return &s.application;
}

id SharedApplication() {
    auto& s = st();
    // After a runtime reset the stored class no longer matches the registered one, so this answers
    // null until the host registers again.
    return s.registered && objc_getClass("NSApplication") == s.application.isa ? &s.application : nullptr;
}

void SendEvent(EventObject& event) {
    if (id app = SharedApplication())
        msgSend<void>(app, sel_registerName("sendEvent:"), static_cast<id>(&event));
}

void SendKeyDown(const EventRef& keyDown) {
    auto object = makeEventObject(NSKeyDown, keyDown);
    SendEvent(*object);
}

void SetMainMenuDeclinesKeyEquivalents(bool decline) {
    st().declines = decline;
}

// Compares the method's current implementation with the pointer used at registration; without an
// application the answer is false.
bool SendEventIsPatched() {
    id app = SharedApplication();
    Method* m = app ? class_getInstanceMethod(app->isa, sel_registerName("sendEvent:")) : nullptr;
    return m && method_getImplementation(m) != originalSendEvent();
}

}  // namespace tb::app

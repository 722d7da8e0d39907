// The framework layer's application object, for hosts built on it: the class "NSApplication"
// with "sendEvent:" and "menu", and the class "NSMenu" whose "performKeyEquivalent:" performs a
// key equivalent of the menu bar. A host without the framework layer (a plain toolbox program)
// registers none of them, and modules that look for the class find nothing.
//
// The standard "sendEvent:" offers a key down with the command key to the main menu first, as the
// framework does; every other event, and a command key no item takes, goes to the host's delivery
// (its focused view). Modules may redirect "sendEvent:"; hosts always send through the method as
// it stands.
#pragma once

#include <functional>

#include "platform/toolbox/Runtime.h"

namespace tb::app {

using EventDelivery = std::function<void(objc::EventObject& event)>;

// Registers the classes (once) and answers the shared application; `delivery` takes the events
// that reach the application's own handling.
objc::id RegisterApplication(EventDelivery delivery);
// The shared application; null when the host registered none.
objc::id SharedApplication();

// Sends an event object through the application's current "sendEvent:".
void SendEvent(objc::EventObject& event);
// A key down of the toolbox (its code, modifiers and characters) as an event object, sent.
void SendKeyDown(const EventRef& keyDown);

// Whether the main menu answers NO to every "performKeyEquivalent:" (a host setting).
void SetMainMenuDeclinesKeyEquivalents(bool decline);

// Whether "sendEvent:" runs another implementation than the one it was registered with.
bool SendEventIsPatched();

}  // namespace tb::app

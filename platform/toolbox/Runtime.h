// The object runtime the menu tools look into: classes found by name, instance methods by
// selector name, each implementation in a slot that can be replaced (a patch keeps the old
// implementation and calls it). Only hosts built on the framework layer register the application
// class "NSApplication"; a host without it is a plain toolbox application. Event objects
// ("NSEvent") answer "type" and "_eventRef" (the toolbox event behind them).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/Events.h"

namespace tb::objc {

struct Selector;
using SEL = const Selector*;
class Class;
struct Method;
// An implementation, cast by its caller to the signature it has (receiver, selector, arguments...).
using IMP = void (*)();

struct Object {
    Class* isa = nullptr;
    virtual ~Object() = default;
};
using id = Object*;

SEL sel_registerName(const char* name);  // one selector per name
const char* sel_getName(SEL sel);

// Registers a class (its superclass may be null); answers the existing one when the name is taken.
Class* objc_registerClass(const char* name, Class* superclass);
Class* objc_getClass(const char* name);  // null when no class has the name
const char* class_getName(const Class* cls);
Class* class_getSuperclass(const Class* cls);
// Adds a method to the class itself; false when the class has one for the selector already.
bool class_addMethod(Class* cls, SEL sel, IMP imp);
// The method for a selector in the class or its superclasses; null when none.
Method* class_getInstanceMethod(Class* cls, SEL sel);
IMP method_getImplementation(const Method* m);
// Replaces the implementation; answers the one it replaced.
IMP method_setImplementation(Method* m, IMP imp);
// Every method of every class whose implementation is `imp` now (the methods a patch of that
// code redirects).
std::vector<Method*> methodsWithImplementation(IMP imp);

// Sends a message: the receiver's class (or a superclass) implements it, with signature R(id, SEL, A...).
template <class R, class... A>
R msgSend(id receiver, SEL sel, A... args) {
    Method* m = receiver ? class_getInstanceMethod(receiver->isa, sel) : nullptr;
    if (!m) return R();
    return reinterpret_cast<R (*)(id, SEL, A...)>(method_getImplementation(m))(receiver, sel, args...);
}

// An event object of the framework layer: its type (10 for a key down) and the toolbox event.
inline constexpr std::int64_t NSKeyDown = 10;
struct EventObject : Object {
    std::int64_t type = 0;
    EventRef eventRef;
};
// The class "NSEvent" (registered on first use) and a new event object of it.
Class* eventClass();
std::unique_ptr<EventObject> makeEventObject(std::int64_t type, EventRef event);

// Forgets every class but the event class (tests start clean).
void ResetRuntime();

}  // namespace tb::objc

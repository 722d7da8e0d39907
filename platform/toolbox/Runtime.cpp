/*
 * Keeps process-wide tables of selectors and classes and finds methods by walking from a class up
 * its superclasses. Selectors are unique per name, so method tables compare them by address.
 * Methods live in their own allocations, so a Method pointer stays valid while others are added,
 * and replacing its implementation affects the next msgSend. The tables take no lock.
 */
#include "platform/toolbox/Runtime.h"

#include <map>
#include <memory>

namespace tb::objc {

struct Selector {
    std::string name;
};

struct Method {
    SEL sel;
    IMP imp;
};

class Class {
  public:
    Class(std::string name, Class* super) : name_(std::move(name)), super_(super) {}
    std::string name_;
    Class* super_;
    std::map<SEL, std::unique_ptr<Method>> methods_;
};

namespace {

struct Registry {
    std::map<std::string, std::unique_ptr<Selector>> selectors;
    std::map<std::string, std::unique_ptr<Class>> classes;
    std::vector<std::unique_ptr<Class>> retired;  // classes forgotten by a reset stay valid for old objects
};

// Allocated once and never destroyed, so classes and selectors remain usable while other statics
// are torn down at exit.
Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

std::int64_t eventType(id self, SEL) {
    return static_cast<EventObject*>(self)->type;
}
// The pointer is borrowed: the event object keeps its own reference.
Event* eventRef(id self, SEL) {
    return static_cast<EventObject*>(self)->eventRef.get();
}

}  // namespace

SEL sel_registerName(const char* name) {
    if (!name) return nullptr;
    auto& s = reg().selectors[name];
    if (!s) s = std::make_unique<Selector>(Selector{name});
    return s.get();
}

const char* sel_getName(SEL sel) {
    return sel ? sel->name.c_str() : "";
}

// When the name is taken, the superclass passed here is ignored.
Class* objc_registerClass(const char* name, Class* superclass) {
    if (!name || !*name) return nullptr;
    auto& c = reg().classes[name];
    if (!c) c = std::make_unique<Class>(name, superclass);
    return c.get();
}

Class* objc_getClass(const char* name) {
    if (!name) return nullptr;
    // Looking the event class up also creates it, so callers need not have made an event first.
    if (std::string_view(name) == "NSEvent") return eventClass();
    auto it = reg().classes.find(name);
    return it == reg().classes.end() ? nullptr : it->second.get();
}

const char* class_getName(const Class* cls) {
    return cls ? cls->name_.c_str() : "nil";
}
Class* class_getSuperclass(const Class* cls) {
    return cls ? cls->super_ : nullptr;
}

// Only the class's own table is checked, so a subclass can override an inherited method.
bool class_addMethod(Class* cls, SEL sel, IMP imp) {
    if (!cls || !sel || !imp || cls->methods_.count(sel)) return false;
    cls->methods_.emplace(sel, std::make_unique<Method>(Method{sel, imp}));
    return true;
}

// The nearest class wins. The limit of 64 levels ends the walk even if the superclass links form a
// loop.
Method* class_getInstanceMethod(Class* cls, SEL sel) {
    for (int depth = 0; cls && depth < 64; cls = cls->super_, ++depth) {
        auto it = cls->methods_.find(sel);
        if (it != cls->methods_.end()) return it->second.get();
    }
    return nullptr;
}

IMP method_getImplementation(const Method* m) {
    return m ? m->imp : nullptr;
}

IMP method_setImplementation(Method* m, IMP imp) {
    if (!m || !imp) return nullptr;
    IMP old = m->imp;
    m->imp = imp;
    return old;
}

// Covers registered classes only; those retired by ResetRuntime are not searched.
std::vector<Method*> methodsWithImplementation(IMP imp) {
    std::vector<Method*> out;
    if (!imp) return out;
    for (auto& [name, cls] : reg().classes)
        for (auto& [sel, m] : cls->methods_)
            if (m->imp == imp) out.push_back(m.get());
    return out;
}

Class* eventClass() {
    auto& c = reg().classes["NSEvent"];
    if (!c) {
        c = std::make_unique<Class>("NSEvent", nullptr);
        class_addMethod(c.get(), sel_registerName("type"), reinterpret_cast<IMP>(&eventType));
        class_addMethod(c.get(), sel_registerName("_eventRef"), reinterpret_cast<IMP>(&eventRef));
    }
    return c.get();
}

std::unique_ptr<EventObject> makeEventObject(std::int64_t type, EventRef event) {
    auto e = std::make_unique<EventObject>();
    e->isa = eventClass();
    e->type = type;
    e->eventRef = std::move(event);
    return e;
}

void ResetRuntime() {
    auto& r = reg();
    for (auto it = r.classes.begin(); it != r.classes.end();) {
        if (it->first == "NSEvent") {
            ++it;
            continue;
        }
        // Moved aside before the map entry goes, so isa pointers in existing objects still point
        // at a class.
        r.retired.push_back(std::move(it->second));
        it = r.classes.erase(it);
    }
}

}  // namespace tb::objc

// KeystaveModule: lets the menus see each key down before the application does, in applications
// built on the framework layer that are not on the shortcut customiser's exclude list. When a key
// matches an item's key equivalent, the main menu performs the item and the application never
// receives the key.
#include "menutools/appsettings/AppSettings.h"
#include "menutools/module/KeystaveDomain.h"
#include "platform/graftwork/Graftwork.h"
#include "platform/toolbox/Keyboard.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/Runtime.h"

using namespace tb::objc;

namespace {

using SendEventIMP = void (*)(id application, SEL selector, id event);

// Written once on the main thread: the replaced "sendEvent:" at load, the selectors at first use.
SendEventIMP g_replacedSendEvent = nullptr;
SEL g_typeSel = nullptr;
SEL g_eventRefSel = nullptr;
SEL g_menuSel = nullptr;
SEL g_performKeyEquivalentSel = nullptr;

void KeystaveSendEvent(id application, SEL selector, id event) {
    if (!g_typeSel) {
        g_typeSel = sel_registerName("type");
        g_eventRefSel = sel_registerName("_eventRef");
        g_menuSel = sel_registerName("menu");
        g_performKeyEquivalentSel = sel_registerName("performKeyEquivalent:");
    }
    if (event && msgSend<std::int64_t>(event, g_typeSel) == NSKeyDown) {
        tb::Event* carbon = msgSend<tb::Event*>(event, g_eventRefSel);
        // A reference that owns nothing: the event object keeps its event alive for this call.
        const tb::EventRef borrowed(tb::EventRef(), carbon);
        if (carbon && tb::IsMenuKeyEvent(nullptr, borrowed, tb::kMenuEventQueryOnly, nullptr, nullptr)) {
            const std::uint32_t keyCode = carbon->param<std::uint32_t>(tb::kEventParamKeyCode).value_or(0);
            const std::uint32_t modifiers =
                carbon->param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
            // Plain Delete stays with the application (a text field deletes with it).
            if (!(keyCode == tb::kVK_Delete && modifiers == 0)) {
                id mainMenu = msgSend<id>(application, g_menuSel);
                if (mainMenu && msgSend<bool>(mainMenu, g_performKeyEquivalentSel, event)) return;
            }
        }
    }
    g_replacedSendEvent(application, selector, event);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void GRWBundleMain(tb::Bundle*) {
    AppPrefsSetModuleMode(true);
    // Decided once, at load: the host keeps (or lacks) the hook until it is launched again.
    if (AppPrefsIsBundleExcluded(kKeystaveDomain, nullptr)) return;
    Class* application = objc_getClass("NSApplication");
    if (!application) return;
    Method* sendEvent = class_getInstanceMethod(application, sel_registerName("sendEvent:"));
    if (!sendEvent) return;
    void* replaced = GRWPatchCreate(reinterpret_cast<const void*>(method_getImplementation(sendEvent)),
                                    reinterpret_cast<const void*>(&KeystaveSendEvent));
    if (replaced) g_replacedSendEvent = reinterpret_cast<SendEventIMP>(replaced);
}

extern "C" __attribute__((visibility("default"))) void* GRWBundleMessage(const char*, const tb::PlistData*) {
    return nullptr;
}

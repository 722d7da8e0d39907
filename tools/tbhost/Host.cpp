#include "tools/tbhost/Host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Application.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Keyboard.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/script/Dump.h"

namespace tbhost {

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: tb-host [--qt] [--bundle X.app] [--menus file.menus] [--no-appkit]\n"
        "               [--decline-key-equivalents] [--serve] [--quit-after <seconds>]\n"
        "               [--post-notification <name>] [--events] [--session] [--select a,b] [script]\n");
    return false;
}

void eraseLastCharacter(std::string* text) {
    if (text->empty()) return;
    std::size_t i = text->size() - 1;
    while (i > 0 && (static_cast<unsigned char>((*text)[i]) & 0xC0) == 0x80) --i;  // UTF-8 continuation bytes
    text->erase(i);
}

tb::OSStatus logCommand(tb::EventHandlerCallRef, tb::EventRef event, void* host) {
    tb::HICommand c;
    if (event->get(tb::kEventParamDirectObject, &c) != tb::noErr) return tb::eventNotHandledErr;
    static_cast<Host*>(host)->log("command " + tb::test::formatCode(c.commandID) +
                                  " menu=" + std::to_string(c.menu ? tb::GetMenuID(c.menu) : 0) +
                                  " item=" + std::to_string(c.index));
    return tb::noErr;
}

// Without the framework layer the field is an application handler: keys without the command key
// are its, the rest go on to the menus' key equivalents.
tb::OSStatus fieldHandler(tb::EventHandlerCallRef, tb::EventRef event, void* host) {
    const std::uint32_t mods = event->param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
    if (mods & tb::cmdKey) return tb::eventNotHandledErr;
    static_cast<Host*>(host)->keyToField(*event);
    return tb::noErr;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--qt")
            o->qt = true;
        else if (a == "--no-appkit")
            o->noAppkit = true;
        else if (a == "--decline-key-equivalents")
            o->declineKeyEquivalents = true;
        else if (a == "--serve")
            o->serve = true;
        else if (a == "--events")
            o->showEvents = true;
        else if (a == "--session")
            o->session = true;
        else if (a == "--bundle" && hasValue)
            o->bundle = argv[++i];
        else if (a == "--menus" && hasValue)
            o->menus = argv[++i];
        else if (a == "--select" && hasValue)
            o->select = argv[++i];
        else if (a == "--post-notification" && hasValue)
            o->notifyOnStart = argv[++i];
        else if (a == "--quit-after" && hasValue)
            o->quitAfter = std::atof(argv[++i]);
        else if (!a.empty() && a[0] != '-' && o->script.empty())
            o->script = a;
        else
            return usage();
    }
    return true;
}

Host::Host(const Options& options, LogSink log) : options_(options), log_(std::move(log)) {}

bool Host::setUp() {
    if (!options_.bundle.empty()) {
        char* real = ::realpath(options_.bundle.c_str(), nullptr);
        tb::BundleRef bundle = real ? tb::Bundle::open(real) : nullptr;
        std::free(real);
        if (!bundle) {
            std::fprintf(stderr, "tb-host: %s is no bundle\n", options_.bundle.c_str());
            return false;
        }
        tb::Bundle::setMain(bundle);
    }
    if (options_.qt) {
        // The face delivers keys to Qt's own widgets; it registers the application object.
    } else if (!options_.noAppkit) {
        tb::app::RegisterApplication([this](tb::objc::EventObject& e) {
            if (e.eventRef && delivery_) delivery_(*e.eventRef);
        });
        tb::app::SetMainMenuDeclinesKeyEquivalents(options_.declineKeyEquivalents);
        delivery_ = [this](const tb::Event& e) {
            if (e.eventClass() == tb::kEventClassKeyboard && e.kind() == tb::kEventRawKeyDown) keyToField(e);
        };
    } else {
        tb::InstallEventHandler(tb::GetApplicationEventTarget(), fieldHandler,
                                {{tb::kEventClassKeyboard, tb::kEventRawKeyDown}}, this, nullptr);
    }
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), logCommand,
                            {{tb::kEventClassCommand, tb::kEventCommandProcess}}, this, nullptr);
    if (!options_.menus.empty() && tb::CreateMenuBarFromFile(options_.menus) != tb::noErr) {
        std::fprintf(stderr, "tb-host: cannot read the menus of %s\n", options_.menus.c_str());
        return false;
    }
    return true;
}

void Host::loadModules() {
    for (const auto& m : grw::GRWLoadModules()) {
        const std::size_t slash = m.bundlePath.rfind('/');
        log("module " + m.bundlePath.substr(slash + 1));
    }
    log(std::string("slot sendEvent: ") + (tb::app::SendEventIsPatched() ? "patched" : "unpatched"));
}

void Host::keyToField(const tb::Event& e) {
    const std::uint32_t code = e.param<std::uint32_t>(tb::kEventParamKeyCode).value_or(0xFFFF);
    const std::uint32_t mods = e.param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
    const std::string chars = e.param<std::string>(tb::kEventParamKeyMacCharCodes).value_or("");
    if (mods & tb::cmdKey) return;  // command keys type nothing
    if (code == tb::kVK_Delete)
        eraseLastCharacter(&field_);
    else if (!chars.empty())
        field_ += chars;
    else
        return;
    log("field \"" + field_ + "\"");
}

void Host::routeKey(const tb::EventRef& keyDown) {
    if (tb::app::SharedApplication())
        tb::app::SendKeyDown(keyDown);
    else
        tb::SendEventToApplication(keyDown);
}

}  // namespace tbhost

/*
 * Holds the one ModuleState of the process, with small helpers for resetting it, finding localized
 * text and logging.
 */
#include "menutools/halvard/HalvardState.h"

#include <unistd.h>

#include <cstdio>

#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/FolderMenus.h"
#include "menutools/halvard/PopulateRegistry.h"

namespace halvard {

ModuleState& State() {
    static auto* s = new ModuleState;
    return *s;
}

void ResetModuleState() {
    // The timer, registry and check procs are let go while the state is still intact, since
    // replacing it with a fresh one would lose the timer and command handler handles.
    RemoveItemsFolderTimer();
    ReleasePopulateRegistry();
    ClearItemCheckProcs();
    auto& s = State();
    if (s.commandHandler) tb::RemoveEventHandler(s.commandHandler);
    s = ModuleState{};
}

tb::BundleRef ModuleBundle() {
    if (State().bundle) return State().bundle;
    return tb::Bundle::withIdentifier(kHalvardDomain);
}

std::string LocalizedText(const tb::BundleRef& bundle, const std::string& key) {
    return bundle ? bundle->localizedString(key) : key;
}

void LogLine(const std::string& text) {
    std::string line = std::to_string(::getpid()) + ": " + text;
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::fputs(line.c_str(), stderr);
}

}  // namespace halvard

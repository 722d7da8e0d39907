// The module's two entries as Graftwork calls them, and what the loader lends Halvard: patching,
// the symbols of loaded images and the session bus's notifications.
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/Module.h"
#include "platform/graftwork/Graftwork.h"
#include "platform/toolbox/bus/Session.h"

namespace {

void postOnBus(const std::string& name) {
    tb::bus::PostDistributedNotification(name);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void GRWBundleMain(tb::Bundle* moduleBundle) {
    auto& hooks = halvard::Hooks();
    hooks.patchCreate = GRWPatchCreate;
    hooks.findSymbol = GRWFindSymbol;
    hooks.loadedImages = GRWCopyLoadedImages;
    hooks.postNotification = postOnBus;
    // The loader opened the bundle: opening its folder again answers that same object.
    halvard::HalvardBundleMain(moduleBundle ? tb::Bundle::open(moduleBundle->path()) : nullptr);
}

extern "C" __attribute__((visibility("default"))) void* GRWBundleMessage(const char* name,
                                                                         const tb::PlistData* data) {
    halvard::HalvardBundleMessage(name ? name : "", data);
    return nullptr;
}

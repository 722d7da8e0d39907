/*
 * Reads and writes the Dock settings through one property list file. Nothing is kept in memory
 * between calls: each getter goes through CopyDockState, which reads the file again, so no copy
 * here can go stale.
 */
#include "platform/toolbox/Dock.h"

#include "platform/prefs/PlistFile.h"
#include "platform/prefs/PreferencesDomain.h"
#include "platform/toolbox/PropertyList.h"

namespace tb {

namespace {
std::string dockPath() {
    return tvx::prefs::PreferencesDomain::defaultFolder() + "/com.apple.dock.plist";
}
}  // namespace

DockState CopyDockState() {
    DockState s;
    auto p = readPlistFile(dockPath(), nullptr, 1024 * 1024);
    // When nothing can be read, or the top level is not a dictionary, the defaults of DockState
    // stand.
    if (!p || !p->isDict()) return s;
    s.magnification = p->findBoolean("magnification").value_or(false);
    s.autoHide = p->findBoolean("autohide").value_or(false);
    // Other values are ignored: "top" in the file leaves the default "bottom".
    if (const std::string* o = p->findString("orientation");
        o && (*o == "left" || *o == "right" || *o == "bottom"))
        s.orientation = *o;
    return s;
}

bool SetDockState(const DockState& state) {
    const Plist p = Plist::dict({{"magnification", Plist::boolean(state.magnification)},
                                 {"autohide", Plist::boolean(state.autoHide)},
                                 {"orientation", Plist::string(state.orientation)}});
    return tvx::prefs::writeFileAtomically(dockPath(), writePlistXml(p));
}

}  // namespace tb

extern "C" __attribute__((visibility("default"))) bool CoreDockIsMagnificationEnabled() {
    return tb::CopyDockState().magnification;
}

extern "C" __attribute__((visibility("default"))) bool CoreDockGetAutoHideEnabled() {
    return tb::CopyDockState().autoHide;
}

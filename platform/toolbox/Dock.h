// The Dock's state as a toolbox domain ("com.apple.dock" in the preferences folder): magnification,
// hiding and the screen edge it sits on. The Apple menu's Dock commands change it; the two getters
// are exported by name for modules that look them up.
#pragma once

#include <string>

namespace tb {

struct DockState {
    bool magnification = false;
    bool autoHide = false;
    std::string orientation = "bottom";  // "left", "bottom" or "right"
    bool operator==(const DockState&) const = default;
};

DockState CopyDockState();
bool SetDockState(const DockState& state);

}  // namespace tb

extern "C" bool CoreDockIsMagnificationEnabled();
extern "C" bool CoreDockGetAutoHideEnabled();

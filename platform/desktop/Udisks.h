// Ejecting a volume through UDisks2 on the system bus: the filesystem mounted at a path is
// unmounted, then its drive ejected (or powered off, when it cannot eject, as a USB stick). Calls
// wait for UDisks, so callers run this off their interface thread.
#pragma once

#include <string>

namespace tvx::desktop {

inline constexpr const char* kUdisksName = "org.freedesktop.UDisks2";

// False with a reason when UDisks does not answer, knows no filesystem mounted there, or refuses.
bool EjectMountedVolume(const std::string& mountPoint, std::string* error);

}  // namespace tvx::desktop

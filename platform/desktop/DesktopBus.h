// The message buses the desktop's services answer on, through sd-bus: one connection per thread
// and bus, made on first use. DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS choose the buses
// (tests give stand-ins buses of their own). Calls wait at most a few seconds; a call sent without
// waiting for its answer still starts a service the bus knows how to start.
#pragma once

#include <string>

struct sd_bus;

namespace tvx::desktop {

enum class BusKind { Session, System };

// The connection of the calling thread; null when the bus cannot be reached.
sd_bus* busFor(BusKind kind);

// Whether a service answers under this name now, or the bus can start it.
bool nameReachable(BusKind kind, const std::string& name);

inline constexpr unsigned long long kCallTimeoutUsec = 5'000'000;

// A file URI of an absolute path (GLib's encoding).
std::string fileURI(const std::string& path);

}  // namespace tvx::desktop

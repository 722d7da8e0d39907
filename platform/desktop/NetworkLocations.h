// Network locations as NetworkManager keeps them on the system bus: each saved connection is a
// location, numbered by its settings object (/org/freedesktop/NetworkManager/Settings/<number>);
// the current ones are those active now. Switching activates a connection without waiting for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::desktop {

inline constexpr const char* kNetworkManagerName = "org.freedesktop.NetworkManager";

struct NetworkLocation {
    std::uint32_t number = 0;
    std::string name;  // the connection's id
    std::string type;  // "802-3-ethernet", "802-11-wireless", "vpn", ...
    bool current = false;
};

// Whether NetworkManager answers (else the caller keeps its own locations).
bool NetworkManagerAvailable();
// The saved connections (loopback ones left out), in NetworkManager's order.
std::vector<NetworkLocation> NetworkLocations();
// Asks NetworkManager to activate the connection; false when it cannot be asked.
bool ActivateNetworkLocation(std::uint32_t number);

}  // namespace tvx::desktop

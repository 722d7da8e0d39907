// The primary IPv4 address: the first address of the interface that carries the IPv4 default
// route, read from the kernel's routing netlink. Messages from the kernel are parsed with every
// length checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvard {

// The address as dotted text; empty when there is no default route or no address on its interface.
std::string CopyPrimaryIPv4Address();

// A routing-netlink socket joined to the IPv4 address and route groups, non-blocking; -1 when it
// cannot be had.
int OpenNetworkChangeSocket();
// Drains what arrived on it; true when the kernel sent anything (messages from other senders are
// ignored).
bool DrainNetworkChanges(int fd);

// From dumps of routes and addresses (sequences of netlink messages): the interface index of the
// IPv4 default route of the main table (0 when none), and the first IPv4 address of an interface.
int DefaultRouteInterface(const std::uint8_t* data, std::size_t size);
std::string FirstIPv4AddressOf(const std::uint8_t* data, std::size_t size, int interfaceIndex);

}  // namespace halvard

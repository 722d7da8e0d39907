/*
 * Decides by text alone, without touching a device, whether a name has an allowed form and whether
 * a mount source belongs to a medium.
 */
#include "platform/device/DriveBackend.h"

#include <cctype>
#include <cstdlib>

#include "platform/core/Log.h"

namespace tvx::device {

bool isSafeDeviceName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '-') return false;
    // The unsigned char keeps bytes above 127 from reaching isalnum as negative values, which is
    // undefined.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

namespace {
bool allDigits(const std::string& s, std::size_t from) {
    // No digits at all counts as a failure, so "nvme0n1p" is not a partition of "nvme0n1".
    if (from >= s.size()) return false;
    for (std::size_t i = from; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}
}  // namespace

bool isDeviceOrPartition(const std::string& source, const std::string& deviceName) {
    static const std::string dev = "/dev/";
    if (deviceName.empty() || source.compare(0, dev.size(), dev) != 0) return false;
    const std::string name = source.substr(dev.size());
    if (name.compare(0, deviceName.size(), deviceName) != 0) return false;
    if (name.size() == deviceName.size()) return true;
    const std::size_t rest = deviceName.size();
    const bool endsInDigit = std::isdigit(static_cast<unsigned char>(deviceName.back()));
    // For "sda", "/dev/sdab1" shares the prefix but fails here, since 'b' is not a digit.
    if (!endsInDigit) return allDigits(name, rest);                                // sdb -> sdb1
    if (name[rest] == 'p' || name[rest] == 's') return allDigits(name, rest + 1);  // nvme0n1p1, disk2s1
    return false;                                                                  // sr1 never matches sr10
}

}  // namespace tvx::device

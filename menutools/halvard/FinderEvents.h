// Talking to the Finder: revealing an item and setting the desktop picture with Apple events, and
// finding running processes by type and creator.
#pragma once

#include <cstdint>

#include "platform/files/Files.h"
#include "platform/toolbox/Events.h"

namespace halvard {

inline constexpr tb::OSStatus procNotFound = -600;
inline constexpr tb::OSType kFinderType = tb::fourCC("FNDR");
inline constexpr tb::OSType kFinderCreator = tb::fourCC("MACS");

struct ProcessSerialNumber {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    bool operator==(const ProcessSerialNumber&) const = default;
};

tb::OSStatus FindProcessByTypeCreator(tb::OSType type, tb::OSType creator, ProcessSerialNumber* psn);
void RevealInFinder(const tvx::files::FileRef& item);
tb::OSStatus SetDesktopPicture(const tvx::files::FileRef& file, int unused);
bool IsImageFile(const tvx::files::FileRef& file);

}  // namespace halvard

// Talking to the Finder: revealing an item and setting the desktop picture with Apple events, and
// finding running processes by type and creator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/Files.h"
#include "platform/toolbox/AppleEvents.h"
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
// An Apple event addressed ('psn ') to the first process of this type and creator; procNotFound
// when none runs.
tb::OSStatus CreateEventForSignature(tb::OSType type, tb::OSType creator, tb::OSType eventClass,
                                     tb::OSType eventID, tb::AEDesc* event);
// Sends an event to the process it is addressed to. With `waitForReply`, answers the reply's error
// number ('errn', 0 when it has none) once the send succeeded; without, the send's status.
tb::OSStatus SendEventReadError(bool waitForReply, const tb::AEDesc& event);
// A diagnostic line on standard error, "<pid>: " first, formatted like printf; answers its length.
int DebugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether a toolbox program that is the Finder runs in the session: then the Finder's Apple
// events go to it; otherwise the desktop's own services stand in its place.
bool ToolboxFinderRunning();
// Reveals an item: in the Finder, else in the desktop's file manager (FileManager1.ShowItems).
void RevealInFinder(const tvx::files::FileRef& item);
// The desktop picture: by the Finder's event, else through the desktop (its portal or setting);
// where nothing can set it, an alert says so.
tb::OSStatus SetDesktopPicture(const tvx::files::FileRef& file, int unused);
// A picture the desktop can show: the old type codes, or JPEG, PNG or WebP content.
bool IsImageFile(const tvx::files::FileRef& file);
enum class ImageContent { None, Jpeg, Png, WebP };
ImageContent ImageContentOf(const std::uint8_t* head, std::size_t size);

}  // namespace halvard

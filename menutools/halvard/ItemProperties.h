// What Halvard attaches to its menu items (creator 'Qilt', values big-endian), the dates it keeps
// for folders, and the per-process icon table whose 32-bit handles stand for item icons.
//
//   'fref'  one file reference (the toolbox's codec)     'frfs'  file references of a selection
//   'with'  UTF-8 path of an application                 'move'  UTF-8 path of a destination folder
//   'PSN!'  8 bytes: process serial number               'int.'  4 bytes: network location set
//   'KiLL'  1 byte: marker of inserted volume items
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/Files.h"
#include "platform/toolbox/Menus.h"

namespace halvard {

inline constexpr tb::OSType kPropCreator = tb::fourCC("Qilt");
inline constexpr tb::OSType kPropFileRef = tb::fourCC("fref");
inline constexpr tb::OSType kPropFileRefs = tb::fourCC("frfs");
inline constexpr tb::OSType kPropOpenWith = tb::fourCC("with");
inline constexpr tb::OSType kPropMoveTo = tb::fourCC("move");
inline constexpr tb::OSType kPropProcess = tb::fourCC("PSN!");
inline constexpr tb::OSType kPropLocationSet = tb::fourCC("int.");
inline constexpr tb::OSType kPropKill = tb::fourCC("KiLL");
// A desktop window (X window ID, 4 bytes big-endian): a running application that is no toolbox
// process is brought to the front by its window.
inline constexpr tb::OSType kPropWindow = tb::fourCC("xwin");

// Paths kept in 'with' and 'move' are capped like file references.
inline constexpr std::size_t kPropPathCap = tb::kMenuFileRefMaxPath;

// A content-modification date as the file system's catalog keeps it: seconds since 1904 (UTC)
// split into a high 16-bit and a low 32-bit part, and a 16-bit fraction. Stored as 8 bytes.
struct ModDate {
    std::uint16_t high = 0;
    std::uint32_t low = 0;
    std::uint16_t fraction = 0;

    bool isZero() const { return high == 0 && low == 0 && fraction == 0; }
    // Whole seconds equal; the fraction is not compared.
    bool sameSeconds(const ModDate& o) const { return high == o.high && low == o.low; }
    // The folder changed since `recorded`: its high part or its low part moved on.
    bool newerThan(const ModDate& recorded) const { return high > recorded.high || low > recorded.low; }

    std::vector<std::uint8_t> encode() const;
    static std::optional<ModDate> decode(const std::vector<std::uint8_t>& bytes);
    static ModDate fromUnix(std::int64_t seconds, std::uint32_t nanoseconds);
};

// The content-modification date of an item (links followed). kFilesNotFound when it is gone.
tvx::PlatformStatus ReadModDate(const std::string& path, ModDate* out);

// The date of a folder named by a reference: noErr, nsvErr when the reference's volume is no longer
// mounted, fnfErr when the folder cannot be read.
tb::OSStatus ReadFolderModDate(const tvx::files::FileRef& ref, ModDate* out);

// File references of items.
tb::MenuFileRef ToMenuFileRef(const tvx::files::FileRef& ref);
tvx::files::FileRef FromMenuFileRef(const tb::MenuFileRef& ref);
void SetItemFileRef(tb::MenuRef menu, tb::MenuItemIndex index, const tvx::files::FileRef& ref);
std::optional<tvx::files::FileRef> GetItemFileRef(tb::MenuRef menu, tb::MenuItemIndex index);
std::optional<std::vector<tvx::files::FileRef>> GetItemFileRefs(tb::MenuRef menu, tb::MenuItemIndex index);

// 'with' and 'move': the path bytes; nullopt when missing, empty or longer than the cap.
void SetItemPath(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag, std::string_view path);
std::optional<std::string> GetItemPath(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag);

// 'int.' and 'PSN!'.
void SetItemUInt32(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag, std::uint32_t value);
std::optional<std::uint32_t> GetItemUInt32(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag);
void SetItemUInt64(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag, std::uint64_t value);
std::optional<std::uint64_t> GetItemUInt64(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag);

// Icons: a 32-bit handle per icon in this process (0 is none), so records can carry an icon in
// a 32-bit field. The table maps a handle to the icon's file path.
std::uint32_t IconHandleForPath(const std::string& path);
std::string IconPathForHandle(std::uint32_t handle);
void SetItemIconHandle(tb::MenuRef menu, tb::MenuItemIndex index, std::uint32_t handle);

}  // namespace halvard

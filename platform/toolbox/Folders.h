// Special folders. The toolbox has three domains, each rooted at its Library folder:
//   System  <prefix>/lib/tvx-toolbox, where <prefix> is where the suite is installed (found from
//           this library's own place, <prefix>/lib/torvanex, so a moved install still finds it)
//   Local   /usr/local/lib/tvx-toolbox
//   User    $XDG_DATA_HOME/tvx-toolbox (else ~/.local/share/tvx-toolbox)
// TB_ROOT moves all three under one folder (TB_ROOT/system, TB_ROOT/local, TB_ROOT/user) for tests.
// The user's own folders come from the desktop's conventions: Desktop from user-dirs.dirs, the
// trash from the freedesktop trash specification.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Status.h"

namespace tb {

enum class FolderDomain { System, Local, User };

inline constexpr std::uint32_t kDomainLibraryFolderType = 0x646C6962;        // 'dlib'
inline constexpr std::uint32_t kApplicationsFolderType = 0x61707073;         // 'apps'
inline constexpr std::uint32_t kPreferencePanesFolderType = 0x7070616E;      // 'ppan'
inline constexpr std::uint32_t kContextualMenuItemsFolderType = 0x636D6E75;  // 'cmnu'
inline constexpr std::uint32_t kApplicationSupportFolderType = 0x61737570;   // 'asup'
inline constexpr std::uint32_t kGraftworkModulesFolderType = 0x67727720;     // 'grw '
inline constexpr std::uint32_t kHalvardItemsFolderType = 0x68766974;         // 'hvit' (user only)
inline constexpr std::uint32_t kDesktopFolderType = 0x6465736B;              // 'desk'
inline constexpr std::uint32_t kUsersFolderType = 0x75737273;                // 'usrs'
inline constexpr std::uint32_t kCurrentUserFolderType = 0x63757372;          // 'cusr'
inline constexpr std::uint32_t kSystemFolderType = 0x6D616373;               // 'macs'
inline constexpr std::uint32_t kTrashFolderType = 0x74727368;                // 'trsh'

inline constexpr tvx::PlatformStatus kFolderNotFound = 0xE0000411;  // no such folder (or no counterpart)
inline constexpr tvx::PlatformStatus kFolderCannotCreate = 0xE0000412;

// The path of a special folder; with `create`, a missing one (and its parents) is made.
tvx::PlatformStatus FindFolder(FolderDomain domain, std::uint32_t type, bool create, std::string* path);

// The prefix the suite runs from: the folder above lib/torvanex, where this library lives (the
// build folder, in a build tree).
std::string InstallPrefix();

// The Library folder of a domain (no check that it exists).
std::string domainLibrary(FolderDomain domain);

}  // namespace tb

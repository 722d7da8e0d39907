// Menu interface files: XML property lists in a bundle's resources ("<name>.menus"), read through
// the bounded reader and checked value by value (a wrong type is refused, never assumed).
//
//   { "MenuBar": [menu, ...], "Menus": { name: menu, ... } }
//   menu: { "ID": integer, "Title": string, "Items": [item, ...] }; a menu of "MenuBar" may carry
//         "AppleMenu": true (at most one), which makes it the bar's Apple menu
//   item: { "Title": string, "Command": 'four' string or integer, "Key": one-character string,
//           "FKey": 1-15 | "VirtualKey": integer, "Glyph": integer,
//           "Modifiers": ["shift", "option", "control", "nocommand"], "Attributes": integer,
//           "Disabled": bool, "Separator": bool, "Mark": "check" or integer, "Indent": integer,
//           "Icon": string, "RefCon": integer, "Font": { "Family": string, "Size": real },
//           "Submenu": menu, "Properties": { "<creator>/<tag>": data } }
#pragma once

#include <string>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Menus.h"

namespace tb {

inline constexpr OSStatus fnfErr = -43;
inline constexpr OSStatus kMenuFileBadErr = -5640;  // the file is no menu interface file of ours

inline constexpr std::size_t kMenuFileCap = 4 * 1024 * 1024;
inline constexpr std::size_t kMenuFileMaxItems = 4096;  // per menu
inline constexpr int kMenuFileMaxDepth = 16;            // submenu levels

// Builds one menu (and its submenus) from a menu dictionary. The caller owns the result.
OSStatus CreateMenuFromDescription(const Plist& description, MenuRef* out);
// The menu bar of a file: each menu is inserted into the bar in order; the one marked "AppleMenu"
// becomes the Apple menu.
OSStatus CreateMenuBarFromFile(const std::string& path);
OSStatus CreateMenuFromFile(const std::string& path, const std::string& menuName, MenuRef* out);
// The same from "Resources/<fileName>.menus" of a bundle.
OSStatus CreateMenuBarFromNib(const BundleRef& bundle, const std::string& fileName);
OSStatus CreateMenuFromNib(const BundleRef& bundle, const std::string& fileName, const std::string& menuName,
                           MenuRef* out);

}  // namespace tb

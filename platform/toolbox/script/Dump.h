// The canonical dump of a menu: a header line, then one line per item, submenu items right below
// their parent, indented four more columns per level:
//
//   menu 200 "Mail"
//     3 "Mail" cmd=0xC45F6F70 key=M mods=opt attrs=0x104 mark=- props=Qilt/fref:<root>/Mail
//     4 "Tools" cmd=0x00000000 key=- mods=- attrs=0x0 mark=- sub=201
//         1 "Run" cmd=0x72756E20 key=F5/v96/g115 mods=- attrs=0x0 mark=check
//
// key: "-", the character, "F<n>/v<code>/g<glyph>" for F-keys, "v<code>" for other virtual keys,
// "/g<glyph>" appended when a glyph is set. mods: "-" or shift, opt, ctrl, nocmd joined by "+".
// mark: "-", "check" or U+XXXX. Optional fields follow only when set: indent, icon, font, refcon,
// props (creator/tag:value, 'fref' and 'frfs' decoded to paths, others as hex), sub. Paths under
// the root passed in show as "<root>". Later tools compare against this text: it stays stable.
#pragma once

#include <string>

#include "platform/toolbox/Menus.h"

namespace tb::test {

std::string dumpMenu(MenuRef menu, const std::string& root = {});
// A property value as the dump shows it.
std::string formatProperty(OSType creator, OSType tag, const std::vector<std::uint8_t>& bytes,
                           const std::string& root = {});

}  // namespace tb::test

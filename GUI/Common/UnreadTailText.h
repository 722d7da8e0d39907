// The words for a track's last blocks that could not be read, even slowly, and were written as
// silence: the copy window's result sheet and the disc information panel's extraction say them.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/appkit/Strings.h"

namespace tvx::gui {

inline QString unreadTailText(std::uint16_t track, std::uint32_t blocks) {
    return blocks == 1
               ? appkit::formatString(appkit::guiMsg("Unread Tail One Format"), {int(track)})
               : appkit::formatString(appkit::guiMsg("Unread Tail Format"), {int(blocks), int(track)});
}

}  // namespace tvx::gui

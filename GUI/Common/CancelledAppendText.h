// The words for an append cancelled once it had begun on the disc: the session it closed with part
// of its blocks is the disc's last, the one readers open, and the earlier files are still in the
// session before it. The burn's result sheet says them.
#pragma once

#include <QString>

#include "engine/burn/BurnProcess.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

inline QString cancelledAppendText(const BP_CancelledAppend& c) {
    if (c.session == 0) return {};
    const char* key = c.shows == BP_CancelledAppend::Shows::Files     ? "Cancelled Append Files Format"
                      : c.shows == BP_CancelledAppend::Shows::Nothing ? "Cancelled Append Nothing Format"
                                                                      : "Cancelled Append Unknown Format";
    QString text = appkit::formatString(appkit::guiMsg(key),
                                        {int(c.session), int(c.start), int(c.written), int(c.planned)});
    if (c.earlierSession != 0)
        text += ' ' + appkit::formatString(appkit::guiMsg("Cancelled Append Earlier Format"),
                                           {int(c.earlierSession), int(c.earlierStart), int(c.earlierStart),
                                            int(c.earlierStart), int(c.earlierSession)});
    return text;
}

}  // namespace tvx::gui

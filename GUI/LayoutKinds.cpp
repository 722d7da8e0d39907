#include "GUI/LayoutKinds.h"

#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/MP3CDLayout/Mp3WinCtlr.h"
#include "GUI/Window/LayoutWindow.h"

namespace tvx::gui {

LayoutWindow* makeLayoutWindow(LayoutKind kind) {
    switch (kind) {
        case LayoutKind::Data:
        case LayoutKind::Audio:
        case LayoutKind::MixedMode:
        case LayoutKind::CDExtra:
            // Files and folders, tracks, or both on two tabs: the parts the traits name.
            return new LayoutWindow(layoutTraits(kind));
        case LayoutKind::MP3:
            return new Mp3WinCtlr;
        case LayoutKind::CDCopy:
            return new CDCopyWinCtlr;
    }
    return nullptr;
}

}  // namespace tvx::gui

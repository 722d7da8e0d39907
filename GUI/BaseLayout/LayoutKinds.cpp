#include "GUI/BaseLayout/LayoutKinds.h"

namespace tvx::gui {

BaseLayoutWinCtlr* makeLayoutWindow(LayoutKind kind) {
    // The traits say which parts the window holds; the window makes them with its window.
    return new BaseLayoutWinCtlr(layoutTraits(kind));
}

}  // namespace tvx::gui

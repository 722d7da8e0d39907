#include "GUI/Window/LayoutKinds.h"

namespace tvx::gui {

LayoutWindow* makeLayoutWindow(LayoutKind kind) {
    // The traits say which parts the window holds; the window makes them with its window.
    return new LayoutWindow(layoutTraits(kind));
}

}  // namespace tvx::gui

/*
 * Keeps one program-wide pointer to replacement setters; burnSetterCalls() falls back to a static
 * default object while it is null.
 */
#include "GUI/BaseLayout/BurnSetterCalls.h"

namespace tvx::gui {

namespace {

BurnSetterCalls*& installed() {
    static BurnSetterCalls* calls = nullptr;
    return calls;
}

}  // namespace

// Ownership stays with the caller.
void setBurnSetterCalls(BurnSetterCalls* calls) {
    installed() = calls;
}

BurnSetterCalls& burnSetterCalls() {
    static BurnSetterCalls engine;
    return installed() ? *installed() : engine;
}

}  // namespace tvx::gui

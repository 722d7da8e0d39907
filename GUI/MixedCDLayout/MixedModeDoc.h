// The document of this layout type and, until its layout window exists, its placeholder window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class MixedModeWinCtlr : public LayoutWinCtlr {
  public:
    MixedModeWinCtlr() : LayoutWinCtlr("Mixed CD Title") {}
};

class MixedModeDoc : public LayoutDocument {
  protected:
    LayoutWinCtlr* makeController() override { return new MixedModeWinCtlr; }
};

}  // namespace tvx::gui

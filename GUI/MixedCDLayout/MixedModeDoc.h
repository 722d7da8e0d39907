// The document of this layout type and, until its layout window exists, its stand-in window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class MixedModeWinCtlr : public LayoutStandInWinCtlr {
  public:
    MixedModeWinCtlr() : LayoutStandInWinCtlr(kLayoutTypeMixedMode, "Mixed CD Title") {}
};

class MixedModeDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new MixedModeWinCtlr; }
};

}  // namespace tvx::gui

// The document of this layout type and, until its layout window exists, its stand-in window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class CDExtraWinCtlr : public LayoutStandInWinCtlr {
  public:
    CDExtraWinCtlr() : LayoutStandInWinCtlr(kLayoutTypeCDExtra, "CD Extra Title") {}
};

class CDExtraDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new CDExtraWinCtlr; }
};

}  // namespace tvx::gui

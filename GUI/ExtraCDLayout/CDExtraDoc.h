// The document of this layout type and, until its layout window exists, its placeholder window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class CDExtraWinCtlr : public LayoutWinCtlr {
  public:
    CDExtraWinCtlr() : LayoutWinCtlr("CD Extra Title") {}
};

class CDExtraDoc : public LayoutDocument {
  protected:
    LayoutWinCtlr* makeController() override { return new CDExtraWinCtlr; }
};

}  // namespace tvx::gui

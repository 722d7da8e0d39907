// The document of this layout type and, until its layout window exists, its stand-in window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class DataWinCtlr : public LayoutStandInWinCtlr {
  public:
    DataWinCtlr() : LayoutStandInWinCtlr(kLayoutTypeData, "Data CD Title") {}
};

class DataDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new DataWinCtlr; }
};

}  // namespace tvx::gui

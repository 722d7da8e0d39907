// The document of this layout type and, until its layout window exists, its placeholder window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class DataWinCtlr : public LayoutWinCtlr {
  public:
    DataWinCtlr() : LayoutWinCtlr("Data CD Title") {}
};

class DataDoc : public LayoutDocument {
  protected:
    LayoutWinCtlr* makeController() override { return new DataWinCtlr; }
};

}  // namespace tvx::gui

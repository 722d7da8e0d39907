// The document of a data layout ("Data CD"), whose window is a DataWinCtlr.
#pragma once

#include "GUI/DataLayout/DataWinCtlr.h"
#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class DataDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new DataWinCtlr; }
};

}  // namespace tvx::gui

// The document of the MP3 CD layout type.
#pragma once

#include "GUI/LayoutDocument.h"
#include "GUI/MP3CDLayout/Mp3WinCtlr.h"

namespace tvx::gui {

class MP3CDDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new Mp3WinCtlr; }
};

}  // namespace tvx::gui

// The document of this layout type and, until its layout window exists, its placeholder window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class Mp3WinCtlr : public LayoutWinCtlr {
  public:
    Mp3WinCtlr() : LayoutWinCtlr("MP3 CD Title") {}
};

class MP3CDDoc : public LayoutDocument {
  protected:
    LayoutWinCtlr* makeController() override { return new Mp3WinCtlr; }
};

}  // namespace tvx::gui

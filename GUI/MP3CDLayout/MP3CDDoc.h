// The document of this layout type and, until its layout window exists, its stand-in window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class Mp3WinCtlr : public LayoutStandInWinCtlr {
  public:
    Mp3WinCtlr() : LayoutStandInWinCtlr(kLayoutTypeMP3, "MP3 CD Title") {}
};

class MP3CDDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new Mp3WinCtlr; }
};

}  // namespace tvx::gui

// The document of this layout type and, until its layout window exists, its placeholder window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class AudioWinCtlr : public LayoutWinCtlr {
  public:
    AudioWinCtlr() : LayoutWinCtlr("Audio CD Title") {}
};

class AudioDoc : public LayoutDocument {
  protected:
    LayoutWinCtlr* makeController() override { return new AudioWinCtlr; }
};

}  // namespace tvx::gui

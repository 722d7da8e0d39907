// The document of this layout type and, until its layout window exists, its stand-in window.
#pragma once

#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class AudioWinCtlr : public LayoutStandInWinCtlr {
  public:
    AudioWinCtlr() : LayoutStandInWinCtlr(kLayoutTypeAudio, "Audio CD Title") {}
};

class AudioDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new AudioWinCtlr; }
};

}  // namespace tvx::gui

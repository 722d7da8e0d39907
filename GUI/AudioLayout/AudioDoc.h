// The document of an audio CD layout.
#pragma once

#include "GUI/AudioLayout/AudioWinCtlr.h"
#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class AudioDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new AudioWinCtlr; }
};

}  // namespace tvx::gui

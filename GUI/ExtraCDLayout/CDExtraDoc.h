// The document of a CD Extra layout and its window: an audio session made of the track list, then a
// data session made of the tree (always CD-ROM XA), written in one burn.
#pragma once

#include "GUI/BaseLayout/AudioDataWinCtlr.h"
#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class CDExtraWinCtlr : public AudioDataWinCtlr {
    Q_OBJECT
  public:
    CDExtraWinCtlr() : AudioDataWinCtlr(layoutTraits(LayoutKind::CDExtra)) {}
};

class CDExtraDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new CDExtraWinCtlr; }
};

}  // namespace tvx::gui

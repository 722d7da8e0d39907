// The document of a mixed-mode layout and its window: a data tree and an audio track list burned in
// one session, the data track first.
#pragma once

#include "GUI/BaseLayout/AudioDataWinCtlr.h"
#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class MixedModeWinCtlr : public AudioDataWinCtlr {
    Q_OBJECT
  public:
    MixedModeWinCtlr() : AudioDataWinCtlr(layoutTraits(LayoutKind::MixedMode)) {}
};

class MixedModeDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new MixedModeWinCtlr; }
};

}  // namespace tvx::gui

// The document of a mixed-mode layout and its window: a data tree and an audio track list burned in
// one session, the data track first.
#pragma once

#include "GUI/DataLayout/AudioDataWinCtlr.h"
#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class MixedModeWinCtlr : public AudioDataWinCtlr {
    Q_OBJECT
  public:
    MixedModeWinCtlr() : AudioDataWinCtlr(traits()) {}

  private:
    static Traits traits() {
        Traits t;
        t.layoutType = kLayoutTypeMixedMode;
        t.kind = kBP_KindMixed;
        t.titleKey = "Mixed Mode CD Title";
        t.tabViewName = "mixedModeTabView";
        t.burnSessionKey = QKeySequence(Qt::CTRL | Qt::Key_S);
        return t;
    }
};

class MixedModeDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new MixedModeWinCtlr; }
};

}  // namespace tvx::gui

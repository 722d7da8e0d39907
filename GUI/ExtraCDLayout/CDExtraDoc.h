// The document of a CD Extra layout and its window: an audio session made of the track list, then a
// data session made of the tree, written in one burn.
#pragma once

#include "GUI/DataLayout/AudioDataWinCtlr.h"
#include "GUI/LayoutDocument.h"

namespace tvx::gui {

class CDExtraWinCtlr : public AudioDataWinCtlr {
    Q_OBJECT
  public:
    CDExtraWinCtlr();
    // XA is on for every CD Extra, whatever the record says; the format's rules then apply.
    void loadLayout(const LayoutFileIO& record) override;
};

class CDExtraDoc : public LayoutDocument {
  protected:
    BaseLayoutWinCtlr* makeController() override { return new CDExtraWinCtlr; }
};

}  // namespace tvx::gui

// The audio CD layout window: a list of tracks with their pauses and CD-Text, burned session-at-once
// (unless the user turns it off) to a CD or to a disc-image file.
#pragma once

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

namespace tvx::gui {

class AudioWinCtlr : public BaseLayoutWinCtlr {
    Q_OBJECT
  public:
    AudioWinCtlr();
    ~AudioWinCtlr() override;

    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    bool pressBurn(QObject* sender) override;
    void BSstartDiscBurn(QObject* sender) override;
};

}  // namespace tvx::gui

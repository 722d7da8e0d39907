// The MP3 CD layout window: a data tree of MP3 files and folders burned as one ISO 9660 session
// with Joliet names. The shared window holds the MP3 data area (Mp3DataArea: the MP3 model and the
// layout's switches) and the MP3 burn flow (Mp3BurnFlow: the encoding step before the burn).
#pragma once

#include "GUI/MP3CDLayout/Mp3DataArea.h"
#include "GUI/Window/LayoutWindow.h"

namespace tvx::gui {

class Mp3BurnFlow;

class Mp3WinCtlr : public LayoutWindow {
    Q_OBJECT
  public:
    Mp3WinCtlr();
    ~Mp3WinCtlr() override;

    void loadLayout(const LayoutFileIO& record) override;

  protected:
    DataArea* makeDataArea() override;
    void setUpLayout() override;

  private:
    Mp3DataArea* mp3Area() const { return static_cast<Mp3DataArea*>(dataArea()); }
    Mp3BurnFlow& mp3Flow() const;
};

}  // namespace tvx::gui

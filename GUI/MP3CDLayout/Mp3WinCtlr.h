// The MP3 CD layout window: a data tree of MP3 files and folders burned as one ISO 9660 session
// with Joliet names. The shared window holds the MP3 data area (Mp3DataArea: the MP3 model and the
// layout's switches); this window adds the encoding step: other audio files stay in the layout
// under ".mp3" names and are encoded to temporary MP3 files through the encoding sheet when a burn
// starts (later burns reuse them); with the autorun switch on, "autorun.inf", "Play.exe" and a
// playlist join the disc's root for the burn. Every attempt that ends, however it ends, leaves the
// layout at rest.
#pragma once

#include "GUI/MP3CDLayout/Mp3DataArea.h"
#include "GUI/Window/LayoutWindow.h"

namespace tvx::gui {

class Mp3WinCtlr : public LayoutWindow {
    Q_OBJECT
  public:
    Mp3WinCtlr();
    ~Mp3WinCtlr() override;

    void loadLayout(const LayoutFileIO& record) override;

  protected:
    DataArea* makeDataArea() override;
    void setUpLayout() override;
    bool pressBurn(QObject* sender) override;
    void startDiscBurn(QObject* sender) override;
    void backAtRest() override;

  private:
    Mp3DataArea* mp3Area() const { return static_cast<Mp3DataArea*>(dataArea()); }
    Mp3LayoutModel* mp3Model() const;
    // The end of this window's encoding run.
    void mp3EncodingFinished(const Notification& note);
    void setPreparing(bool on);

    NotificationCenter::Token encodedToken_ = 0;
};

}  // namespace tvx::gui

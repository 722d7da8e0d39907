// The MP3 CD layout window: a data tree of MP3 files and folders burned as one ISO 9660 session
// with Joliet names. Other audio files stay in the layout under ".mp3" names and are encoded to
// temporary MP3 files through the encoding sheet when a burn starts (later burns reuse them); with
// the autorun switch on, "autorun.inf", "Play.exe" and a playlist join the disc's root for the
// burn. Every attempt that ends, however it ends, leaves the layout at rest.
#pragma once

#include "GUI/MP3CDLayout/Mp3LayoutModel.h"
#include "GUI/Window/LayoutWindow.h"

class QCheckBox;

namespace tvx::gui {

class Mp3WinCtlr : public LayoutWindow {
    Q_OBJECT
  public:
    Mp3WinCtlr();
    ~Mp3WinCtlr() override;

    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    DataArea* makeDataArea() override;
    void setUpLayout() override;
    bool pressBurn(QObject* sender) override;
    void startDiscBurn(QObject* sender) override;
    void backAtRest() override;
    void layoutInUseChanged(bool inUse) override;

  private:
    Mp3LayoutModel* mp3Model() const;
    void filterMp3();
    void createAutoRunMP3();
    // The end of this window's encoding run.
    void mp3EncodingFinished(const Notification& note);
    void setPreparing(bool on);
    // Files that hold no audio leave the layout, named in a note.
    void leaveOutUnreadable();

    QCheckBox* mp3FilterSwitch_ = nullptr;
    QCheckBox* createAutorunMP3CD_ = nullptr;
    NotificationCenter::Token encodedToken_ = 0;
    NotificationCenter::Token addedToken_ = 0;
};

}  // namespace tvx::gui

// The MP3 CD layout window: a data tree of MP3 files and folders burned as one ISO 9660 session
// with Joliet names. Other audio files stay in the layout under ".mp3" names and are encoded to
// temporary MP3 files through the encoding sheet when a burn starts (later burns reuse them); with
// the autorun switch on, "autorun.inf", "Play.exe" and a playlist join the disc's root for the
// burn. Every attempt that ends, however it ends, leaves the layout at rest.
#pragma once

#include "GUI/DataLayout/DataWinCtlr.h"
#include "GUI/MP3CDLayout/Mp3LayoutModel.h"

class QCheckBox;

namespace tvx::gui {

class Mp3WinCtlr : public DataWinCtlr {
    Q_OBJECT
  public:
    Mp3WinCtlr();
    ~Mp3WinCtlr() override;

    void awakeFromNib() override;
    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    bool BSburnDisc(QObject* sender) override;

    Mp3LayoutModel* mp3Model() const;
    // The switches' actions.
    void filterMp3();
    void createAutoRunMP3();
    // The end of this window's encoding run.
    void mp3EncodingFinished(const Notification& note);
    // The add panel's end and the remove button of an MP3 layout.
    void DLopenMp3PanelDidEnd(const QString& path);
    void DLremoveMp3Item();

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    DataLayoutModel* makeDataModel() override { return new Mp3LayoutModel(this); }
    const char* layoutTitleKey() const override { return "MP3 CD Title"; }
    void restoreMP3RestState() override;

  private:
    void setPreparing(bool on);

    QCheckBox* createAutorunMP3CD = nullptr;
    NotificationCenter::Token encodedToken_ = 0;
};

}  // namespace tvx::gui

// The disc information panel: for one supported drive at a time, its status and what its disc
// holds (DiscInfoArea), the disc's CD-Text in a sheet (DiscCDTextSheet), eject and tray close, the
// erase panel, and the extraction of the selected track to a file (TrackExtraction). The
// application keeps one; closing the window hides it and keeps its state.
#pragma once

#include <QDialog>
#include <functional>

#include "GUI/DataModels/TrackExtractionJob.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"
#include "platform/notify/NotificationCenter.h"

class QPushButton;

namespace tvx::appkit {
class RepeatingTimer;
}  // namespace tvx::appkit

namespace tvx::gui {

class DiscCDTextSheet;
class DiscInfoArea;
class TrackExtraction;

class DiscInfoController : public appkit::WindowController {
    Q_OBJECT
  public:
    // Opens the erase panel for a drive and answers its window, which the panel then places; unset
    // while the application has no erase panel (the erase button then stays disabled).
    using ErasePanelOpener = std::function<QWidget*(DC_DeviceRef)>;
    static void setErasePanelOpener(ErasePanelOpener opener);
    // Where extractions read tracks (the drives' tracks unless a test sets its own); without one
    // the extract button stays disabled.
    static void setTrackSource(TrackSource source);

    DiscInfoController();
    ~DiscInfoController() override;

    // Reads the shown drive's disc again and shows it.
    void setupDiscInfoFields();
    void displayCDText();
    void closeCDTextDisplay();
    void extractTrack();
    void extractCancel();

    DC_DeviceRef shownDrive() const;
    int selectedTrackNumber() const;
    std::uint32_t shownBlockSize() const;
    QDialog* cdTextSheet() const;
    QDialog* extractionSheet() const;
    appkit::RepeatingTimer* extractionTimer() const;
    // True from the start of an extraction until its completion came back.
    bool extracting() const;
    bool busy() const override;

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    void deviceListDidChange();
    void deviceStatusDidChange();
    void eraseDisc();
    void ejectDisc();
    void updateExtractButton();

    DiscInfoArea* area_ = nullptr;
    DiscCDTextSheet* cdTextSheet_ = nullptr;
    TrackExtraction* extraction_ = nullptr;
    QPushButton* cdTextButton_ = nullptr;
    QPushButton* extractButton_ = nullptr;
    QPushButton* eraseButton_ = nullptr;
    QPushButton* ejectButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;

    NotificationCenter::Token listToken_ = 0;
    NotificationCenter::Token statusToken_ = 0;
    NotificationCenter::Token discToken_ = 0;
};

}  // namespace tvx::gui

// The disc information panel: for one supported drive at a time, its status and what its disc
// holds (type, state, space, sessions, a track table), the disc's CD-Text in a sheet, eject and
// tray close, the erase panel, and the extraction of the selected track to a file. One instance
// per process; closing the window hides it and keeps its state.
#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "GUI/DataModels/TrackExtractionJob.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/cdtext/AudioCDText.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"
#include "platform/notify/NotificationCenter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace tvx::appkit {
class RepeatingTimer;
class Worker;
}  // namespace tvx::appkit

namespace tvx::gui {

class PanelTableModel;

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

    void setupDiscInfoFields();
    void deviceStatusDidChange();
    void deviceListDidChange();
    void discInDeviceDidChange();

    void changedSrcDrive();
    void refreshDriveList();
    void toggleDetailMode();
    void eraseDisc();
    void ejectDisc();
    void closeDiscInfo();
    void displayCDText();
    void closeCDTextDisplay();
    void extractTrack();
    void extractCancel();

    // The track table's selection changed (also when it was emptied).
    void tableViewSelectionDidChange();

    DC_DeviceRef shownDrive() const { return deviceRef; }
    int selectedTrackNumber() const { return selectedTrack; }
    std::uint32_t shownBlockSize() const { return blockSize; }
    QDialog* cdTextSheet() const { return cdTextDisplayPanel; }
    QDialog* extractionSheet() const { return extractTrackPanel; }
    appkit::RepeatingTimer* extractionTimer() const { return extractTimer; }
    // True from the start of an extraction until its completion came back.
    bool extracting() const { return extracting_; }
    bool busy() const override;

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    QDialog* makeCDTextSheet(QWidget* parent);
    QDialog* makeExtractionSheet(QWidget* parent);
    void freeDiscInfo();
    QString trackCell(int row, const QString& column) const;
    QString cdTextCell(int row, const QString& column) const;
    void savePanelDidEnd(const QString& path, std::uint16_t track, bool audio);
    void raiseProgressWindow();
    void startExtractTimer();
    void stopExtractTimer();
    void extractProgressFunction();
    void extractionEnded(const ExtractionResult& result, DC_DeviceRef drive);
    static bool canExtract();

    // The track table and the drive.
    QComboBox* srcDrive = nullptr;
    QPushButton* refreshButton = nullptr;
    QLabel* discType = nullptr;
    QLabel* driveStatus = nullptr;
    QLabel* discStatus = nullptr;
    QLabel* rewritable = nullptr;
    QLabel* usedSpace = nullptr;
    QLabel* freeSpace = nullptr;
    QLabel* numSessions = nullptr;
    QLabel* numTracks = nullptr;
    QCheckBox* detailSwitch = nullptr;
    QTableView* discInfoLayout = nullptr;
    PanelTableModel* trackModel_ = nullptr;
    QPushButton* extractButton = nullptr;
    QPushButton* eraseButton = nullptr;
    QPushButton* ejectButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* cdTextButton = nullptr;
    QPointer<QDialog> cdTextDisplayPanel;
    QTableView* cdTextDisplayView = nullptr;
    PanelTableModel* cdTextModel_ = nullptr;
    QPushButton* cdTextDisplayOkButton = nullptr;

    GDT_DiscInfo* discInfo = nullptr;  // malloc'ed by the disc query; none when no disc was read
    DC_DeviceRef deviceRef = 0;
    bool detailedModeOn = false;
    std::uint32_t blockSize = 2048;
    AudioCDText* cdTextArray = nullptr;  // malloc'ed by the CD-Text query
    std::uint16_t numCDTextEntries = 0;
    int selectedTrack = -1;

    // The extraction.
    QPointer<QDialog> extractTrackPanel;
    QLabel* extractSectorsField = nullptr;
    QLabel* extractTimeField = nullptr;
    QProgressBar* extractProgressBar = nullptr;
    QPushButton* extractCancelButton = nullptr;
    appkit::RepeatingTimer* extractTimer = nullptr;
    std::int64_t extractTotalTime = 0;  // ms on the steady clock when the timer started
    QString fileNamePath;
    double extractSeconds = 0;
    QString extractTime;
    bool selectedTrackIsAudio = false;
    std::shared_ptr<ExtractionProgress> progress_;
    appkit::Worker* extractWorker_ = nullptr;
    bool extracting_ = false;

    NotificationCenter::Token listToken_ = 0;
    NotificationCenter::Token statusToken_ = 0;
    NotificationCenter::Token discToken_ = 0;
};

}  // namespace tvx::gui

extern tvx::gui::DiscInfoController* g_discInfoController;

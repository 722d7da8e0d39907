// The disc copy window: copies one disc from a source (a drive holding a disc, or an image file read
// through the image reader) to a destination (a writer with a blank disc, or an image file). The
// shared layout window gives the destination side and the burn road; this window adds the source
// side, a second drive area (`DestinationBar` on its source side) above the source's track table
// (CDCopyWinCtlr_Source.cpp), decides the copy's road, measures a slow source drive before a
// drive-to-drive copy (CDCopyWinCtlr_SpeedTest.cpp) and copies through a temporary image when one
// drive is both source and destination or the copy goes to disk first (CDCopyWinCtlr_TempImage.cpp).
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "GUI/Window/LayoutWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMimeData;
class QPushButton;
class QTableView;

namespace tvx::gui {

class CopyTrackModel;
class SourceSpeedQuestionSheet;
class SourceSpeedTestSheet;
struct CopyDecision;
struct SpeedTestJob;

class CDCopyWinCtlr : public LayoutWindow {
    Q_OBJECT
  public:
    CDCopyWinCtlr();
    ~CDCopyWinCtlr() override;

    // The document's image file, before the window loads; an empty path is ignored.
    void setImageReaderPath(const QString& path);

    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    // Busy from an accepted copy to the end of its run, speed test and both phases included.
    bool busy() const override;

    // A drop on the track table: local files whose first is a disc image the window opens (".kcd"
    // exactly; ".iso" and ".cue" in any case).
    static bool validateDrop(const QMimeData* data);
    // The image types the source's panel offers and drops bring ("kcd", "iso", "cue").
    static QStringList sourceImageExtensions();
    bool acceptDrop(const QMimeData* data);
    // The track table's texts.
    int numberOfRows() const;
    QString objectValue(const QString& column, int row) const;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    void setUpLayout() override;
    // The copy decision.
    bool pressBurn(QObject* sender) override;
    // The copy's burn process, on its road (0x30A, 0x40A, 0x50A), then the shared start.
    void startDiscBurn(QObject* sender) override;
    void destinationChosen(QObject* sender) override;
    void deviceListDidChange(const Notification* note) override;
    void deviceStatusDidChange(const Notification* note) override;
    void burnCompleted(int result) override;
    void cancelOptions() override;
    void cancelFileCheck() override;
    void cancelBlankDiscWait() override;
    bool refuseSource() override;
    void layoutInUseChanged(bool inUse) override;
    void resultDismissed() override;
    // The blocks at the end of tracks that could not be read and were written as silence, by this
    // run and by the read into a temporary image before it.
    QStringList runWarnings(std::uint32_t ref) override;
    // The source image is never the destination (the writer empties its file first).
    bool acceptImageDestination(const QString& path) override;
    // The write mode the engine will use: a copy to a CD is written session at once wherever the
    // drive can; where it cannot, the sheet says what the track-at-once copy loses.
    void fitOptionRules(BurnOptionRules& rules) override;
    QString optionsNotice() override;
    // A source to read: a drive that is ready, or an image file named.
    bool layoutCanBurn() const override;

  private:
    DC_DeviceRef cdWriter() const;
    bool copiedSessionAtOnce(DC_DeviceRef writer) const;

    // ---- The source side (CDCopyWinCtlr_Source.cpp) ----
    QWidget* makeSourceArea(QWidget* parent);
    // The window is going: its views may still ask the track table while they are taken down.
    void detachTrackModel();
    // The source pop-up's choice: an image source without an image asks for one.
    void toggleSource();
    void applyCopyToDiskFirstRule();
    bool sameImageFile(const QString& a, const QString& b) const;
    void setSourceReady();
    bool sourceCanBeCopied() const;
    // An image source the engine cannot read: an alert names the file and why (once per file unless
    // `always`). Answers whether the image was refused.
    bool refuseUnreadableImage(const QString& path, bool always);

    // ---- The copy decision and the start ----
    void refuseWithDecision(const CopyDecision& d);
    void startImageCopy();
    void openCopyOptions();
    // A copy's settings: from `source` (kImageWriterRef: the image reader and the window's source
    // image) to `destination`, an image writer's at `imagePath`.
    BP_Settings copySettings(DC_DeviceRef source, const BurnDestination& destination) const;

    // ---- The source-drive speed test (CDCopyWinCtlr_SpeedTest.cpp) ----
    bool speedTestGate();
    void startCheckingSrcDriveSpeed();
    void speedTestEnded(const std::shared_ptr<SpeedTestJob>& job);
    void markSpeedTestReady();
    int getRecommendedSpeed() const;
    void setupRecommendedSpeed();
    void promptUserForNewSpeed();
    void SDSProgressFunction();
    void SDSCancel();
    void SDSUpdateSpeed();
    void SDSKeepSpeed();
    void SDSGiveUp();
    void showSpeedTestProgress(int percent, double blocksPerX);

    // ---- Copies through a temporary image (CDCopyWinCtlr_TempImage.cpp) ----
    bool startTempImageRead(DC_DeviceRef source, bool singleDrive);
    void tempImageTick(bool singleDrive);
    void endTempImageRead(bool singleDrive, bool cancelled);
    void failTempImageRead(bool singleDrive, std::int32_t code, const MMC_SenseData& sense);
    void deleteTempImage();
    void endTwoPhaseRun();
    void setDrivesIdle(bool singleDrive);

    // The source: its drive or image and the disc read in it (a child of the controller).
    DestinationBar* const source_;
    QTableView* cdCopyLayoutView_ = nullptr;
    CopyTrackModel* trackModel_ = nullptr;
    QCheckBox* srcToHDFirstButton_ = nullptr;
    bool refreshingSource_ = false;
    QString refusedImagePath_;

    // The speed test.
    SourceSpeedTestSheet* speedTestSheet_ = nullptr;
    SourceSpeedQuestionSheet* speedQuestionSheet_ = nullptr;
    std::shared_ptr<SpeedTestJob> speedTest_;
    double extractSpeed_ = 0;
    std::int32_t newSpeed_ = 0;
    std::uint32_t extractSpeedInX_ = 0;
    bool readyToBurn_ = true;
    bool doneCheckingSpeed_ = false;
    appkit::RepeatingTimer* SDSTimer_ = nullptr;

    // The two-phase runs.
    QString singleDriveTempPath_;
    std::uint32_t readRef_ = 0;
    bool cancelSingleDriveRead_ = false;
    bool cancelCopyToHDRead_ = false;
    appkit::RepeatingTimer* singleDriveReadTimer_ = nullptr;
    appkit::RepeatingTimer* copyToHDReadTimer_ = nullptr;
    bool startedCopyToHDFirst_ = false;
    bool startedSDCopyFirst_ = false;
    DC_DeviceRef srcDriveRefBeforeHDCopy_ = 0;
    QString readDiscLine_;  // the source's disc as it was shown when a copy read it into an image
    // What the read into the temporary image could not read and wrote as silence.
    std::vector<BP_UnreadTail> phaseOneTails_;
};

}  // namespace tvx::gui

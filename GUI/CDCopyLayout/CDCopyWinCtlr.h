// The disc copy window: copies one disc from a source (a drive holding a disc, or an image file read
// through the image reader) to a destination (a writer with a blank disc, or an image file). The
// shared layout window gives the destination side and the burn road; this window adds the source
// side, decides the copy's road, measures a slow source drive before a drive-to-drive copy
// (CDCopyWinCtlr_SpeedTest.cpp) and copies through a temporary image when one drive is both source
// and destination or the copy goes to disk first (CDCopyWinCtlr_TempImage.cpp).
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/CDCopyLayout/CopyBurnSetup.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTableView;

namespace tvx::gui {

class CopyTrackModel;
struct SpeedTestJob;

class CDCopyWinCtlr : public BaseLayoutWinCtlr {
    Q_OBJECT
  public:
    CDCopyWinCtlr();
    ~CDCopyWinCtlr() override;

    // The document's image file, before the window loads; an empty path is ignored.
    void setImageReaderPath(const QString& path);
    const QString& imageReaderPath() const { return cdImageReaderPath; }

    void awakeFromNib() override;
    void loadLayout(const LayoutFileIO& record) override;
    void saveLayout(LayoutFileIO& record) override;
    QString windowTitleForDocumentDisplayName(const QString& name) const override;
    void LayoutUpdateDrive(QObject* sender) override;
    void deviceListDidChange(const Notification* note) override;
    void deviceStatusDidChange(const Notification* note) override;
    void BSToggleSmartSwitch(QObject* sender) override;
    // The copy decision.
    bool BSburnDisc(QObject* sender) override;
    // The copy's burn process, on its road (0x30A, 0x40A, 0x50A), then the shared start.
    void BSstartDiscBurn(QObject* sender) override;
    void burnCompleted(int result) override;
    void BSCancelSheet(QObject* sender) override;
    void PSImageCancel(QObject* sender) override;
    void PSWaitCancel(QObject* sender) override;
    // Busy from an accepted copy to the end of its run, speed test and both phases included.
    bool busy() const override;
    // While a copy runs its source stays as it is.
    void layoutInUseChanged(bool inUse) override;

    // ---- The source side ----
    void toggleSource(QObject* sender);
    void changeImage(QObject* sender);
    void srcEject(QObject* sender);
    void copyToHDFirst(QObject* sender);
    // A drop on the track table: local files whose first is a disc image (".kcd", ".iso", ".cue").
    static bool validateDrop(const QMimeData* data);
    bool acceptDrop(const QMimeData* data);
    // The track table's texts.
    int numberOfRows() const;
    QString objectValue(const QString& column, int row) const;

    // ---- The source-drive speed test (CDCopyWinCtlr_SpeedTest.cpp) ----
    void startCheckingSrcDriveSpeed();
    int getRecommendedSpeed() const;
    void setupRecommendedSpeed();
    void promptUserForNewSpeed();
    void SDSProgressFunction();
    void startSDSTimer();
    void stopSDSTimer();
    void SDSCancel(QObject* sender);
    void SDSUpdateSpeed(QObject* sender);
    void SDSKeepSpeed(QObject* sender);

    // ---- Copies through a temporary image (CDCopyWinCtlr_TempImage.cpp) ----
    bool singleDriveCopyFunction();
    bool copyToHDFirstFunction();
    void startSingleDriveReadTimer();
    void stopSingleDriveReadTimer();
    void startCopyToHDReadTimer();
    void stopCopyToHDReadTimer();
    void singleDriveProgressFunction();
    void copyToHDFirstProgressFunction();

    // The setters of the copy's burn processes (tests record them); null: the engine's.
    static void setBurnSetterCalls(BurnSetterCalls* calls);
    static BurnSetterCalls& burnSetterCalls();

    // Outlets.
    QDialog* SDSEvalWindow = nullptr;
    QProgressBar* SDSProgress = nullptr;
    QLabel* SDSKBPerSecField = nullptr;
    QPushButton* SDSCancelButton = nullptr;
    QDialog* SDSResultsPanel = nullptr;
    QLabel* SDSUpdateField = nullptr;
    QPushButton* SDSUpdateSpeedButton = nullptr;
    QPushButton* SDSKeepSpeedButton = nullptr;
    QTableView* cdCopyLayoutView = nullptr;
    QComboBox* sourceDriveButton = nullptr;
    QLabel* interfaceIconView = nullptr;
    QLabel* srcDiscTypeField = nullptr;
    QLabel* srcDiscSizeField = nullptr;
    QLabel* sessionTrackField = nullptr;
    QPushButton* srcChangeImageButton = nullptr;
    QPushButton* srcEjectButton = nullptr;
    QCheckBox* srcToHDFirstButton = nullptr;

    // The speed test's state.
    std::uint32_t totalSectorsToCheck = 0;
    std::int32_t numberOfTracksToExtract = 0;
    std::uint32_t curExtractRef = 0;
    double percent = 0;
    double extractSpeed = 0;
    std::int32_t newSpeed = 0;
    std::uint32_t extractSpeedInX = 0;
    bool readyToBurn = true;
    bool doneCheckingSpeed = false;
    appkit::RepeatingTimer* SDSTimer = nullptr;  // owned

    // The two-phase runs' state.
    bool cancelSingleDriveRead = false;
    bool cancelCopyToHDRead = false;
    appkit::RepeatingTimer* copyToHDReadTimer = nullptr;  // owned
    bool startedCopyToHDFirst = false;
    bool startedSDCopyFirst = false;
    DC_DeviceRef srcDriveRefBeforeHDCopy = 0;

  protected:
    QWidget* makeLayoutArea(QWidget* parent) override;
    // The source image is never the destination (the writer empties its file first).
    bool acceptImageDestination(const QString& path) override;

  private:
    void applyCopyToDiskFirstRule();
    void refreshSource();
    void selectSourceRef(DC_DeviceRef ref);
    bool sameImageFile(const QString& a, const QString& b) const;
    void refuseWithDecision(const struct CopyDecision& d, QObject* sender);
    void startImageCopy();
    void openCopyOptions();
    bool speedTestGate();
    void speedTestEnded(const std::shared_ptr<SpeedTestJob>& job);
    void markSpeedTestReady();
    CopyBurnSettings copySettings(DC_DeviceRef source, DC_DeviceRef destination,
                                  const std::string& imagePath);
    // Phase one of a two-phase copy from `source`; `ejectAfterRead` for one drive.
    bool startTempImageRead(DC_DeviceRef source, bool singleDrive);
    void tempImageTick(bool singleDrive);
    void endTempImageRead(bool singleDrive, bool cancelled);
    void failTempImageRead(bool singleDrive, std::int32_t code, const MMC_SenseData& sense);
    void deleteTempImage();
    void endTwoPhaseRun();
    void setDrivesIdle(bool singleDrive);

    CopyTrackModel* trackModel_ = nullptr;
    bool refreshingSource_ = false;
    std::shared_ptr<SpeedTestJob> speedTest_;
};

}  // namespace tvx::gui

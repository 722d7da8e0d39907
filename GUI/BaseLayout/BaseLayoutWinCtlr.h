// The window controller every layout window derives from. It holds what the layout windows share:
// the drive area, the layout area's common outlets, the shared sheets (burn options, progress,
// result, missing files, file properties, CD-Text, volume options, processing, wait), the burn
// settings and the burn's run-time state, the notification subscriptions and the document hooks.
// The controller of each layout type derives from it and supplies its layout area and its steps.
//
// The header is laid out by concern. Each concern's operations live in their own source file
// (BaseLayoutWinCtlr_<Concern>.cpp) and their declarations in their own marked section below, so
// the concerns grow apart. The state is declared whole, at the end, grouped as the concerns use it.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GUI/BaseLayout/BurnAttempt.h"
#include "GUI/BaseLayout/BurnOptionRules.h"
#include "GUI/BaseLayout/BurnProcessApi.h"
#include "GUI/BaseLayout/LayoutFileIO.h"
#include "GUI/BaseLayout/LayoutNotifications.h"
#include "GUI/BaseLayout/MissingFilesModel.h"
#include "GUI/BaseLayout/PreBurnCheck.h"
#include "engine/burn/BurnProcess.h"
#include "engine/burn/cdtext/AudioCDText.h"
#include "engine/content/ContentLock.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Panels.h"
#include "platform/notify/NotificationCenter.h"

class QButtonGroup;
class QCheckBox;
class QShortcut;
class QStandardItemModel;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedLayout;
class QTabWidget;
class QTableView;
class QTreeView;
struct GDT_DiscInfo;
struct TNC_ISO9660Session;
struct FS_List;
struct FS_Tree;
class FS_Node;

namespace tvx::appkit {
class Drawer;
class RepeatingTimer;
}  // namespace tvx::appkit

namespace tvx::gui {

class AudioEditingArea;
class BurnCustomProgress;
class DataLayoutModel;
class Mp3EncoderWindowController;
class MyOutlineView;
class SessionTableModel;

// Layout types (`currentLayoutType`).
inline constexpr int kLayoutTypeData = 1;
inline constexpr int kLayoutTypeAudio = 2;
inline constexpr int kLayoutTypeMixedMode = 3;
inline constexpr int kLayoutTypeCDExtra = 4;
inline constexpr int kLayoutTypeMP3 = 5;
// The data-disc format of every MP3 burn: ISO 9660 with Joliet names.
inline constexpr std::uint32_t kMp3DiscFormat = 0x200;
inline constexpr int kLayoutTypeCDCopy = 10;

// Burn results (`burnCompleted`).
inline constexpr int kBurnDone = 0;
inline constexpr int kBurnCancelled = 1;
inline constexpr int kBurnFailed = 2;

// The image writer's reference (the disc-image pseudo-drive).
inline constexpr DC_DeviceRef kImageWriterRef = 0xFFFFFFFF;

class BaseLayoutWinCtlr : public appkit::WindowController {
    Q_OBJECT
  public:
    // ===== Lifecycle, document hooks and the subclass contract (BaseLayoutWinCtlr.cpp) =====

    // The start values; no window yet.
    BaseLayoutWinCtlr();
    // Unsubscribes first, stops the timers, then releases the state.
    ~BaseLayoutWinCtlr() override;

    // The window's set-up, once, after the window is built: subscriptions, the shared sheets'
    // wiring, the drive area. A layout-type controller overrides it as: return when `m_awoke`;
    // set `m_awoke`; call this; its own set-up; loadLayout(*firstLayoutFile) when one is set.
    virtual void awakeFromNib();

    // Fill the window from a record / write the window's layout into a fresh record. Empty here;
    // each layout type replaces both.
    virtual void loadLayout(const LayoutFileIO& record);
    virtual void saveLayout(LayoutFileIO& record);
    // Keeps `record` as firstLayoutFile (the same record given twice stays alive).
    void setLayoutFile(std::shared_ptr<LayoutFileIO> record);

    // "TVX_LayoutChangedNotification": marks the document edited when it is about this window.
    void NeedToSaveDocument(const Notification& note);
    // "TVX_DataRootNodeChangedNotification": renames the window's document after the tree's title
    // (display name and title only: a saved document keeps its file; an untitled one proposes the
    // title at its first Save).
    void UpdateDocumentTitle(const Notification& note);

    // True while the window's burn attempt is in progress or one of its Workers runs.
    bool busy() const override;
    // Set and cleared by the burn start and its end.
    void setAttemptInProgress(bool on) { attemptInProgress_ = on; }
    bool attemptInProgress() const { return attemptInProgress_; }

    // The drive area's steps; the disc-copy controller replaces them, calling these first.
    virtual void deviceListDidChange(const Notification* note);
    virtual void deviceStatusDidChange(const Notification* note);
    virtual void LayoutUpdateDrive(QObject* sender);
    // The burn's end (0 done, 1 cancelled, 2 failed); the disc copy calls this last.
    virtual void burnCompleted(int result);
    // The burn button; false when the attempt ends here (a refusal).
    virtual bool BSburnDisc(QObject* sender);
    virtual void BSstartDiscBurn(QObject* sender);
    virtual void BSCancelSheet(QObject* sender);
    virtual void BSToggleSmartSwitch(QObject* sender);
    virtual void PSImageCancel(QObject* sender);

    // ===== Drive area and image destination (BaseLayoutWinCtlr_Drive.cpp) =====

    void updateDriveStatusField(std::uint32_t status);
    void LayoutChangeImage(QObject* sender);
    void getDstImageFile();
    // The image save panel's end: `path` empty when cancelled.
    // False when the window refused the path.
    bool saveCDImagePanelDidEnd(const QString& path);
    // The user's Documents folder when it exists, else the home folder, else "".
    static QString getUserDocumentDirectoryPath();
    // The burn start's check of an image destination that was not chosen in this window's save
    // panel: when something exists there, the save panel opens proposing it and `done(true)` runs
    // only once the user confirmed (a confirmed path is kept). Otherwise `done(true)` at once.
    void confirmImageDestination(std::function<void(bool)> done);
    // Takes an image path from a document's "Destination Path": an absolute .kcd, .iso or .cue path, kept as
    // unconfirmed; anything else is dropped with a console line. The empty string clears the path.
    void restoreImageDestination(const QString& path);
    // Restores the destination from a record (the drive whose identity the record names, else the
    // image writer) and sends LayoutUpdateDrive. Used by every layout type's loadLayout.
    void restoreDestination(const LayoutFileIO& record);
    // Writes the destination into a record (image writer: its path; a drive: its identity).
    void saveDestination(LayoutFileIO& record);
    bool imageDestinationConfirmed() const { return imagePathConfirmed_; }

    // ===== Burn speed choice (BaseLayoutWinCtlr_Speed.cpp) =====

    // The medium's speed range: (writeOnce, lowest, highest) as GDT_GetMediaSpeed answers them.
    using MediaSpeedQuery = std::function<tvx::Status(DC_DeviceRef, int* writeOnce, std::uint16_t* lowest,
                                                      std::uint16_t* highest, MMC_SenseData* sense)>;
    static void setMediaSpeedQuery(MediaSpeedQuery query);

    void setupSpeedSlider(int ignored = 0);
    bool isSupportedSpeed(int speed) const;
    void moveCurrentSpeedText(QLabel* label, QSlider* slider);
    // The speed of a slider position and the position of a speed.
    static int speedAtPosition(int position) { return position == 0 ? 1 : 2 * position; }
    static int positionOfSpeed(int speed) { return speed / 2; }

    // ===== CD-Text of the layout (BaseLayoutWinCtlr_CDText.cpp) =====

    // The "CD Text" value of the layout document (a new plist dictionary).
    plist_t getCDTextAsDictionary();
    void setCdText(plist_t dict);

    // ===== Burn progress, start, options, file check, waiting (issue: burning from a window) =====
    // Declarations of Parts 4.104 and 4.110 to 4.112 go here; bodies in BaseLayoutWinCtlr_Burn.cpp.

    // The burn-process calls of every window (tests put a recorder in front); null: the engine.
    static void setBurnProcessApi(BurnProcessApi* api);
    static BurnProcessApi& burnProcessApi();

    // The attempt. A layout-type controller's BSburnDisc, after the base step and its own checks,
    // begins it with one of these and the file check of its content: a drive destination (status 3,
    // announced, pop-up disabled), or the image writer (the path confirmed first; the
    // wait-for-thread timer then starts the burn). False when the attempt could not begin.
    bool beginDriveAttempt(FileCheckKind kind);
    void beginImageAttempt(FileCheckKind kind);
    // The data windows' destination steps: the image writer without a disc begins an image
    // attempt; a closed disc is refused and ejected; otherwise the medium's speeds are offered with
    // the recommendation on, a CD may also be burned as a session (Ctrl+D), and a drive attempt
    // begins. False when nothing began.
    bool beginDataAttempt(QObject* sender);
    // The window's attempt; null when none. Shared with its workers.
    const BurnAttemptPtr& currentAttempt() const { return burnAttempt_; }
    // While an attempt lives the layout is in use: editing, drops, option controls, the format
    // pop-up, identifier fields, session import, Burn and the destination pop-up are disabled.
    bool layoutInUse() const { return burnAttempt_ != nullptr; }
    // The layout's content lock: the window's own content calls take it as the workers do.
    FS_ContentLock& contentLock() { return contentLock_; }

    // A refusal of the press: a beep and an alert sheet with "OK"; nothing else changes.
    void refuseBurn(const char* titleKey, const char* messageKey);
    // The drive's speed set for the medium (by its erasable and DVD flags) and the slider.
    void setupSpeedForMedium(const GDT_DiscInfo& disc);
    // Keys of the options sheet's two burn buttons (empty: none), for that sheet only.
    void setBurnButtonKeys(const QKeySequence& disc, const QKeySequence& session);

    // Hooks filled by the layout types and later pieces.
    virtual void layoutInUseChanged(bool) {}  // their own controls follow
    virtual void takeLayoutSnapshot() {}      // outline and table rows for painting
    virtual void restoreMP3RestState() {}     // MP3 layout: encoded files swapped back
    virtual void renewDisplayRecord(FS_Node*, bool /*track*/) {}

    // Pre-burn steps (workers; their interface steps come back here in order).
    void callDataProcessFunction(QObject* sender);
    void audioProcessFunction();

    // The missing-files sheet.
    void missingFilesBrowse(QObject* sender);
    void missingFilesDelete(QObject* sender);
    void missingFilesCancel(QObject* sender);
    const MissingFilesModel& missingFilesModel() const { return missingFiles_; }

    // The burn-options sheet.
    void BStoggleSimulate(QObject* sender);
    void BStoggleBufferUnderrun(QObject* sender);
    void BStoggleUseSAO(QObject* sender);
    void BSToggleCDTextSwitch(QObject* sender);
    void BSupdateSpeed(QObject* sender);
    void BSeject(QObject* sender);
    void BSerase(QObject* sender);

    // The start, for the layout types' BSstartDiscBurn.
    bool validateBurningOptions();
    // BP_Create for the attempt's destination into BPRef (0 when refused: a drive keeps its
    // options sheet, an image attempt ends).
    std::uint32_t createBurnProcess(std::uint32_t kind);
    // BP_Burn; a burn that does not start ends at once as failed.
    void startBurnProcess();

    // Progress and result.
    void burnProgressFunction();
    void cancelBurnProgressFunction();
    void ASalertOk(QObject* sender);
    void PSburnCancel(QObject* sender);

    // Timers.
    void startBurnTimer();
    void stopBurnTimer();
    void startCancelBurnTimer();
    void stopCancelBurnTimer();
    void startWaitForDriveTimer();
    void stopWaitForDriveTimer();
    void startWaitForThreadTimer();
    void stopWaitForThreadTimer();
    void waitForThreadTimerFunction();
    // Waiting for a blank disc (single-drive copy): the wait sheet and its timer.
    void beginWaitForBlankDisc();
    void waitForDriveProgressFunction();
    virtual void PSWaitCancel(QObject* sender);

  protected:
    // The attempt's steps that the disc copy's two-phase runs take as the press takes them. An
    // attempt accepted with `destination` writes there (a copy's temporary image), else to the
    // window's destination.
    bool acceptAttempt(std::optional<BurnDestination> destination = std::nullopt);
    void announceStatus(DC_DeviceRef ref, std::uint16_t status);
    void giveUpAttempt();
    void endAttempt();
    void showBurnOptionSheet();
    // An image destination the user confirmed in the save panel; false refuses it (nothing is
    // replaced and the path stays as it was). The disc copy refuses its own source image.
    virtual bool acceptImageDestination(const QString&) { return true; }

  private:
    void connectBurnSheets();
    void setLayoutInUse(bool on);
    bool isCurrent(const BurnAttemptPtr& a) const { return a && a == burnAttempt_ && !a->ended(); }
    void startFileCheck(FileCheckKind kind);
    void fileCheckEnded(const BurnAttemptPtr& a, FileCheckKind kind, const FileCheckResult& r);
    void startSizing(bool audioOnly);
    void sizingEnded(const BurnAttemptPtr& a, bool audioOnly, const SizingResult& r);
    void closeProcessingSheet();
    void openMissingFilesSheet();
    void reloadMissingFiles();
    void updateMissingFilesButtons();
    BurnOptionFacts burnOptionFacts();
    void applyOptionSwitches();

    BurnAttemptPtr burnAttempt_;
    FS_ContentLock contentLock_;
    MissingFilesModel missingFiles_;
    QStandardItemModel* missingFilesItems_ = nullptr;
    BurnOptionRules optionRules_;
    std::int64_t burnStartNanos_ = 0;
    std::optional<std::uint32_t> acceptedFreeBlocks_;
    QList<QPair<QPointer<QWidget>, bool>> inUseDisabled_;
    QShortcut* burnDiscShortcut_ = nullptr;
    QShortcut* burnSessionShortcut_ = nullptr;
    bool sheetsConnected_ = false;
    int speedUpdateDepth_ = 0;

  public:
    // ===== Data editing, properties, volume options, session import, missing files =====
    // Bodies in BaseLayoutWinCtlr_Data.cpp. The handlers below are subscribed by awakeFromNib.
    void outlineViewSelectionDidChange();
    void updateItemsInfo(const Notification* note);
    void DLtextDidEndEditing(QLineEdit* field);
    void tableViewSelectionDidChange();
    void singleDataAction();
    void doubleDataAction();
    void updateISO9660SessionInfo();
    // The layout's content tree (the data outline's source); null without one.
    virtual FS_Tree* DLgetDataTreeRef();

    // The data area of the data, mixed-mode, CD Extra and MP3 windows: the outline over its model,
    // the new/add/remove and options buttons, the format pop-up and the totals. Sets the outlets.
    QWidget* makeDataPane(QWidget* parent);
    // The data outline's model (null in a window without one).
    DataLayoutModel* dataModel() const;
    // Makes the model the data pane's outline shows (the MP3 window makes its own kind).
    virtual DataLayoutModel* makeDataModel();
    // The data set-up of awakeFromNib: the buttons' actions, the drawer beside the outline, the
    // session table's model. Called by the layout types that have a data pane.
    void setUpDataArea();
    // Data tree commands.
    void DLnewDataItem();
    void DLaddDataItem();
    void DLopenDataPanelDidEnd(const QString& path);
    void DLremoveDataItem();
    void DLrefreshData();
    void DLloadNewDataTree(FS_Tree* tree);
    // File properties sheet.
    void FPOkAction();
    void FPCancelAction();
    // Disc format, options drawer, switches.
    void toggleFormat();
    void DLtoggleDataOptions();
    void DLtoggleCDXAMode();
    void DLtoggleAppleExt();
    // Previous-session import.
    void ISO9660_ImportSession();
    void ISO9660_ToggleImportDestination();
    void ISO9660_RemoveImport();
    SessionTableModel* sessionTableModel() const { return sessionModel_; }
    // Selects the format pop-up's item of `code`; none when no item carries it.
    void selectFormatItem(std::uint32_t code);

    // ===== Audio editing, preview, conversion (issue: audio layouts) =====
    // Bodies in BaseLayoutWinCtlr_Audio.cpp. The handlers below are subscribed by awakeFromNib.
    void ALtooManyAudioTracks(const Notification& note);
    void ALupdateAudioTrackInfo(const Notification* note);
    void ALMP3ConvertFinished(const Notification& note);
    void audioSwapStarted(const Notification& note);
    void audioSwapFinished(const Notification& note);
    void invalidAudioFile(const Notification& note);
    void ALtoggleSwapToHDMode(QObject* sender);
    void singleAudioAction();
    void doubleAudioAction();
    // The layout's track list (the audio table's source); null without one.
    virtual FS_List* ALgetAudioListRef();
    // The audio editing area of the audio-bearing windows: made by their makeLayoutArea, it sets
    // the audio outlets (table, buttons, fields, preview) and takes the disc's CD-Text record.
    AudioEditingArea* makeAudioArea(QWidget* parent);
    void ALStopAudioPlaying();
    void ALrefreshAudio();
    // A copy of CD tracks or a conversion runs for this window.
    bool audioBusy() const;
    // Takes a list loaded from a document; false when the window has no audio table (the caller
    // keeps the list).
    bool ALloadNewAudioList(FS_List* list);
    // A close was asked while tracks are copied: the copies stop after the track in hand and the
    // window closes itself once the last one has ended.
    void audioCloseRequested();
    // The burn's CD-Text decision: with some text on the disc or a track, every empty field
    // becomes "-" and useCDText is set; otherwise it is cleared and nothing changes.
    bool checkForCDText();
    AudioEditingArea* audioArea = nullptr;

    // ===== The window (BaseLayoutWinCtlr_Window.cpp) =====

    // The layout area of the window, between the drive area and the window's bottom; the layout
    // types put their views in it. The base gives an empty area.
    virtual QWidget* makeLayoutArea(QWidget* parent);

    // ========================================= State =========================================
    // Open to the layout-type controllers and the concerns' own files, as the fields they stand for.

    // Outlets of the shared sheets and the conversion panels.
    QDialog* burnOptionSheet = nullptr;
    QDialog* progressSheet = nullptr;
    QDialog* alertSheet = nullptr;
    QWidget* accessoryView = nullptr;
    QWidget* accessoryFolderView = nullptr;
    QComboBox* accessoryButton = nullptr;
    QComboBox* accessoryOpenButton = nullptr;
    appkit::PanelRequest convertAudioSavePanel;
    appkit::PanelRequest convertAudioOpenPanel;
    appkit::Drawer* optionsDrawer = nullptr;
    appkit::Drawer* audioOptionsDrawer = nullptr;

    // Outlets of the layout area (made by the layout types that have them).
    QLabel* totalSizeTextField = nullptr;
    MyOutlineView* dataLayoutView = nullptr;
    QTableView* audioLayoutView = nullptr;
    QWidget* movieViewObject = nullptr;
    QPushButton* convertButton = nullptr;
    QPushButton* addAudioTrackButton = nullptr;
    QPushButton* removeAudioTrackButton = nullptr;
    QPushButton* audioOptionsButton = nullptr;
    QLineEdit* audioTitleField = nullptr;
    QLabel* numAudioTracksField = nullptr;
    QLabel* audioTrackField = nullptr;
    QLabel* totalTimeField = nullptr;
    QPushButton* dataOptionsButton = nullptr;
    QPushButton* newButton = nullptr;
    QPushButton* addDataTrackButton = nullptr;
    QPushButton* removeDataTrackButton = nullptr;
    QComboBox* formatButton = nullptr;
    QLabel* totalFilesField = nullptr;
    QLabel* totalSizeField = nullptr;
    appkit::Drawer* mp3OptionsDrawer = nullptr;
    QCheckBox* mp3FilterSwitch = nullptr;

    // Missing-files sheet.
    QDialog* missingFilesSheet = nullptr;
    QTableView* missingFilesView = nullptr;
    QPushButton* missingFilesBrowseButton = nullptr;
    QPushButton* missingFilesDeleteButton = nullptr;
    QPushButton* missingFilesCancelButton = nullptr;

    // Drive area.
    QComboBox* layoutDstDriveButton = nullptr;
    QLabel* layoutDeviceInterfaceImage = nullptr;
    QLabel* layoutDeviceStatusField = nullptr;
    QLabel* layoutDiscTypeField = nullptr;
    QPushButton* layoutEjectButton = nullptr;
    QPushButton* layoutEraseButton = nullptr;
    QPushButton* layoutBurnOptionsButton = nullptr;
    QPushButton* layoutChangeImageButton = nullptr;

    // Burn-options sheet.
    QCheckBox* BSrecommendedSwitch = nullptr;
    QCheckBox* BSsmartSwitch = nullptr;
    QCheckBox* BSsimulateSwitch = nullptr;
    QCheckBox* BSbufferUnderrunSwitch = nullptr;
    QCheckBox* BSsaoSwitch = nullptr;
    QCheckBox* BScdTextSwitch = nullptr;
    QPushButton* BSburnDiscButton = nullptr;
    QPushButton* BSburnSessionButton = nullptr;
    QPushButton* BScancelBurnOptionsButton = nullptr;
    QSlider* BSspeedSlider = nullptr;
    QLabel* BSmaxSpeedField = nullptr;
    QLabel* BSminSpeedField = nullptr;
    QLabel* BScurSpeedField = nullptr;

    // Burn progress sheet.
    BurnCustomProgress* PSburnProgBar = nullptr;
    QLabel* PSburnDstDriveField = nullptr;
    QLabel* PSburnModeField = nullptr;
    QLabel* PSburnSpeedField = nullptr;
    QLabel* PSburnTimeLapsedField = nullptr;
    QLabel* PSappCacheSizeField = nullptr;
    QLabel* PSrecorderCacheSizeField = nullptr;
    QProgressBar* PSrecorderCacheProgBar = nullptr;
    QProgressBar* PSappCacheProgBar = nullptr;
    QPushButton* PSburnProgressCancelButton = nullptr;

    // File-properties panel.
    QDialog* FPPanel = nullptr;
    QLineEdit* FPTitleField = nullptr;
    QLabel* FPIconView = nullptr;
    QLabel* FPKindField = nullptr;
    QLabel* FPSizeField = nullptr;
    QLabel* FPCreatedField = nullptr;
    QLabel* FPModifiedField = nullptr;
    QLabel* FPOriginalField = nullptr;
    QPushButton* FPCancelButton = nullptr;
    QPushButton* FPOkButton = nullptr;

    // CD-Text window.
    QDialog* CDTWindow = nullptr;
    QTabWidget* CDTTabView = nullptr;
    QLineEdit* CDTTrackTitleField = nullptr;
    QLineEdit* CDTTrackPerformerField = nullptr;
    QLineEdit* CDTTrackSongwriterField = nullptr;
    QLineEdit* CDTTrackComposerField = nullptr;
    QLineEdit* CDTTrackArrangerField = nullptr;
    QLineEdit* CDTDiscTitleField = nullptr;
    QLineEdit* CDTDiscPerformerField = nullptr;
    QLineEdit* CDTDiscSongwriterField = nullptr;
    QLineEdit* CDTDiscComposerField = nullptr;
    QLineEdit* CDTDiscArrangerField = nullptr;
    QLabel* CDTTrackLocationField = nullptr;
    QPushButton* CDTApplyTitleButton = nullptr;
    QPushButton* CDTApplyPerformerButton = nullptr;
    QPushButton* CDTApplySongwriterButton = nullptr;
    QPushButton* CDTApplyComposerButton = nullptr;
    QPushButton* CDTApplyArrangerButton = nullptr;
    QPushButton* CDTOKButton = nullptr;
    QPushButton* CDTCancelButton = nullptr;
    QPushButton* CDTNextTrackButton = nullptr;
    QPushButton* CDTPreviousTrackButton = nullptr;

    // ISO 9660 options and session import (inside the data-options drawer).
    QLineEdit* ISO9660_volumeSetNameField = nullptr;
    QLineEdit* ISO9660_systemNameField = nullptr;
    QLineEdit* ISO9660_publisherNameField = nullptr;
    QLineEdit* ISO9660_preparerNameField = nullptr;
    QTabWidget* ISO9660_iso9660TabView = nullptr;
    QTableView* ISO9660_sessionLayout = nullptr;
    QCheckBox* ISO9660_cdromXASwitch = nullptr;
    QCheckBox* ISO9660_addAppleExtSwitch = nullptr;
    QButtonGroup* ISO9660_importToSwitch = nullptr;
    QPushButton* ISO9660_removeImportButton = nullptr;
    QPushButton* ISO9660_importButton = nullptr;

    // Audio option.
    QCheckBox* Audio_Option_SwapToHardDriveSwitch = nullptr;

    // Burn result sheet.
    QLabel* ASMsgField = nullptr;
    QLabel* ASErrorTitleField = nullptr;
    QLabel* ASErrorMsgField = nullptr;
    QPushButton* ASOkButton = nullptr;

    // Window and sheet state, general progress and wait sheets.
    bool windowIsSmall = false;
    QDialog* PSWindow = nullptr;
    QProgressBar* PSprogressBar = nullptr;
    QLabel* PSTitleField = nullptr;
    QLabel* PStextField = nullptr;
    QPushButton* PSImageCancelButton = nullptr;
    QDialog* PSWaitWindow = nullptr;
    QLabel* PSWaitTextField = nullptr;
    QPushButton* PSWaitCancelButton = nullptr;
    std::int16_t numTracks = 0;
    std::int32_t totalTimeInSeconds = 0;  // counted in 44.1 kHz frames
    QRectF originalFrameSize;
    QRectF smallFrameSize;
    QRectF progressFrameSize;

    // Editing state.
    int lastRowSelected = -1;
    QObject* myMovieObj = nullptr;  // owned (a child of the controller)
    QString theFilePath;
    std::atomic<bool> cancelConvert{false};
    bool audioSwappingFinished = true;
    std::uint64_t totalSize = 0;
    QString totalSizeStr;
    std::uint64_t totalFilesFolders = 0;
    QString totalFilesFoldersStr;
    QString ISO9660_volumeSetNameStr;
    QString ISO9660_systemNameStr;
    QString ISO9660_publisherNameStr;
    QString ISO9660_preparerNameStr;

    // Burn state and settings.
    BP_RuntimeSharedData runTimeSharedData;
    std::uint32_t BPRef = 0;
    appkit::RepeatingTimer* burnTimer = nullptr;  // each owned; stopped before anything else goes
    appkit::RepeatingTimer* singleDriveReadTimer = nullptr;
    appkit::RepeatingTimer* waitForDriveTimer = nullptr;
    appkit::RepeatingTimer* cancelTimer = nullptr;
    appkit::RepeatingTimer* waitForThreadTimer = nullptr;
    QDateTime burnTotalTime;
    QString burnTime;
    QStringList missingFilesArray;
    QString singleDriveTempPath;
    QString cdImageReaderPath;
    QString cdImageWriterPath;
    AudioCDText CDTDiscCDText{};
    int lastTrack = 0;
    std::uint32_t formatType = 0;
    DC_DeviceRef srcDriveRef = 0;
    DC_DeviceRef dstDriveRef = 0;
    std::uint32_t burningSpeed = 0;
    std::uint32_t cacheMultiplier = 0;
    bool useSAO = false;
    bool simulateWrite = false;
    bool bufferUnderRunOn = false;
    bool useCDText = false;
    bool useCDXAFormat = false;
    bool useAppleExt = true;
    bool importToFolder = true;
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<GDT_DiscInfo, FreeDeleter> discInfo;
    std::unique_ptr<GDT_DiscInfo, FreeDeleter> src_discInfo;
    std::unique_ptr<TNC_ISO9660Session, FreeDeleter> ISO9660SessionInfo;
    std::uint16_t numSessions = 0;
    std::uint32_t deviceSpeed = 0;
    std::vector<int> speedArray;
    int lastSliderPos = -1;
    bool swapAudioToHD = false;
    QObject* mp3EncoderCtrl = nullptr;  // owned (a child of the controller); see setMp3EncoderFactory
    QObject* myMovieController = nullptr;
    bool needShowDataProcessProgBar = true;
    std::uint32_t firstTreeRef = 0;
    std::shared_ptr<LayoutFileIO> firstLayoutFile;
    int currentLayoutType = 0;
    int currentRecommendedSpeed = -1;
    bool m_awoke = false;
    std::atomic<bool> enoughSpace{false};
    std::atomic<bool> threadsFinished{false};
    int closeDiscMethod = 0;
    std::int16_t resultCode = 0;
    MMC_SenseData sense{};

    // The MP3 encoding sheet's maker (installed by the MP3 encoder once it exists).
    using Mp3EncoderFactory = std::function<QObject*(BaseLayoutWinCtlr*)>;
    static void setMp3EncoderFactory(Mp3EncoderFactory factory);
    // The window's MP3 encoding sheet (null when a factory made another kind).
    Mp3EncoderWindowController* mp3Encoder() const;

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    void subscribe();
    void unsubscribe();
    void buildDriveArea(QWidget* parent);
    void buildSharedSheets(QMainWindow* window);
    void showImageLook(bool image);
    void watchSpeedSlider();

    std::vector<NotificationCenter::Token> tokens_;
    SessionTableModel* sessionModel_ = nullptr;  // a child of the controller
    FS_Node* propertiesNode_ = nullptr;          // the item the properties sheet was opened for
    bool setUpDone_ = false;
    bool closeWhenCopiesEnd_ = false;  // a close waits for the CD-track copies
    bool attemptInProgress_ = false;
    bool imagePathConfirmed_ = false;
    QStackedLayout* eraseOrImageSlot_ = nullptr;
    bool imageLookShown_ = false;
    bool lookChosen_ = false;
};

}  // namespace tvx::gui

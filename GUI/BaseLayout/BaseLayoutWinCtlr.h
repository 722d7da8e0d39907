// The layout window: the lifecycle, the document hooks and the traits of a window assembled from
// parts: the destination bar above (GUI/Destination), the content parts its kind holds (the data
// area, GUI/DataArea; the audio area, GUI/AudioArea), and the burn attempt from the press to the
// result with its sheets. What a window is comes from its traits value (LayoutTraits). The parts
// meet through LayoutHost and ContentPart (GUI/Common/LayoutParts.h).
#pragma once

#include <QKeySequence>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "GUI/Common/LayoutParts.h"
#include "GUI/DataModels/BurnAttempt.h"
#include "GUI/DataModels/BurnOptionRules.h"
#include "GUI/DataModels/BurnProcessApi.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/DataModels/MissingFilesModel.h"
#include "GUI/DataModels/PreBurnCheck.h"
#include "engine/burn/BurnProcess.h"
#include "engine/burn/cdtext/AudioCDText.h"
#include "engine/content/ContentLock.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Document.h"
#include "platform/audio/Mp3EncodeRun.h"
#include "platform/notify/NotificationCenter.h"

class QComboBox;
class QPushButton;
struct GDT_DiscInfo;
struct FS_List;
struct FS_Tree;
class FS_Node;

namespace tvx::appkit {
class RepeatingTimer;
}

namespace tvx::gui {

class AudioArea;
class AudioEditingArea;
class BlankDiscWaitSheet;
class BurnOptionsSheet;
class BurnProgressSheet;
class BurnResultSheet;
class DataArea;
class DataLayoutModel;
class DestinationBar;
class MissingFilesSheet;
class Mp3EncoderWindowController;
class MyOutlineView;
class ProcessingSheet;

// Burn results (`burnCompleted`).
inline constexpr int kBurnDone = 0;
inline constexpr int kBurnCancelled = 1;
inline constexpr int kBurnFailed = 2;

// Ctrl and a capital letter; none for 0.
QKeySequence ctrlKey(char letter);

class BaseLayoutWinCtlr : public appkit::WindowController, public LayoutHost {
    Q_OBJECT
  public:
    // ===== Lifecycle and document hooks (BaseLayoutWinCtlr.cpp) =====

    explicit BaseLayoutWinCtlr(const LayoutTraits& traits);
    // Unsubscribes first, stops the timers, then releases the state.
    ~BaseLayoutWinCtlr() override;

    const LayoutTraits& traits() const override { return traits_; }
    // Why the data tree could not be stored in a record: the first item too long for one, or the
    // memory.
    QString whyItemsCannotBeStored() const;

    // LayoutHost.
    QMainWindow* hostWindow() override { return window(); }
    appkit::Document* hostDocument() const override { return document(); }
    bool layoutInUse() const override { return burnAttempt_ != nullptr; }
    DC_DeviceRef destinationRef() const override;
    FS_ContentLock& contentLock() override { return contentLock_; }
    void refuseBurn(const char* titleKey, const char* messageKey) override;
    void contentChanged() override;

    // Fill the window from a record / write the window's layout into a fresh record: the keys of
    // its parts.
    virtual void loadLayout(const LayoutFileIO& record);
    virtual void saveLayout(LayoutFileIO& record);
    // Keeps the document's record; the window is filled from it once it is set up.
    void setLayoutFile(std::shared_ptr<LayoutFileIO> record);
    // "<type> - <name>"; a window with a data tree titles its disc after a new document name.
    QString windowTitleForDocumentDisplayName(const QString& name) const override;

    // True while the window's burn attempt is in progress or one of its workers runs.
    bool busy() const override;

    // Seams for tests: the burn-process calls of every window, and the medium's speed range.
    static void setBurnProcessApi(BurnProcessApi* api);
    static BurnProcessApi& burnProcessApi();
    using MediaSpeedQuery = std::function<tvx::Status(DC_DeviceRef, int* writeOnce, std::uint16_t* lowest,
                                                      std::uint16_t* highest, MMC_SenseData* sense)>;
    static void setMediaSpeedQuery(MediaSpeedQuery query);

  protected:
    // ===== What a layout kind with steps of its own changes (the MP3 layout, the disc copy) =====

    // The layout area between the drive area and the window's bottom: the pane of its one content
    // part, or a tab of each.
    virtual QWidget* makeLayoutArea(QWidget* parent);
    // The layout type's own set-up, after the shared one and before the record is loaded.
    virtual void setUpLayout() {}
    // The press, after the shared refusals (`BSburnDisc` of the base); false when nothing began.
    // The content parts' checks, then the medium's rules.
    virtual bool pressBurn(QObject* sender);
    // The burn's start from the options sheet (`sender` its burn button) or a timer (`this`).
    virtual void BSstartDiscBurn(QObject* sender);
    // Hooks of the drive area and of the attempt's end; the disc copy takes part.
    virtual void deviceListDidChange(const Notification* note);
    virtual void deviceStatusDidChange(const Notification* note);
    virtual void LayoutUpdateDrive(QObject* sender);
    virtual void burnCompleted(int result);
    virtual void BSCancelSheet();
    virtual void PSImageCancel();
    virtual void PSWaitCancel();
    // The disc copy refuses a busy source drive or a missing source image (with its alert).
    virtual bool refuseSource() { return false; }
    // The layout's own controls follow the attempt; the MP3 layout comes back to rest at its end.
    virtual void layoutInUseChanged(bool) {}
    virtual void layoutBackAtRest() {}
    // The result's OK ended the attempt (the disc copy's source drive is ready again).
    virtual void resultDismissed() {}
    // What a completed run (`ref`, 0 when it has none) did otherwise than asked without failing, one
    // line each for the result sheet: a copy's blocks written as silence. None by default.
    virtual QStringList runWarnings(std::uint32_t /*ref*/) { return {}; }
    // The missing-files sheet replaced an item's file.
    virtual void renewDisplayRecord(FS_Node*, bool /*track*/) {}
    // An image destination the user confirmed; false refuses it (the disc copy's own source).
    virtual bool acceptImageDestination(const QString&) { return true; }
    // The layout's own say over Burn, beside the destination's (the disc copy's source).
    virtual bool layoutCanBurn() const { return true; }

    // Burn and Change Image show what the window can do now: derived from the attempt, the
    // window's workers, the destination and the layout's own say. Called at each change of those.
    void updateControlStates();

    // The shared refusals of the press (busy destination, the source, no medium, an encoding
    // sheet up), then pressBurn. A refusal leaves the layout at rest.
    bool BSburnDisc(QObject* sender);

    // ===== The parts =====

    DestinationBar& destination() const { return *bar_; }
    // The content parts the window's kind holds; null where it holds none.
    DataArea* dataArea() const { return data_; }
    AudioArea* audioArea() const { return audio_; }
    // The parts of the window's kind, made before its window (`makeDataArea` is the MP3 layout's).
    virtual DataArea* makeDataArea();

    // The destination, as the layout kinds ask for it.
    const QString& imageWriterPath() const;
    const GDT_DiscInfo* discInfo() const;
    QComboBox* destinationPopUp() const;
    QPushButton* burnButton() const;
    // Restores the destination from a record / writes it into one; `driveOverImage`: a drive the
    // record names that is not connected gives the first entry, not the image file.
    void restoreDestination(const LayoutFileIO& record, bool driveOverImage = false);
    void saveDestination(LayoutFileIO& record);
    // The burn start's check of an image destination not confirmed in the destination's panel.
    void confirmImageDestination(std::function<void(bool)> done);
    void eject();

    // ===== The attempt (BaseLayoutWinCtlr_Attempt.cpp) =====

    const BurnAttemptPtr& currentAttempt() const { return burnAttempt_; }
    // The burn's settings as the window holds them: the format and its switches, the options
    // sheet's switches, the speed (a factor of 0 while none is chosen) and the close-disc choice.
    BP_Settings& burnSettings() { return settings_; }
    const BP_Settings& burnSettings() const { return settings_; }
    // The chosen write speed in x; 0 while none is.
    std::uint32_t burnSpeed() const { return settings_.writeSpeed.factor(); }
    void setBurnSpeed(std::uint32_t speed) { settings_.writeSpeed = WriteSpeed(std::uint16_t(speed)); }
    // The cache a burn expects per x of its speed, in KB (the preference read at the burn's start).
    std::uint32_t cacheMultiplier() const { return cacheMultiplier_; }
    // An encoding run that failed: the alert names its first failed file and why.
    void refuseMp3Encoding(const audio::Mp3EncodeResult& r);
    // The attempt's steps. An attempt accepted with `destination` writes there, else to the
    // window's destination.
    bool acceptAttempt(std::optional<BurnDestination> destination = std::nullopt);
    bool beginDriveAttempt(FileCheckKind kind);
    void beginImageAttempt(FileCheckKind kind);
    bool beginDataAttempt(QObject* sender);
    void announceStatus(DC_DeviceRef ref, std::uint16_t status);
    void giveUpAttempt();
    void endAttempt();
    // The value a layout's burn is given: the attempt's, the options sheet's choices, the
    // destination's, the speed's and the shares of the data (`data`) and audio (`audio`) areas.
    BP_Settings burnSettingsFor(const BurnAttempt& a, bool data, bool audio) const;
    // The one call that hands a burn its settings.
    void giveBurnSettings(std::uint32_t ref, const BP_Settings& settings);
    // BP_Create for the attempt (0 when refused: a drive keeps its options sheet, an image attempt ends).
    std::uint32_t createBurnProcess(std::uint32_t kind);
    std::uint32_t burnProcessRef() const { return BPRef_; }
    void setBurnProcessRef(std::uint32_t ref) { BPRef_ = ref; }
    // The shared part of the start (the progress sheet), then BP_Burn.
    void startProgress();
    void startBurnProcess();
    // The window goes while the engine runs `ref` for its attempt: the run is stopped and its threads
    // waited for, since they write into the attempt's status record to their last step.
    void stopEngineRunForGood(std::uint32_t& ref);
    // The close-disc choice of the options sheet's button.
    void takeCloseDiscMethod(QObject* sender);
    void validateBurningOptions();

    // ===== The options sheet and the speed (BaseLayoutWinCtlr_Options.cpp, _Speed.cpp) =====

    BurnOptionsSheet* burnOptions() const { return burnOptionSheet_; }
    void showBurnOptionSheet();
    // The options sheet's line on what the burn leaves out of the CD-Text (texts cut to fit, or
    // none on a drive that cannot write session at once); empty when nothing is.
    virtual QString optionsNotice();
    // A window's own say over the switches, after every rule and before the sheet shows them (a
    // copy writes the way the engine will, whatever the switch says).
    virtual void fitOptionRules(BurnOptionRules&) {}
    void setBurnButtonKeys(const QKeySequence& disc, const QKeySequence& session);
    // The drive's speeds for the medium on the slider, the recommendation on and applied.
    void offerSpeedsForMedium(const GDT_DiscInfo& disc);
    void setupSpeedForMedium(const GDT_DiscInfo& disc);
    bool isSupportedSpeed(int speed) const;
    // The smart switch's rules, as a window's start applies them.
    void BSToggleSmartSwitch();
    // The CD-Text decision of a window with a track list.
    bool checkForCDText();
    void setRecommendedSpeed(int speed);

    // ===== The window's other sheets (BaseLayoutWinCtlr_Burn.cpp) =====

    ProcessingSheet* processingSheet() const { return processingSheet_; }
    // The wait sheet saying `textKey`, and its timer.
    void beginWaitForBlankDisc(const char* textKey);
    void startWaitForDriveTimer();
    void stopWaitForDriveTimer();
    // A timer of the window, named for the tests that fire it.
    appkit::RepeatingTimer* armTimer(appkit::RepeatingTimer*& slot, const char* name, int ms,
                                     std::function<void()> tick);
    static bool disarmTimer(appkit::RepeatingTimer*& slot);

    // ===== The content parts' shares (BaseLayoutWinCtlr_Content.cpp) =====

    // The panes of the window's parts, for its layout area.
    QWidget* makeDataPane(QWidget* parent);
    QWidget* makeAudioPane(QWidget* parent);
    DataLayoutModel* dataModel() const;
    MyOutlineView* dataView() const;
    FS_Tree* DLgetDataTreeRef() const;
    FS_List* ALgetAudioListRef() const;
    void DLrefreshData();
    void ALrefreshAudio();
    void ALStopAudioPlaying();
    // The data press: false, with its alert, for an empty tree.
    bool checkContent();
    // The data burn's start in the window's order.
    void startDataBurn(QObject* sender);
    // The record's keys of the parts the window holds; what the record held that this window does
    // not edit goes back.
    void loadParts(const LayoutFileIO& record);
    void saveParts(LayoutFileIO& record);
    void keepOtherKeys(LayoutFileIO& record) const;
    // The press of a window with tracks: the list, then (with data) the tree, then the medium.
    struct AudioPressRules {
        std::uint32_t kind = kBP_KindAudio;
        bool blankOnly = false;  // only a blank CD (mixed mode, CD Extra)
    };
    bool pressAudioBurn(QObject* sender, const AudioPressRules& rules);
    void startAudioBurn(QObject* sender, std::uint32_t kind);
    Mp3EncoderWindowController* mp3Encoder() const { return mp3Encoder_; }

    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    friend class ProcessingSheetProgress;

    // ---- Lifecycle and the window ----
    void subscribe();
    void unsubscribe();
    void buildSheets(QMainWindow* window);
    void NeedToSaveDocument(const Notification& note);

    // ---- Destination ----
    DC_DeviceRef speedDestination() const;  // the attempt's drive, else the chosen one
    // The layout's size against the destination's room.
    void showSizeAgainstFree();

    // ---- The press and the attempt ----
    void setLayoutInUse(bool on);
    bool isCurrent(const BurnAttemptPtr& a) const { return a && a == burnAttempt_ && !a->ended(); }

    // ---- File check, sizing and missing files ----
    void startFileCheck(FileCheckKind kind);
    void fileCheckEnded(const BurnAttemptPtr& a, FileCheckKind kind, const FileCheckResult& r);
    void callDataProcessFunction();
    void audioProcessFunction();
    void startSizing(bool audioOnly);
    void sizingEnded(const BurnAttemptPtr& a, bool audioOnly, const SizingResult& r);
    void closeProcessingSheet();
    void showMissingFiles();
    void missingFilesBrowse(std::size_t row);
    void missingFilesDelete(std::vector<std::size_t> rows);
    void missingFilesCancel();

    // ---- Options and speed ----
    void connectOptionSheet();
    BurnOptionFacts burnOptionFacts();
    void applyOptionRules();
    void optionSwitchClicked(int which);
    void BSupdateSpeed(int sender);
    void setupSpeedSlider();

    // ---- Progress, result, timers ----
    void burnProgressFunction();
    void cancelBurnProgressFunction();
    // Whole seconds since the running attempt's burn started.
    std::int64_t burnSeconds() const;
    void PSburnCancel();
    void ASalertOk();
    // Removes the image a cancelled burn left, or keeps it renamed as partial.
    // The tracks whose files the reader cannot take now, one line each with the reason.
    QString unreadableTrackFiles() const;
    void settleCancelledImage(bool keep);
    void waitForThreadTimerFunction();
    void waitForDriveProgressFunction();
    void startBurnTimer();
    void stopBurnTimer();
    void startCancelBurnTimer();
    void stopCancelBurnTimer();
    void startWaitForThreadTimer();
    void stopWaitForThreadTimer();

    // ---- Content parts ----
    void ALMP3ConvertFinished(const Notification& note);
    void audioSwapStarted();
    void audioSwapFinished();
    // The parts the window's kind holds, in the order their state follows an attempt.
    std::vector<ContentPart*> contentParts() const;

    const LayoutTraits traits_;
    std::vector<NotificationCenter::Token> tokens_;
    std::shared_ptr<LayoutFileIO> firstLayoutFile_;
    // The document name the disc was last titled from: only a new name retitles the disc (the title
    // is asked for again at every change of the edited mark as well).
    mutable QString titledFrom_;
    mutable bool discNamed_ = false;  // the user gave the disc its label: it no longer follows the file

    // The parts (children of the controller).
    DestinationBar* bar_ = nullptr;
    DataArea* data_ = nullptr;
    AudioArea* audio_ = nullptr;

    // The sheets (children of the window).
    BurnOptionsSheet* burnOptionSheet_ = nullptr;
    BurnProgressSheet* progressSheet_ = nullptr;
    BurnResultSheet* resultSheet_ = nullptr;
    ProcessingSheet* processingSheet_ = nullptr;
    BlankDiscWaitSheet* waitSheet_ = nullptr;
    MissingFilesSheet* missingFilesSheet_ = nullptr;

    // The attempt and the burn.
    BurnAttemptPtr burnAttempt_;
    FS_ContentLock contentLock_;
    MissingFilesModel missingFiles_;
    BurnOptionRules optionRules_;
    BP_Settings settings_;
    std::uint32_t cacheMultiplier_ = 0;
    std::optional<std::uint32_t> acceptedFreeBlocks_;
    std::uint32_t BPRef_ = 0;
    bool burnRuns_ = false;  // BP_Burn started the engine's threads and the burn has not ended
    std::int64_t burnStartNanos_ = 0;
    QString burnTime_;
    bool stopAsked_ = false;  // Cancel was pressed during this burn
    QString cancelledImage_;  // the user's image a cancelled or failed burn left, until its result goes
    bool needShowDataProcessProgBar_ = true;
    bool windowIsSmall_ = false;
    QRect originalFrame_;
    QSize smallFrame_;
    bool popUpWasEnabled_ = true;
    std::int16_t resultCode_ = 0;
    MMC_SenseData sense_{};
    appkit::RepeatingTimer* burnTimer_ = nullptr;
    appkit::RepeatingTimer* cancelTimer_ = nullptr;
    appkit::RepeatingTimer* waitForDriveTimer_ = nullptr;
    appkit::RepeatingTimer* waitForThreadTimer_ = nullptr;

    // The speed.
    std::uint32_t deviceSpeed_ = 0;
    std::map<DC_DeviceRef, int> recommendedSpeeds_;  // each drive's own; none yet: its fastest

    // The encoding sheet's runs of the MP3 layout and of the audio conversions.
    Mp3EncoderWindowController* mp3Encoder_ = nullptr;  // a child of the controller
};

}  // namespace tvx::gui

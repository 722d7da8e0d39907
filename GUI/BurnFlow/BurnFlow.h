// The burn flow of a layout window: one attempt from the press to the result's OK, its sheets
// (options, file check, missing files, blank-disc wait, progress, result) and its timers, the option
// rules and the speeds, and the one settings value the burn is given. The flow asks the window it
// runs in only what a part asks (`LayoutHost`) and counts its workers on the window's busy count;
// what changes in the attempt it tells by its signals, which the window follows. The content parts
// tell it their check, their say over Burn and their share of the settings through `ContentPart`
// (GUI/Common/LayoutParts.h).
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "GUI/Common/LayoutParts.h"
#include "GUI/DataModels/BurnAttempt.h"
#include "GUI/DataModels/BurnOptionRules.h"
#include "GUI/DataModels/BurnProcessApi.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/DataModels/MissingFilesModel.h"
#include "GUI/DataModels/PreBurnCheck.h"
#include "engine/burn/BurnProcess.h"

class QMainWindow;
struct GDT_DiscInfo;

namespace tvx::appkit {
class BusyCounter;
class RepeatingTimer;
}  // namespace tvx::appkit

namespace tvx::gui {

class BlankDiscWaitSheet;
class BurnOptionsSheet;
class BurnProgressSheet;
class BurnResultSheet;
class DestinationBar;
class MissingFilesSheet;
class ProcessingSheet;

// Burn results (`burnCompleted`).
inline constexpr int kBurnDone = 0;
inline constexpr int kBurnCancelled = 1;
inline constexpr int kBurnFailed = 2;

// Ctrl and a capital letter; none for 0.
QKeySequence ctrlKey(char letter);

class BurnFlow : public QObject {
    Q_OBJECT
  public:
    // ===== What a window calls =====

    // The flow of a window of `traits` whose destination is `bar`; its workers count on `busy`, the
    // window's busy count.
    BurnFlow(LayoutHost& host, const LayoutTraits& traits, DestinationBar& bar, appkit::BusyCounter& busy,
             QObject* parent);
    ~BurnFlow() override;

    // The window's content parts, once made, in the order the press checks them (the tracks first).
    void setParts(std::vector<ContentPart*> parts);
    // The sheets, children of `window`.
    virtual void makeSheets(QMainWindow* window);
    // The window goes: a running burn is stopped and waited for, its drive announced free, the
    // timers stopped.
    virtual void windowGoing();

    // A seam for tests: the medium's speed range.
    using MediaSpeedQuery = std::function<tvx::Status(DC_DeviceRef, int* writeOnce, std::uint16_t* lowest,
                                                      std::uint16_t* highest, MMC_SenseData* sense)>;
    static void setMediaSpeedQuery(MediaSpeedQuery query);

    // An attempt lives (from its acceptance to its result's OK).
    bool inUse() const { return attempt_ != nullptr; }
    // An attempt lives and has not reached its result.
    bool running() const;
    // The attempt's options sheet is up: the attempt waits for the user, nothing of it runs.
    bool showsOptions() const;
    // Burn pressed (`sender` its button; null for a kind's second pass): the shared refusals (busy
    // destination, the source, no medium), then the kind's press. A refusal leaves the layout at
    // rest. (The window presses nothing while its encoding sheet is up.)
    bool press(QObject* sender);
    // The destination drive's switches the options sheet can offer.
    void offerDriveSwitches(bool burnProof, bool sessionAtOnce);

  signals:
    // An attempt was accepted (`inUse`) or ended: the window's controls follow it.
    void inUseChanged(bool inUse);
    // The kind's press came back, having begun an encoding, an attempt or nothing: Burn shows which.
    // (A shared refusal changes nothing and says nothing.)
    void pressHandled();
    // The flow gave a drive back or changed its source between phases: the drive areas show their
    // drives' state again.
    void drivesChanged();

  protected:
    // ===== The steps a layout kind changes (the MP3 layout, the disc copy) =====
    // Each has the window's content parts' way; a kind's flow takes its own where it differs.

    // The kind's press, after the shared refusals; false when nothing began.
    virtual bool pressContent(QObject* sender);
    // The burn's start from the options sheet (`sender` its burn button) or a timer of the flow.
    virtual void startBurn(QObject* sender);
    // The burn ended (kBurnDone, kBurnCancelled, kBurnFailed): the result sheet.
    virtual void burnEnded(int result);
    // The end of the options sheet by its Cancel, Escape or close box.
    virtual void cancelOptions();
    // The end of the processing sheet by its Cancel: the check stops at its next item.
    virtual void cancelFileCheck();
    // The end of the wait for a blank disc; the attempt ends.
    virtual void cancelBlankDiscWait();
    // The kind refuses its source (the disc copy's busy drive or missing image), with its alert.
    virtual bool refuseSource() { return false; }
    // The attempt came back to rest (the MP3 layout's own state).
    virtual void backAtRest() {}
    // The result's OK ended the attempt.
    virtual void resultDismissed() {}
    // What a completed run (`ref`, 0 when it has none) did otherwise than asked without failing, one
    // line each for the result sheet.
    virtual QStringList runWarnings(std::uint32_t /*ref*/) { return {}; }
    // The kind's own say over the option switches, and the options sheet's note.
    virtual void fitOptionRules(BurnOptionRules& /*rules*/) {}
    virtual QString optionsNotice();
    // Why the burn the options sheet offers will be refused, in a sentence the sheet shows with its
    // burn buttons disabled; empty when nothing refuses it.
    virtual QString optionsRefusal() { return {}; }
    // The kind of burn process the sizing plans with: the parts' burn kind.
    virtual std::uint32_t sizingKind() const { return burnKind(); }

    // ===== What the steps are made of =====

    LayoutHost& host() const { return host_; }
    // The window's busy count, which the flow's workers hold while they run.
    appkit::BusyCounter& busyCounter() const { return busy_; }
    // The burn-process calls of every window (GUI/Common/BurnProcessSeam.h).
    static BurnProcessApi& burnProcessApi();
    DestinationBar& destinationBar() const { return bar_; }
    QMainWindow* window() const { return host_.hostWindow(); }

    // The attempt (BurnFlow.cpp).
    const BurnAttemptPtr& attempt() const { return attempt_; }
    // The burn's settings as the window holds them: the format and its switches, the options
    // sheet's switches, the speed (a factor of 0 while none is chosen) and the close-disc choice.
    const BP_Settings& settings() const { return settings_; }
    // The chosen write speed in x; 0 while none is.
    std::uint32_t speed() const { return settings_.writeSpeed.factor(); }
    void setSpeed(std::uint32_t speed) { settings_.writeSpeed = WriteSpeed(std::uint16_t(speed)); }
    // The cache a burn expects per x of its speed, in KB (the preference read at the burn's start).
    std::uint32_t cacheMultiplier() const { return cacheMultiplier_; }
    // The attempt's steps. An attempt accepted with `destination` writes there, else to the
    // window's destination.
    bool accept(std::optional<BurnDestination> destination = std::nullopt);
    bool beginDriveAttempt(FileCheckKind kind);
    void beginImageAttempt(FileCheckKind kind);
    bool beginDataAttempt();
    void announceStatus(DC_DeviceRef ref, std::uint16_t status);
    void giveUp();
    void end();
    // The kind of burn the content parts make together.
    std::uint32_t burnKind() const;
    // The value a burn is given: the attempt's, the options sheet's choices since, the
    // destination's, the speed's and the content parts' shares.
    BP_Settings settingsFor(const BurnAttempt& a) const;
    // The one call that hands a burn its settings.
    void giveSettings(std::uint32_t ref, const BP_Settings& settings);
    // BP_Create for the attempt (0 when refused: a drive keeps its options sheet, an image attempt ends).
    std::uint32_t createBurnProcess(std::uint32_t kind);
    void setBurnProcessRef(std::uint32_t ref) { burnRef_ = ref; }
    // The shared part of the start (the progress sheet), then the run: the drives are taken on a
    // worker (a drive another program holds is waited for there, the progress sheet answering
    // meanwhile), and BP_Burn starts the engine's threads back on the window's thread.
    void startProgress();
    void startBurnProcess();
    void drivesTaken(tvx::Status prepared);
    // The window goes while the engine runs `ref` for its attempt: the run is stopped and its threads
    // waited for, since they write into the attempt's status record to their last step.
    void stopEngineRunForGood(std::uint32_t& ref);
    // The close-disc choice of the options sheet's button.
    void takeCloseDiscMethod(QObject* sender);
    // The burn closes the disc (Burn Disc); false when it closes only its session.
    bool closesDisc() const;
    void readCachePreference();

    // The press and start of the content parts (BurnFlow_Parts.cpp).
    bool pressParts();
    void startParts(QObject* sender);

    // The options sheet and the speed (BurnFlow_Options.cpp, BurnFlow_Speed.cpp).
    BurnOptionsSheet* optionsSheet() const { return optionsSheet_; }
    void showOptionsSheet();
    // Session at once on the sheet and in the settings, as a copy through an image is written.
    void chooseSessionAtOnce();
    void setBurnButtonKeys(const QKeySequence& disc, const QKeySequence& session);
    // A CD's keys of the burn buttons: the window kind's letters, and Return for the button
    // without a letter (a data, MP3 or CD Extra CD takes a session by it, an audio or mixed-mode CD
    // is burned and closed).
    void setCDBurnKeys();
    // The drive's speeds for the medium on the slider, the recommendation on and applied.
    void offerSpeedsForMedium(const GDT_DiscInfo& disc);
    bool isSupportedSpeed(int speed) const;
    // The smart switch's rules, as a window's start applies them.
    void applySmartSwitch();
    void setRecommendedSpeed(int speed);

    // The other sheets and the timers (BurnFlow_Run.cpp).
    ProcessingSheet* processingSheet() const { return processingSheet_; }
    // The wait sheet saying `textKey`, and its timer; its Cancel ends the attempt.
    void beginWaitForBlankDisc(const char* textKey);
    // The burn ended: the result sheet.
    void showResult(int result);
    // A timer of the flow, named for the tests that fire it.
    appkit::RepeatingTimer* armTimer(appkit::RepeatingTimer*& slot, const char* name, int ms,
                                     std::function<void()> tick);
    static bool disarmTimer(appkit::RepeatingTimer*& slot);

  private:
    friend class ProcessingSheetProgress;

    void setInUse(bool on);
    bool isCurrent(const BurnAttemptPtr& a) const { return a && a == attempt_ && !a->ended(); }
    // What the parts hold, for the file check, the sizing and the missing-files list.
    LayoutContent content() const;

    // ---- The press of a window with tracks: the list, then (with data) the tree, then the medium ----
    struct AudioPressRules {
        std::uint32_t kind = kBP_KindAudio;
        bool blankOnly = false;  // only a blank CD (mixed mode, CD Extra)
    };
    bool pressAudio(const AudioPressRules& rules);

    // ---- File check, sizing and missing files ----
    void startFileCheck(FileCheckKind kind);
    void fileCheckEnded(const BurnAttemptPtr& a, FileCheckKind kind, const FileCheckResult& r);
    void sizeData();
    void sizeAudio();
    void startSizing(bool audioOnly);
    void sizingEnded(const BurnAttemptPtr& a, bool audioOnly, const SizingResult& r);
    void closeProcessingSheet();
    void showMissingFiles();
    void missingFilesBrowse(std::size_t row);
    void missingFilesDelete(std::vector<std::size_t> rows);
    void missingFilesCancel();

    // ---- Options and speed ----
    void connectOptionsSheet();
    BurnOptionFacts optionFacts();
    void applyOptionRules();
    void optionSwitchClicked(int which);
    void updateSpeed(int sender);
    void setupSpeedForMedium(const GDT_DiscInfo& disc);
    void setupSpeedSlider();
    DC_DeviceRef speedDestination() const;  // the attempt's drive, else the chosen one
    // The options sheet's lines on what the burn does otherwise than the layout shows: CD-Text
    // cut to fit, not written, or written with "?" for characters it lacks; tracks padded to 4 s;
    // an appended DVD session without the earlier one's files. Empty when there is none.
    QString cdTextNotice();
    // The CD-Text decision of a window with a track list.
    bool checkForCDText();
    // The layout's CD-Text goes to a disc that holds a session already: a disc holds CD-Text in
    // its first session's lead-in only, so the burn adds the session without it.
    bool cdTextOntoAnAppendedSession() const;

    // ---- Progress, result, timers ----
    void progressTick();
    void cancelTick();
    // Whole seconds since the running attempt's burn started.
    std::int64_t burnSeconds() const;
    void cancelBurn();
    void resultOk();
    // The tracks whose files the reader cannot take now, one line each with the reason.
    QString unreadableTrackFiles() const;
    // Removes the image a cancelled burn left, or keeps it renamed as partial.
    void settleCancelledImage(bool keep);
    void waitForThreadTick();
    void waitForDriveTick();
    void startBurnTimer();
    void stopBurnTimer();
    void startCancelTimer();
    void stopCancelTimer();
    void startWaitForDriveTimer();
    void stopWaitForDriveTimer();
    void startWaitForThreadTimer();
    void stopWaitForThreadTimer();

    LayoutHost& host_;
    DestinationBar& bar_;
    appkit::BusyCounter& busy_;
    std::vector<ContentPart*> parts_;

    // The sheets (children of the window).
    BurnOptionsSheet* optionsSheet_ = nullptr;
    BurnProgressSheet* progressSheet_ = nullptr;
    BurnResultSheet* resultSheet_ = nullptr;
    ProcessingSheet* processingSheet_ = nullptr;
    BlankDiscWaitSheet* waitSheet_ = nullptr;
    MissingFilesSheet* missingFilesSheet_ = nullptr;

    // The attempt and the burn.
    BurnAttemptPtr attempt_;
    MissingFilesModel missingFiles_;
    BurnOptionRules optionRules_;
    BurnOptionFacts optionFacts_;  // what the rules last learned of the destination
    BP_Settings settings_;
    std::uint32_t cacheMultiplier_ = 0;
    std::optional<std::uint32_t> acceptedFreeBlocks_;
    std::vector<BP_ShortTrack> shortTracks_;  // the attempt's tracks padded to 4 s, from its sizing
    std::uint32_t burnRef_ = 0;
    bool burnRuns_ = false;      // BP_Burn started the engine's threads and the burn has not ended
    bool takingDrives_ = false;  // the worker prepares burnRef_ (the record is the worker's meanwhile)
    std::int64_t burnStartNanos_ = 0;
    QString burnTime_;
    bool stopAsked_ = false;  // Cancel was pressed during this burn
    QString cancelledImage_;  // the user's image a cancelled burn left, until its result is dismissed
    bool showCheckProgress_ = true;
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
};

}  // namespace tvx::gui

// The layout window: the lifecycle, the document hooks and the traits of a window assembled from
// parts: the destination bar above (GUI/Destination), the content parts its kind holds (the data
// area, GUI/DataArea; the audio area, GUI/AudioArea), and the burn flow (GUI/BurnFlow), the attempt
// from the press to the result with its sheets. What a window is comes from its traits value
// (LayoutTraits). The parts meet through LayoutHost and ContentPart (GUI/Common/LayoutParts.h); the
// window follows its flow's signals.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/Common/LayoutParts.h"
#include "GUI/DataModels/LayoutFileIO.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "engine/content/ContentLock.h"
#include "platform/appkit/Document.h"
#include "platform/audio/Mp3EncodeRun.h"
#include "platform/notify/NotificationCenter.h"

class QComboBox;
class QPushButton;
struct GDT_DiscInfo;
struct FS_List;
struct FS_Tree;
class FS_Node;

namespace tvx::gui {

class AudioArea;
class DataArea;
class DataLayoutModel;
class DestinationBar;
class Mp3EncoderWindowController;
class MyOutlineView;

class LayoutWindow : public appkit::WindowController, public LayoutHost {
    Q_OBJECT
  public:
    // ===== Lifecycle and document hooks (LayoutWindow.cpp) =====

    explicit LayoutWindow(const LayoutTraits& traits);
    // A kind with steps of its own makes its own flow (the MP3 layout, the disc copy).
    using FlowMaker = std::function<BurnFlow*(LayoutHost& host, DestinationBar& bar,
                                              appkit::BusyCounter& busy, QObject* parent)>;
    LayoutWindow(const LayoutTraits& traits, const FlowMaker& makeFlow);
    // Unsubscribes first, takes the flow down (a running burn stopped), then releases the state.
    ~LayoutWindow() override;

    const LayoutTraits& traits() const override { return traits_; }
    // Why the data tree could not be stored in a record: the first item too long for one, or the
    // memory.
    QString whyItemsCannotBeStored() const;

    // LayoutHost.
    QMainWindow* hostWindow() override { return window(); }
    appkit::Document* hostDocument() const override { return document(); }
    bool layoutInUse() const override;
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
    // A disc that follows its document's name (a new one the user has not named) takes `name`; the
    // document's saves under a new name call it before the bytes are made.
    void discFollowsName(const QString& name) const;
    // So does the image the destination proposes after the document's name (not one the user chose).
    void imageFollowsName(const QString& name) const;

    // True while the window's burn attempt is in progress or one of its workers runs.
    bool busy() const override;
    // A close stops the copies of CD tracks (after the track in hand) instead of waiting for them.
    bool refusesClose() const override;
    bool closeWhenStopped(const std::function<void()>& close) override;
    // Busy only with its options sheet up, nothing running.
    bool waitsForAnswer() const override;
    // Also the properties sheet's title and the CD-Text sheet's texts, as their OK takes them.
    void commitEditing() override;

    // Seams for tests: the burn-process calls of every window, and the medium's speed range.
    static void setBurnProcessApi(BurnProcessApi* api);
    static BurnProcessApi& burnProcessApi();
    static void setMediaSpeedQuery(BurnFlow::MediaSpeedQuery query);

  protected:
    // ===== What a layout kind with steps of its own changes (the MP3 layout, the disc copy) =====
    // (Its steps of the burn are its flow's.)

    // The layout area between the drive area and the window's bottom: the pane of its one content
    // part, or a tab of each.
    virtual QWidget* makeLayoutArea(QWidget* parent);
    // The layout type's own set-up, after the shared one and before the record is loaded.
    virtual void setUpLayout() {}
    // Hooks of the drive area; the disc copy takes part.
    virtual void deviceListDidChange(const Notification* note);
    virtual void deviceStatusDidChange(const Notification* note);
    virtual void destinationChosen(QObject* sender);
    // The layout's own controls follow the attempt.
    virtual void layoutInUseChanged(bool) {}
    // A run of the kind's own goes on between its attempts (the disc copy's phases and speed test):
    // the drives it works stay its own until it ends.
    virtual bool runGoesOn() const { return false; }
    // The window's run ended: every drive area takes the drive its pop-up shows, listed again when
    // the one the run worked has gone meanwhile; the disc copy's source takes part.
    virtual void takeShownDrives();
    // An image destination the user confirmed; false refuses it (the disc copy's own source).
    virtual bool acceptImageDestination(const QString&) { return true; }
    // The layout's own say over Burn, beside the destination's (the disc copy's source).
    virtual bool layoutCanBurn() const { return true; }

    // Burn and Change Image show what the window can do now: derived from the attempt, the
    // window's workers, the destination and the layout's own say. Called at each change of those.
    void updateControlStates() { showControls(layoutInUse()); }

    // ===== The parts =====

    BurnFlow& flow() const { return *flow_; }
    DestinationBar& destination() const { return *bar_; }
    // The content parts the window's kind holds; null where it holds none.
    DataArea* dataArea() const { return data_; }
    AudioArea* audioArea() const { return audio_; }
    // The parts of the window's kind, made before its window (`makeDataArea` is the MP3 layout's).
    virtual DataArea* makeDataArea();

    // Restores the destination from a record / writes it into one; `driveOverImage`: a drive the
    // record names that is not connected gives the first entry, not the image file.
    void restoreDestination(const LayoutFileIO& record, bool driveOverImage = false);
    void saveDestination(LayoutFileIO& record);

    // ===== The content parts' shares (LayoutWindow_Content.cpp) =====

    // The panes of the window's parts, for its layout area.
    QWidget* makeDataPane(QWidget* parent);
    QWidget* makeAudioPane(QWidget* parent);
    DataLayoutModel* dataModel() const;
    MyOutlineView* dataView() const;
    FS_Tree* dataTree() const;
    void refreshData();
    void refreshAudio();
    // The record's keys of the parts the window holds; what the record held that this window does
    // not edit goes back.
    void loadParts(const LayoutFileIO& record);
    void saveParts(LayoutFileIO& record);
    void keepOtherKeys(LayoutFileIO& record) const;
    Mp3EncoderWindowController* mp3Encoder() const { return mp3Encoder_; }

    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    // ---- Lifecycle and the window ----
    void subscribe();
    void unsubscribe();
    void NeedToSaveDocument(const Notification& note);
    // The layout's size against the destination's room.
    void showSizeAgainstFree();

    // The flow's attempt began or ended: the layout's controls and Burn follow it.
    void attemptInUse(bool inUse);
    // Once the flow has settled an ended attempt (its drives announced, ejected): the drives the
    // pop-ups show are taken, unless the window's run goes on.
    void settleAfterAttempt();
    // Burn and Change Image as they are with an attempt in use or not.
    void showControls(bool inUse);

    // ---- Content parts ----
    void mp3ConvertFinished(const Notification& note);
    void audioSwapStarted();
    void audioSwapFinished();
    // The parts the window's kind holds, in the order the press checks them.
    std::vector<ContentPart*> contentParts() const;

    const LayoutTraits traits_;
    std::vector<NotificationCenter::Token> tokens_;
    std::shared_ptr<LayoutFileIO> firstLayoutFile_;
    // The document name the disc was last titled from: only a new name retitles the disc (the title
    // is asked for again at every change of the edited mark as well).
    mutable QString titledFrom_;
    mutable QString shownName_;       // the document's name the title last showed
    mutable bool discNamed_ = false;  // the user gave the disc its label: it no longer follows the file
    FS_ContentLock contentLock_;

    // The parts (children of the controller).
    DestinationBar* bar_ = nullptr;
    DataArea* data_ = nullptr;
    AudioArea* audio_ = nullptr;
    BurnFlow* flow_ = nullptr;

    // The encoding sheet's runs of the MP3 layout and of the audio conversions.
    Mp3EncoderWindowController* mp3Encoder_ = nullptr;  // a child of the controller
};

}  // namespace tvx::gui

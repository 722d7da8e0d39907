// The layout window's lifecycle: its parts made, the set-up once the window exists, the
// subscriptions, the document hooks and the window title; what the window does at its burn flow's
// signals; and the window's side of its destination bar.
#include "GUI/Window/LayoutWindow.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMainWindow>
#include <QPushButton>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/AudioArea/AudioEditingArea.h"
#include "GUI/AudioArea/Mp3EncoderWindowController.h"
#include "GUI/Common/BurnProcessSeam.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataArea/DataArea.h"
#include "GUI/DataArea/DataLayoutModel.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

void LayoutWindow::setBurnProcessApi(BurnProcessApi* api) {
    gui::setBurnProcessApi(api);
}

BurnProcessApi& LayoutWindow::burnProcessApi() {
    return gui::burnProcessApi();
}

void LayoutWindow::setMediaSpeedQuery(BurnFlow::MediaSpeedQuery query) {
    BurnFlow::setMediaSpeedQuery(std::move(query));
}

LayoutWindow::LayoutWindow(const LayoutTraits& traits)
    : LayoutWindow(traits,
                   [&traits](LayoutHost& host, DestinationBar& bar, appkit::BusyCounter& busy,
                             QObject* parent) { return new BurnFlow(host, traits, bar, busy, parent); }) {}

LayoutWindow::LayoutWindow(const LayoutTraits& traits, const FlowMaker& makeFlow) : traits_(traits) {
    bar_ = new DestinationBar(*this, this);
    bar_->setImageAcceptor([this](const QString& path) { return acceptImageDestination(path); });
    flow_ = makeFlow(*this, *bar_, busyCounter(), this);
    connect(flow_, &BurnFlow::inUseChanged, this, [this](bool inUse) { attemptInUse(inUse); });
    connect(flow_, &BurnFlow::pressHandled, this, [this] { updateControlStates(); });
    connect(flow_, &BurnFlow::drivesChanged, this, [this] {
        deviceStatusDidChange(nullptr);
        settleAfterAttempt();
    });
    mp3Encoder_ = new Mp3EncoderWindowController(busyCounter(), this);
}

LayoutWindow::~LayoutWindow() {
    // Nothing may reach a controller that is going: notifications first, then the flow.
    unsubscribe();
    // The window goes after this part of the controller: its outline must not report the selection
    // it drops while it is torn down.
    if (isWindowLoaded() && data_ && data_->view() && data_->view()->selectionModel())
        disconnect(data_->view()->selectionModel(), nullptr, data_, nullptr);
    flow_->windowGoing();
    delete flow_;
    flow_ = nullptr;
    delete mp3Encoder_;
    mp3Encoder_ = nullptr;
}

void LayoutWindow::windowDidLoad() {
    subscribe();
    QPushButton* burn = bar_->burnButton();
    connect(burn, &QPushButton::clicked, this, [this, burn] {
        commitEditing();  // the burn takes what was typed last
        // Nothing new starts while the window's encoding sheet is up.
        if (mp3Encoder_->running()) return;
        flow_->press(burn);
    });
    burn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(bar_, &DestinationBar::chosen, this, [this] { destinationChosen(bar_->popUp()); });
    connect(bar_, &DestinationBar::statusShown, this, [this] {
        showSizeAgainstFree();
        updateControlStates();
    });
    connect(bar_, &DestinationBar::driveShown, this,
            [this](bool burnProof, bool sao) { flow_->offerDriveSwitches(burnProof, sao); });
    if (data_) data_->setUp();
    if (audio_) audio_->setUp();
    deviceListDidChange(nullptr);
    setUpLayout();
    if (firstLayoutFile_) {
        loadLayout(*firstLayoutFile_);
        // From here the window's tree is the layout's items and a save writes the map from it; the
        // stored map (megabytes in a large layout) would only be kept for nothing.
        if (data_) firstLayoutFile_->DropFSTreeMap();
    }
    if (data_)
        refreshData();
    else
        refreshAudio();
}

void LayoutWindow::subscribe() {
    auto& c = NotificationCenter::defaultCenter();
    // A filtered subscription needs its view: a null filter would take every window's posts.
    auto about = [&](const char* name, const void* view, auto handler) {
        if (view) tokens_.push_back(c.addObserver(name, view, handler));
    };
    auto any = [&](const char* name, auto handler) {
        tokens_.push_back(c.addObserver(name, nullptr, handler));
    };
    AudioEditingArea* audio = audio_ ? audio_->editingArea() : nullptr;
    const void* table = audio ? static_cast<const void*>(audio->table()) : nullptr;
    const void* outline = dataView();
    about(kAudioTooManyTracksNotification, table,
          [audio](const Notification&) { audio->showTooManyTracksAlert(); });
    about(kTracksAddedNotification, table, [this](const Notification&) { refreshAudio(); });
    any(kMp3FinishedEncodingForAudioConversionNotification,
        [this](const Notification& n) { mp3ConvertFinished(n); });
    // The MP3 layout's encoding before a burn ended; the layout's own steps follow it.
    any(kMp3FinishedEncodingNotification, [this](const Notification& n) {
        if (n.sender == window()) updateControlStates();
    });
    about(kFilesAddedNotification, outline, [this](const Notification&) { data_->refresh(); });
    about(kAudioSwappingStartingNotification, table, [this](const Notification&) { audioSwapStarted(); });
    about(kAudioSwappingFinishedNotification, table, [this](const Notification&) { audioSwapFinished(); });
    any(kDriveInfoUpdatedNotification, [this](const Notification& n) { deviceStatusDidChange(&n); });
    any(kDeviceListUpdatedNotification, [this](const Notification& n) { deviceListDidChange(&n); });
    any(kDeviceStatusChangedNotification, [this](const Notification& n) { deviceStatusDidChange(&n); });
    any(kLayoutChangedNotification, [this](const Notification& n) { NeedToSaveDocument(n); });
    about(kDataRootNodeChangedNotification, outline, [this](const Notification&) { data_->rootRenamed(); });
    about(kInvalidAudioFileDroppedNotification, table,
          [audio](const Notification&) { audio->showInvalidFilesAlert(); });
}

void LayoutWindow::unsubscribe() {
    auto& c = NotificationCenter::defaultCenter();
    for (NotificationCenter::Token t : tokens_) c.removeObserver(t);
    tokens_.clear();
}

void LayoutWindow::setLayoutFile(std::shared_ptr<LayoutFileIO> record) {
    firstLayoutFile_ = std::move(record);
}

bool LayoutWindow::busy() const {
    // A burn that has ended, its result still up, holds nothing back: the window may close and the
    // application quit.
    return flow_->running() || appkit::WindowController::busy() || (audio_ && audio_->busy());
}

bool LayoutWindow::refusesClose() const {
    return flow_->running() || appkit::WindowController::busy() || (audio_ && audio_->converting());
}

bool LayoutWindow::closeWhenStopped(const std::function<void()>& close) {
    return audio_ && audio_->stopCopiesThenClose(close);
}

void LayoutWindow::commitEditing() {
    appkit::WindowController::commitEditing();
    if (data_) data_->commitEditing();
    if (audio_) audio_->commitEditing();
}

bool LayoutWindow::waitsForAnswer() const {
    return flow_->showsOptions() && !appkit::WindowController::busy() && !(audio_ && audio_->busy());
}

QString LayoutWindow::windowTitleForDocumentDisplayName(const QString& name) const {
    if (bar_ && !shownName_.isNull()) bar_->followDocumentName(shownName_, name);
    shownName_ = name;
    discFollowsName(name);
    return appkit::formatString(appkit::guiMsg("Window Title Format"),
                                {appkit::guiMsg(traits_.titleKey), name});
}

void LayoutWindow::imageFollowsName(const QString& name) const {
    if (bar_) bar_->followDocumentName(shownName_, name);
}

void LayoutWindow::discFollowsName(const QString& name) const {
    // A new disc is named after its document, and follows the document when it is saved under
    // another name; a rename of the disc renames the document's display name (never its file),
    // which comes back here with the same text: from then on the disc keeps that label. A layout
    // read from its file keeps its own label, whatever the file is called now.
    if (FS_Tree* tree = dataTree(); tree && name != titledFrom_) {
        const bool opened = titledFrom_.isNull() && document() && !document()->filePath().isEmpty();
        const QByteArray utf8 = name.toUtf8();
        if (!titledFrom_.isNull() && !utf8.isEmpty() && utf8 == QByteArray(GetTreeTitle(tree)))
            discNamed_ = true;
        titledFrom_ = name;
        const bool ownLabel = discNamed_ || (opened && GetTreeTitle(tree) && *GetTreeTitle(tree));
        if (!ownLabel && !utf8.isEmpty() && utf8 != QByteArray(GetTreeTitle(tree))) {
            SetTreetitle(tree, utf8.constData());
            if (DataLayoutModel* model = dataModel()) model->reload();
        }
    }
}

void LayoutWindow::NeedToSaveDocument(const Notification& note) {
    if (!note.sender || !document()) return;
    const bool mine =
        (data_ && note.sender == data_->view()) || (audio_ && note.sender == audio_->editingArea()->table());
    if (mine) document()->setDocumentEdited(true);
}

bool LayoutWindow::layoutInUse() const {
    return flow_->inUse();
}

void LayoutWindow::attemptInUse(bool inUse) {
    layoutInUseChanged(inUse);
    showControls(inUse);
    // The drive the attempt wrote to may have gone meanwhile (a writer unplugged), while the pop-up
    // moved on to a listed one. The flow still settles the attempt's own drives after this signal
    // (announced ready, ejected), so the pop-up's entry is taken once it has.
    if (!inUse) settleAfterAttempt();
}

void LayoutWindow::settleAfterAttempt() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!layoutInUse() && !runGoesOn()) takeShownDrives();
        },
        Qt::QueuedConnection);
}

void LayoutWindow::takeShownDrives() {
    if (bar_->relistIfGone()) destinationChosen(nullptr);
}

void LayoutWindow::refuseBurn(const char* titleKey, const char* messageKey) {
    appkit::Alert::beep();
    auto* alert = new appkit::Alert(window());
    alert->setMessageKey(titleKey);
    alert->setInformativeKey(messageKey);
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window());
}

// ---- The destination bar ----

DC_DeviceRef LayoutWindow::destinationRef() const {
    return bar_->ref();
}

void LayoutWindow::deviceListDidChange(const Notification*) {
    bar_->listDrives();
    destinationChosen(nullptr);
}

void LayoutWindow::destinationChosen(QObject*) {
    bar_->takeChosen(document() ? document()->displayName() : QString());
    if (data_) data_->destinationChanged();
}

void LayoutWindow::deviceStatusDidChange(const Notification*) {
    bar_->showStatus();
    if (data_) data_->destinationChanged();
}

void LayoutWindow::restoreDestination(const LayoutFileIO& record, bool driveOverImage) {
    bar_->restore(record);
    destinationChosen(nullptr);
    // A drive the layout names that is not connected gives the first entry, not the image file.
    const bool namesDrive = record.DstVendor() && record.DstModel() && record.DstVersion();
    if (driveOverImage && namesDrive && bar_->ref() == kImageWriterRef && bar_->popUp()->count() > 1) {
        bar_->popUp()->setCurrentIndex(0);
        destinationChosen(nullptr);
    }
}

void LayoutWindow::saveDestination(LayoutFileIO& record) {
    bar_->save(record);
}

void LayoutWindow::showControls(bool inUse) {
    // Nothing new starts while an attempt lives (its result sheet included), tracks are still being
    // copied in or an encoding runs.
    bool partsCanBurn = layoutCanBurn();
    for (ContentPart* part : contentParts()) partsCanBurn = partsCanBurn && part->canBurn();
    const bool atRest = !inUse && !(mp3Encoder_ && mp3Encoder_->running());
    bar_->showControls(atRest, partsCanBurn);
}

}  // namespace tvx::gui

// The layout window's lifecycle: the start values from the window's traits, the set-up once the
// window exists, the subscriptions, the document hooks and the window title.
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMainWindow>
#include <QPushButton>

#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/DataLayoutModel.h"
#include "GUI/BaseLayout/Mp3EncoderWindowController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/content/ContentTree.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

BurnProcessApi*& installedApi() {
    static BurnProcessApi* api = nullptr;
    return api;
}

}  // namespace

void BaseLayoutWinCtlr::setBurnProcessApi(BurnProcessApi* api) {
    installedApi() = api;
}

BurnProcessApi& BaseLayoutWinCtlr::burnProcessApi() {
    return installedApi() ? *installedApi() : engineBurnProcessApi();
}

BaseLayoutWinCtlr::BaseLayoutWinCtlr(const LayoutTraits& traits) : traits_(traits) {
    // The window's choices start from its traits: no speed chosen, buffer-underrun protection off
    // until the option rules say otherwise.
    settings_.dataDiscFormat = DataFormat(traits_.startFormat);
    settings_.bXA = traits_.startXA;
    settings_.bSAO = traits_.startSAO;
    settings_.bBurnProof = false;
    settings_.writeSpeed = WriteSpeed(0);
    cacheMultiplier_ = static_cast<std::uint32_t>(intDefault(TVXCacheSizeKey));
    // No drive besides the two image pseudo-drives: the image writer is the destination.
    const int supported = g_updatedDeviceList ? g_updatedDeviceList->numberOfSupportedDrives() : 0;
    dstDriveRef_ = supported < 2 ? kImageWriterRef : 0;
    burnTime_ = QStringLiteral("0:00");
    mp3Encoder_ = new Mp3EncoderWindowController(busyCounter(), this);
}

BaseLayoutWinCtlr::~BaseLayoutWinCtlr() {
    // Nothing may reach a controller that is going: notifications first, then the timers.
    unsubscribe();
    // The window goes after this part of the controller: its outline must not report the selection
    // it drops while it is torn down.
    if (isWindowLoaded() && dataLayoutView_ && dataLayoutView_->selectionModel())
        disconnect(dataLayoutView_->selectionModel(), nullptr, this, nullptr);
    // Gone while its burn runs (the application taken down): the burn stops first.
    const bool stopped = burnAttempt_ && burnRuns_;
    if (stopped) stopEngineRunForGood(BPRef_);
    // Closed while a finished burn's result was up, or with its burn stopped: its drive is free again.
    if (burnAttempt_ && (stopped || burnAttempt_->state() == BurnAttemptState::Result)) {
        const DC_DeviceRef dst = burnAttempt_->destination().ref;
        burnAttempt_->end();
        burnAttempt_.reset();
        announceStatus(dst, kDriveReady);
    }
    for (appkit::RepeatingTimer** t :
         {&burnTimer_, &cancelTimer_, &waitForDriveTimer_, &waitForThreadTimer_}) {
        if (*t) {
            (*t)->invalidate();
            delete *t;
            *t = nullptr;
        }
    }
    delete mp3Encoder_;
    mp3Encoder_ = nullptr;
}

void BaseLayoutWinCtlr::windowDidLoad() {
    subscribe();
    connectOptionSheet();
    connect(layoutBurnOptionsButton_, &QPushButton::clicked, this,
            [this] { BSburnDisc(layoutBurnOptionsButton_); });
    connect(layoutEjectButton_, &QPushButton::clicked, this, [this] { BSeject(layoutEjectButton_); });
    connect(layoutEraseButton_, &QPushButton::clicked, this, [this] { BSerase(); });
    layoutBurnOptionsButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    if (traits_.dataTree) setUpDataArea();
    if (traits_.trackList) setUpAudioArea();
    deviceListDidChange(nullptr);
    setUpLayout();
    if (firstLayoutFile_) {
        loadLayout(*firstLayoutFile_);
        // From here the window's tree is the layout's items and a save writes the map from it; the
        // stored map (megabytes in a large layout) would only be kept for nothing.
        if (traits_.dataTree) firstLayoutFile_->DropFSTreeMap();
    }
    if (traits_.dataTree)
        DLrefreshData();
    else if (traits_.trackList)
        ALrefreshAudio();
}

void BaseLayoutWinCtlr::subscribe() {
    auto& c = NotificationCenter::defaultCenter();
    // A filtered subscription needs its view: a null filter would take every window's posts.
    auto about = [&](const char* name, const void* view, auto handler) {
        if (view) tokens_.push_back(c.addObserver(name, view, handler));
    };
    auto any = [&](const char* name, auto handler) {
        tokens_.push_back(c.addObserver(name, nullptr, handler));
    };
    const void* table = audioArea_ ? static_cast<const void*>(audioArea_->table()) : nullptr;
    about(kAudioTooManyTracksNotification, table, [this](const Notification&) {
        if (audioArea_) audioArea_->showTooManyTracksAlert();
    });
    about(kTracksAddedNotification, table, [this](const Notification&) { ALupdateAudioTrackInfo(); });
    any(kMp3FinishedEncodingForAudioConversionNotification,
        [this](const Notification& n) { ALMP3ConvertFinished(n); });
    // The MP3 layout's encoding before a burn ended; the layout's own steps follow it.
    any(kMp3FinishedEncodingNotification, [this](const Notification& n) {
        if (n.sender == window()) updateControlStates();
    });
    about(kFilesAddedNotification, dataLayoutView_, [this](const Notification& n) { updateItemsInfo(&n); });
    about(kAudioSwappingStartingNotification, table, [this](const Notification&) { audioSwapStarted(); });
    about(kAudioSwappingFinishedNotification, table, [this](const Notification&) { audioSwapFinished(); });
    any(kDriveInfoUpdatedNotification, [this](const Notification& n) { deviceStatusDidChange(&n); });
    any(kDeviceListUpdatedNotification, [this](const Notification& n) { deviceListDidChange(&n); });
    any(kDeviceStatusChangedNotification, [this](const Notification& n) { deviceStatusDidChange(&n); });
    any(kLayoutChangedNotification, [this](const Notification& n) { NeedToSaveDocument(n); });
    about(kDataRootNodeChangedNotification, dataLayoutView_,
          [this](const Notification& n) { UpdateDocumentTitle(n); });
    about(kInvalidAudioFileDroppedNotification, table, [this](const Notification&) {
        if (audioArea_) audioArea_->showInvalidFilesAlert();
    });
}

void BaseLayoutWinCtlr::unsubscribe() {
    auto& c = NotificationCenter::defaultCenter();
    for (NotificationCenter::Token t : tokens_) c.removeObserver(t);
    tokens_.clear();
}

void BaseLayoutWinCtlr::setLayoutFile(std::shared_ptr<LayoutFileIO> record) {
    firstLayoutFile_ = std::move(record);
}

bool BaseLayoutWinCtlr::busy() const {
    // A burn that has ended, its result still up, holds nothing back: the window may close and the
    // application quit.
    const bool attemptRuns = burnAttempt_ && burnAttempt_->state() != BurnAttemptState::Result;
    return attemptRuns || appkit::WindowController::busy() || audioBusy();
}

QString BaseLayoutWinCtlr::windowTitleForDocumentDisplayName(const QString& name) const {
    // A new disc is named after its document, and follows the document when it is saved under
    // another name; a rename of the disc renames the document's display name (never its file),
    // which comes back here with the same text. A layout read from its file keeps its own label,
    // whatever the file is called now.
    if (FS_Tree* tree = DLgetDataTreeRef(); tree && name != titledFrom_) {
        const bool opened = titledFrom_.isNull() && document() && !document()->filePath().isEmpty();
        titledFrom_ = name;
        const QByteArray utf8 = name.toUtf8();
        const bool ownLabel = opened && GetTreeTitle(tree) && *GetTreeTitle(tree);
        if (!ownLabel && !utf8.isEmpty() && utf8 != QByteArray(GetTreeTitle(tree))) {
            SetTreetitle(tree, utf8.constData());
            if (DataLayoutModel* model = dataModel()) model->reload();
        }
    }
    return appkit::formatString(appkit::guiMsg("Window Title Format"),
                                {appkit::guiMsg(traits_.titleKey), name});
}

void BaseLayoutWinCtlr::NeedToSaveDocument(const Notification& note) {
    if (!note.sender || !document()) return;
    const bool mine = (dataLayoutView_ && note.sender == dataLayoutView_) ||
                      (audioArea_ && note.sender == audioArea_->table());
    if (mine) document()->setDocumentEdited(true);
}

void BaseLayoutWinCtlr::UpdateDocumentTitle(const Notification& note) {
    if (!dataLayoutView_ || note.sender != dataLayoutView_ || !document()) return;
    FS_Tree* tree = DLgetDataTreeRef();
    const char* title = tree ? GetTreeTitle(tree) : nullptr;
    if (!title) return;
    // The disc's title names the window; the file the document came from stays its file.
    document()->setDisplayName(QString::fromUtf8(title));
}

}  // namespace tvx::gui

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>

#include "GUI/BaseLayout/Mp3EncoderWindowController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/content/ContentTree.h"
#include "engine/content/SessionImport.h"
#include "platform/appkit/RepeatingTimer.h"

namespace tvx::gui {

namespace {

BaseLayoutWinCtlr::Mp3EncoderFactory& mp3EncoderFactory() {
    static BaseLayoutWinCtlr::Mp3EncoderFactory factory;
    return factory;
}

NotificationCenter& center() {
    return NotificationCenter::defaultCenter();
}

}  // namespace

Mp3EncoderWindowController* BaseLayoutWinCtlr::mp3Encoder() const {
    return qobject_cast<Mp3EncoderWindowController*>(mp3EncoderCtrl);
}

void BaseLayoutWinCtlr::setMp3EncoderFactory(Mp3EncoderFactory factory) {
    mp3EncoderFactory() = std::move(factory);
}

BaseLayoutWinCtlr::BaseLayoutWinCtlr() {
    lastRowSelected = -1;
    numTracks = 0;
    totalTimeInSeconds = 0;
    cacheMultiplier = static_cast<std::uint32_t>(intDefault(TVXCacheSizeKey));
    speedArray.clear();
    BPRef = 0;
    // No drive besides the two image pseudo-drives: the image reader is the source and the image
    // writer the destination.
    const int all = g_updatedDeviceList ? g_updatedDeviceList->numberOfAllDrives() : 0;
    const int supported = g_updatedDeviceList ? g_updatedDeviceList->numberOfSupportedDrives() : 0;
    srcDriveRef = all < 3 ? kImageWriterRef : 0;
    dstDriveRef = supported < 2 ? kImageWriterRef : 0;
    burningSpeed = deviceSpeed = 0;
    numSessions = 0;
    lastTrack = 0;
    lastSliderPos = -1;
    currentRecommendedSpeed = -1;
    currentLayoutType = 0;
    closeDiscMethod = 0;
    resultCode = 0;
    swapAudioToHD = boolDefault(TVXAudioSwapToHDKey);
    convertAudioSavePanel.save = true;
    convertAudioOpenPanel.save = false;
    burnTime = QStringLiteral("0:00");
    burnTotalTime = QDateTime::currentDateTime();
    if (mp3EncoderFactory()) {
        mp3EncoderCtrl = mp3EncoderFactory()(this);
        if (mp3EncoderCtrl) mp3EncoderCtrl->setParent(this);
    } else {
        mp3EncoderCtrl = new Mp3EncoderWindowController(busyCounter(), this);
    }
}

BaseLayoutWinCtlr::~BaseLayoutWinCtlr() {
    // Nothing may reach a controller that is going: notifications first, then the timers.
    unsubscribe();
    missingFilesArray.clear();
    speedArray.clear();
    delete mp3EncoderCtrl;
    mp3EncoderCtrl = nullptr;
    for (appkit::RepeatingTimer** t :
         {&burnTimer, &cancelTimer, &singleDriveReadTimer, &waitForDriveTimer, &waitForThreadTimer}) {
        if (*t) {
            (*t)->invalidate();
            delete *t;
            *t = nullptr;
        }
    }
    ISO9660SessionInfo.reset();
    firstLayoutFile.reset();
    discInfo.reset();
    src_discInfo.reset();
    delete myMovieObj;
    myMovieObj = nullptr;
}

void BaseLayoutWinCtlr::windowDidLoad() {
    awakeFromNib();
}

void BaseLayoutWinCtlr::awakeFromNib() {
    if (setUpDone_) return;
    setUpDone_ = true;
    subscribe();
    // The shared sheets are built with the window, so every step below runs.
    if (audioLayoutView) {
        connect(audioLayoutView, &QAbstractItemView::doubleClicked, this, [this] { doubleAudioAction(); });
        connect(audioLayoutView, &QAbstractItemView::clicked, this, [this] { singleAudioAction(); });
    }
    if (movieViewObject) movieViewObject->hide();
    if (removeAudioTrackButton) removeAudioTrackButton->setEnabled(false);
    if (dataLayoutView) {
        connect(dataLayoutView, &QAbstractItemView::doubleClicked, this, [this] { doubleDataAction(); });
        connect(dataLayoutView, &QAbstractItemView::clicked, this, [this] { singleDataAction(); });
    }
    if (removeDataTrackButton) removeDataTrackButton->setEnabled(false);
    if (progressSheet) {
        const QRect f = progressSheet->geometry();
        progressFrameSize = QRectF(f.x(), f.y(), f.width(), f.height() - 22.0);
    }
    // Only the audio-bearing windows show the CD-Text switch; the others keep its place empty.
    if (BScdTextSwitch) {
        BScdTextSwitch->setEnabled(false);
        QSizePolicy keep = BScdTextSwitch->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        BScdTextSwitch->setSizePolicy(keep);
        BScdTextSwitch->hide();
    }
    deviceListDidChange(nullptr);
    if (Audio_Option_SwapToHardDriveSwitch)
        Audio_Option_SwapToHardDriveSwitch->setChecked(boolDefault(TVXAudioSwapToHDKey));
    ALtoggleSwapToHDMode(this);
    if (layoutBurnOptionsButton) layoutBurnOptionsButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connectBurnSheets();
}

void BaseLayoutWinCtlr::subscribe() {
    auto& c = center();
    // A filtered subscription needs its view: a null filter would take every window's posts.
    auto about = [&](const char* name, const void* view, auto handler) {
        if (view) tokens_.push_back(c.addObserver(name, view, handler));
    };
    auto any = [&](const char* name, auto handler) {
        tokens_.push_back(c.addObserver(name, nullptr, handler));
    };
    about(kAudioTooManyTracksNotification, audioLayoutView,
          [this](const Notification& n) { ALtooManyAudioTracks(n); });
    about(kTracksAddedNotification, audioLayoutView,
          [this](const Notification& n) { ALupdateAudioTrackInfo(&n); });
    any(kMp3FinishedEncodingForAudioConversionNotification,
        [this](const Notification& n) { ALMP3ConvertFinished(n); });
    about(kFilesAddedNotification, dataLayoutView, [this](const Notification& n) { updateItemsInfo(&n); });
    about(kAudioSwappingStartingNotification, audioLayoutView,
          [this](const Notification& n) { audioSwapStarted(n); });
    about(kAudioSwappingFinishedNotification, audioLayoutView,
          [this](const Notification& n) { audioSwapFinished(n); });
    any(kDriveInfoUpdatedNotification, [this](const Notification& n) { deviceStatusDidChange(&n); });
    any(kDeviceListUpdatedNotification, [this](const Notification& n) { deviceListDidChange(&n); });
    any(kDeviceStatusChangedNotification, [this](const Notification& n) { deviceStatusDidChange(&n); });
    for (QLineEdit* f : {ISO9660_volumeSetNameField, ISO9660_systemNameField, ISO9660_publisherNameField,
                         ISO9660_preparerNameField})
        if (f) connect(f, &QLineEdit::editingFinished, this, [this, f] { DLtextDidEndEditing(f); });
    any(kLayoutChangedNotification, [this](const Notification& n) { NeedToSaveDocument(n); });
    about(kDataRootNodeChangedNotification, dataLayoutView,
          [this](const Notification& n) { UpdateDocumentTitle(n); });
    about(kInvalidAudioFileDroppedNotification, audioLayoutView,
          [this](const Notification& n) { invalidAudioFile(n); });
    // The selection of the outline and of the missing-files table is followed by whoever gives
    // them their models (the selection model comes with the model).
}

void BaseLayoutWinCtlr::unsubscribe() {
    auto& c = center();
    for (NotificationCenter::Token t : tokens_) c.removeObserver(t);
    tokens_.clear();
}

void BaseLayoutWinCtlr::loadLayout(const LayoutFileIO&) {}

void BaseLayoutWinCtlr::saveLayout(LayoutFileIO&) {}

void BaseLayoutWinCtlr::setLayoutFile(std::shared_ptr<LayoutFileIO> record) {
    firstLayoutFile = std::move(record);
}

bool BaseLayoutWinCtlr::busy() const {
    return attemptInProgress_ || appkit::WindowController::busy() || audioBusy();
}

void BaseLayoutWinCtlr::NeedToSaveDocument(const Notification& note) {
    if (!note.sender) return;
    const bool mine = (dataLayoutView && note.sender == dataLayoutView) ||
                      (audioLayoutView && note.sender == audioLayoutView);
    if (!mine || !document()) return;
    document()->setDocumentEdited(true);
}

void BaseLayoutWinCtlr::UpdateDocumentTitle(const Notification& note) {
    if (!dataLayoutView || note.sender != dataLayoutView || !document()) return;
    FS_Tree* tree = DLgetDataTreeRef();
    const char* title = tree ? GetTreeTitle(tree) : nullptr;
    if (!title) return;
    // The disc's title names the window; the file the document came from stays its file.
    document()->setDisplayName(QString::fromUtf8(title));
}

}  // namespace tvx::gui

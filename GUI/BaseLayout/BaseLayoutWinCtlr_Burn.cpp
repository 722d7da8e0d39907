// Burning from a layout window: the burn button's first step, the pre-burn file check and sizing
// on workers, the missing-files sheet, the burn-options sheet, the start, the progress and result
// sheets, and the window's timers. The attempt (BurnAttempt) lives from the accepted press to its
// end; while it lives the window is busy and its layout is in use.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStandardItemModel>
#include <QTableView>
#include <cstdio>

#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/BurnProgress.h"
#include "GUI/BaseLayout/EraseController.h"
#include "GUI/BaseLayout/SizeTexts.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/DesktopNotice.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "GUI/ReusableComponents/MyOutlineView.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/threads/ThreadCreator.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/HoverTracker.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Worker.h"
#include "platform/core/Clock.h"

namespace tvx::gui {

namespace {

constexpr int kBurnTimerMs = 200;
constexpr int kCancelTimerMs = 1000;
constexpr int kWaitForDriveTimerMs = 1000;
constexpr int kWaitForThreadTimerMs = 1000;

BurnProcessApi*& installedApi() {
    static BurnProcessApi* api = nullptr;
    return api;
}

// Free bytes of the volume that will hold an image file; any thread.
std::optional<std::uint64_t> freeBytesForImage(const std::string& path) {
    return TempFolderMgr::freeBytesAtPath(path);
}

// Only a file the temporary-folder manager handed out is ever deleted as a temporary image.
bool isOurTemporaryImage(const QString& path) {
    return !path.isEmpty() && tmpFolderMgr && tmpFolderMgr->isOurTempFile(path.toStdString());
}

NotificationCenter& center() {
    return NotificationCenter::defaultCenter();
}

appkit::SenseBytes senseBytes(const MMC_SenseData& s) {
    return {s.key, s.code, s.qualifier};
}

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

void setText(QLabel* label, const QString& text) {
    if (label) label->setText(text);
}

void closeSheet(QDialog* sheet) {
    if (sheet && sheet->isVisible()) sheet->done(1);
}

// Opens one of the window's sheets with its buttons disabled until it is up.
void openSheet(QDialog* sheet, std::initializer_list<QPushButton*> buttons) {
    if (!sheet) return;
    for (QPushButton* b : buttons)
        if (b) b->setEnabled(false);
    sheet->open();
    sheet->activateWindow();
    for (QPushButton* b : buttons)
        if (b) b->setEnabled(true);
}

// The processing sheet's view of a file check: a worker posts, the window shows the latest.
class ProcessingSheetProgress : public FileCheckProgress {
  public:
    ProcessingSheetProgress(BaseLayoutWinCtlr* window, BurnAttemptPtr attempt)
        : window_(window), attempt_(std::move(attempt)) {}
    void begin(std::uint32_t maximum) override {
        appkit::handBack(window_, [w = window_, a = attempt_, maximum] {
            if (a != w->currentAttempt() || a->ended()) return;
            w->PSprogressBar->setRange(0, int(maximum));
            w->PSprogressBar->setValue(0);
            w->PSImageCancelButton->show();
            w->PSTitleField->setText(appkit::guiMsg("Verifying Files"));
            w->PStextField->clear();
            openSheet(w->PSWindow, {w->PSImageCancelButton});
        });
    }
    void item(std::uint32_t done, const char* title) override {
        if (!attempt_->progress.post(done, title)) return;
        appkit::handBack(window_, [w = window_, a = attempt_] {
            if (a != w->currentAttempt() || a->ended()) return;
            const CoalescedProgress::Snapshot s = a->progress.take();
            w->PSprogressBar->setValue(int(s.count));
            w->PStextField->setText(QString::fromStdString(s.title));
        });
    }

  private:
    BaseLayoutWinCtlr* window_;
    BurnAttemptPtr attempt_;
};

}  // namespace

void BaseLayoutWinCtlr::setBurnProcessApi(BurnProcessApi* api) {
    installedApi() = api;
}

BurnProcessApi& BaseLayoutWinCtlr::burnProcessApi() {
    return installedApi() ? *installedApi() : engineBurnProcessApi();
}

// ---------------------------------------------------------------------------------------------
// Wiring of the shared sheets (once, from awakeFromNib).

void BaseLayoutWinCtlr::connectBurnSheets() {
    if (sheetsConnected_ || !burnOptionSheet) return;
    sheetsConnected_ = true;
    auto clicked = [this](QAbstractButton* b, void (BaseLayoutWinCtlr::*action)(QObject*)) {
        if (b) connect(b, &QAbstractButton::clicked, this, [this, b, action] { (this->*action)(b); });
    };
    if (layoutBurnOptionsButton)
        connect(layoutBurnOptionsButton, &QPushButton::clicked, this,
                [this] { BSburnDisc(layoutBurnOptionsButton); });
    clicked(layoutEjectButton, &BaseLayoutWinCtlr::BSeject);
    clicked(layoutEraseButton, &BaseLayoutWinCtlr::BSerase);
    clicked(BSsmartSwitch, &BaseLayoutWinCtlr::BSToggleSmartSwitch);
    clicked(BSsimulateSwitch, &BaseLayoutWinCtlr::BStoggleSimulate);
    clicked(BSbufferUnderrunSwitch, &BaseLayoutWinCtlr::BStoggleBufferUnderrun);
    clicked(BSsaoSwitch, &BaseLayoutWinCtlr::BStoggleUseSAO);
    clicked(BScdTextSwitch, &BaseLayoutWinCtlr::BSToggleCDTextSwitch);
    clicked(BSrecommendedSwitch, &BaseLayoutWinCtlr::BSupdateSpeed);
    clicked(BSburnDiscButton, &BaseLayoutWinCtlr::BSstartDiscBurn);
    clicked(BSburnSessionButton, &BaseLayoutWinCtlr::BSstartDiscBurn);
    clicked(BScancelBurnOptionsButton, &BaseLayoutWinCtlr::BSCancelSheet);
    clicked(PSburnProgressCancelButton, &BaseLayoutWinCtlr::PSburnCancel);
    clicked(ASOkButton, &BaseLayoutWinCtlr::ASalertOk);
    clicked(PSImageCancelButton, &BaseLayoutWinCtlr::PSImageCancel);
    clicked(PSWaitCancelButton, &BaseLayoutWinCtlr::PSWaitCancel);
    clicked(missingFilesBrowseButton, &BaseLayoutWinCtlr::missingFilesBrowse);
    clicked(missingFilesDeleteButton, &BaseLayoutWinCtlr::missingFilesDelete);
    clicked(missingFilesCancelButton, &BaseLayoutWinCtlr::missingFilesCancel);
    // A hand on the slider is a move away from the recommendation; the window's own settings are not.
    if (BSspeedSlider)
        connect(BSspeedSlider, &QSlider::actionTriggered, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { BSupdateSpeed(BSspeedSlider); }, Qt::QueuedConnection);
        });
    // The two burn buttons' keys belong to the options sheet only.
    burnDiscShortcut_ = new QShortcut(burnOptionSheet);
    burnDiscShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(burnDiscShortcut_, &QShortcut::activated, this, [this] {
        if (BSburnDiscButton->isEnabled()) BSburnDiscButton->click();
    });
    burnSessionShortcut_ = new QShortcut(burnOptionSheet);
    burnSessionShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(burnSessionShortcut_, &QShortcut::activated, this, [this] {
        if (BSburnSessionButton->isEnabled()) BSburnSessionButton->click();
    });
    if (missingFilesView) {
        missingFilesItems_ = new QStandardItemModel(0, 1, this);
        missingFilesItems_->setHorizontalHeaderLabels({QStringLiteral("FileName")});
        missingFilesView->setModel(missingFilesItems_);
        missingFilesView->setSelectionBehavior(QAbstractItemView::SelectRows);
        missingFilesView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        missingFilesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Whole paths, one a line, cut in the middle when they are long.
        missingFilesView->horizontalHeader()->setStretchLastSection(true);
        missingFilesView->verticalHeader()->hide();
        missingFilesView->setWordWrap(false);
        missingFilesView->setTextElideMode(Qt::ElideMiddle);
        missingFilesView->setMinimumWidth(520);
        connect(missingFilesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { updateMissingFilesButtons(); });
    }
}

// ---------------------------------------------------------------------------------------------
// The press and the attempt.

void BaseLayoutWinCtlr::refuseBurn(const char* titleKey, const char* messageKey) {
    appkit::Alert::beep();
    auto* alert = new appkit::Alert(window());
    alert->setMessageKey(titleKey);
    alert->setInformativeKey(messageKey);
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window());
}

void BaseLayoutWinCtlr::setBurnButtonKeys(const QKeySequence& disc, const QKeySequence& session) {
    connectBurnSheets();
    if (burnDiscShortcut_) burnDiscShortcut_->setKey(disc);
    if (burnSessionShortcut_) burnSessionShortcut_->setKey(session);
}

void BaseLayoutWinCtlr::announceStatus(DC_DeviceRef ref, std::uint16_t status) {
    if (g_updatedDeviceList && isDrive(ref)) g_updatedDeviceList->updateStatus(ref, status);
    center().post(kDeviceStatusChangedNotification);
}

bool BaseLayoutWinCtlr::BSburnDisc(QObject*) {
    // One attempt per window: a second press while one lives changes nothing.
    if (layoutInUse()) return false;
    if (optionsDrawer) optionsDrawer->close();
    if (audioOptionsDrawer) audioOptionsDrawer->close();
    // The small frame holds the progress sheet and keeps the window's top-left corner. A sheet
    // never shown yet has no frame of its own: its size hint stands for it.
    const QRect frame = window()->geometry();
    QSizeF sheet = progressFrameSize.size();
    if (progressSheet) sheet = sheet.expandedTo(QSizeF(progressSheet->sizeHint()));
    smallFrameSize = QRectF(frame.x(), frame.y(), sheet.width() + 20, sheet.height() + 30);
    if (g_updatedDeviceList && g_updatedDeviceList->statusOfDevice(dstDriveRef) != kDriveReady &&
        isDrive(dstDriveRef)) {
        refuseBurn("Drive Busy", "Device In Use");
        return false;
    }
    if (currentLayoutType == kLayoutTypeCDCopy) {
        if (isDrive(srcDriveRef) && g_updatedDeviceList &&
            g_updatedDeviceList->statusOfDevice(srcDriveRef) != kDriveReady) {
            refuseBurn("Drive Busy", "Source Device In Use");
            return false;
        }
        if (srcDriveRef == kImageWriterRef && cdImageReaderPath.isEmpty()) {
            refuseBurn("Choose Source Image", "Select Image");
            return false;
        }
    }
    discInfo.reset();
    if (isDrive(dstDriveRef)) {
        GDT_DiscInfo* info = nullptr;
        if (GDT_GetDiscInfo(dstDriveRef, &info, nullptr) == kNoErr) discInfo.reset(info);
        if (!discInfo) {
            refuseBurn("Media Not Found", "Insert Media");
            return false;
        }
    }
    return true;
}

bool BaseLayoutWinCtlr::acceptAttempt(std::optional<BurnDestination> destination) {
    if (layoutInUse()) return false;
    BurnDestination dst;
    dst.ref = dstDriveRef;
    if (dst.isImageWriter()) dst.imagePath = cdImageWriterPath.toStdString();
    if (destination) dst = std::move(*destination);
    BurnSettingsSnapshot s;
    s.layoutType = currentLayoutType;
    s.formatType = formatType;
    s.useCDXAFormat = useCDXAFormat;
    s.useAppleExt = useAppleExt;
    s.useSAO = useSAO;
    if (currentLayoutType == kLayoutTypeMP3) {
        // An MP3 disc is ISO 9660 with Joliet names, without the CD-ROM XA mark, whatever the
        // layout document says.
        s.formatType = kMp3DiscFormat;
        s.useCDXAFormat = false;
    }
    acceptedFreeBlocks_.reset();
    if (discInfo) acceptedFreeBlocks_ = discInfo->freeBlocks;
    burnAttempt_ = std::make_shared<BurnAttempt>(std::move(dst), s);
    missingFiles_.clear();
    setLayoutInUse(true);
    return true;
}

bool BaseLayoutWinCtlr::beginDriveAttempt(FileCheckKind kind) {
    if (!acceptAttempt()) return false;
    announceStatus(dstDriveRef, kDriveBusy);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(false);
    startFileCheck(kind);
    return true;
}

bool BaseLayoutWinCtlr::beginDataAttempt(QObject* sender) {
    if (!discInfo && dstDriveRef == kImageWriterRef) {
        beginImageAttempt(FileCheckKind::Tree);
        return true;
    }
    if (!discInfo) return false;
    if (discInfo->discStatus == 1) {
        refuseBurn("Media Is Closed", "Insert Writable Media");
        BSeject(sender);
        return false;
    }
    setupSpeedForMedium(*discInfo);
    BSrecommendedSwitch->setChecked(true);
    BSupdateSpeed(nullptr);  // the recommendation applies at once
    if (!discInfo->isDVD) {
        BSburnSessionButton->setEnabled(true);
        setBurnButtonKeys(QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence());
    }
    return beginDriveAttempt(FileCheckKind::Tree);
}

void BaseLayoutWinCtlr::beginImageAttempt(FileCheckKind kind) {
    if (layoutInUse()) return;
    // A path nobody confirmed in this window never reaches the engine while something is there.
    confirmImageDestination([this, kind](bool ok) {
        if (!ok || !acceptAttempt()) return;
        startFileCheck(kind);
        startWaitForThreadTimer();
    });
}

void BaseLayoutWinCtlr::setLayoutInUse(bool on) {
    setAttemptInProgress(on);
    if (on) {
        inUseDisabled_.clear();
        const std::initializer_list<QWidget*> controls = {layoutDstDriveButton,
                                                          layoutBurnOptionsButton,
                                                          formatButton,
                                                          newButton,
                                                          addDataTrackButton,
                                                          removeDataTrackButton,
                                                          addAudioTrackButton,
                                                          removeAudioTrackButton,
                                                          convertButton,
                                                          audioTitleField,
                                                          ISO9660_volumeSetNameField,
                                                          ISO9660_systemNameField,
                                                          ISO9660_publisherNameField,
                                                          ISO9660_preparerNameField,
                                                          ISO9660_cdromXASwitch,
                                                          ISO9660_addAppleExtSwitch,
                                                          ISO9660_removeImportButton,
                                                          ISO9660_importButton,
                                                          mp3FilterSwitch};
        for (QWidget* c : controls) {
            if (!c) continue;
            inUseDisabled_.append({QPointer<QWidget>(c), c->isEnabled()});
            c->setEnabled(false);
        }
        for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(dataLayoutView),
                                     static_cast<QAbstractItemView*>(audioLayoutView)}) {
            if (!v) continue;
            inUseDisabled_.append({QPointer<QWidget>(v->viewport()), v->viewport()->acceptDrops()});
            v->viewport()->setAcceptDrops(false);
            v->setProperty("tvxEditTriggers", int(v->editTriggers()));
            v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        }
        takeLayoutSnapshot();
    } else {
        for (const auto& [w, was] : inUseDisabled_) {
            if (!w) continue;
            if (dataLayoutView && w == dataLayoutView->viewport())
                w->setAcceptDrops(was);
            else if (audioLayoutView && w == audioLayoutView->viewport())
                w->setAcceptDrops(was);
            else
                w->setEnabled(was);
        }
        inUseDisabled_.clear();
        for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(dataLayoutView),
                                     static_cast<QAbstractItemView*>(audioLayoutView)})
            if (v && v->property("tvxEditTriggers").isValid())
                v->setEditTriggers(QAbstractItemView::EditTriggers(v->property("tvxEditTriggers").toInt()));
    }
    if (audioArea) audioArea->setLayoutInUse(on);  // the CD-Text sheet, the preview and the pauses too
    layoutInUseChanged(on);
}

void BaseLayoutWinCtlr::endAttempt() {
    if (!burnAttempt_) return;
    burnAttempt_->end();
    const bool image = burnAttempt_->destination().isImageWriter();
    burnAttempt_.reset();
    if (image) stopWaitForThreadTimer();
    missingFiles_.clear();
    setLayoutInUse(false);
}

// Every way an attempt ends before the burn: the destination ready again and announced, the
// pop-up enabled, the missing list empty, an MP3 layout back at rest.
void BaseLayoutWinCtlr::giveUpAttempt() {
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : dstDriveRef;
    endAttempt();
    announceStatus(dst, kDriveReady);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(true);
    if (currentLayoutType == kLayoutTypeMP3) restoreMP3RestState();
}

// ---------------------------------------------------------------------------------------------
// File check and sizing.

void BaseLayoutWinCtlr::startFileCheck(FileCheckKind kind) {
    BurnAttemptPtr a = burnAttempt_;
    a->setState(BurnAttemptState::Checking);
    a->cancelConvert.store(false);
    needShowDataProcessProgBar = true;
    const LayoutContent content{DLgetDataTreeRef(), ALgetAudioListRef(), &contentLock_};
    auto progress = std::make_shared<ProcessingSheetProgress>(this, a);
    auto result = std::make_shared<FileCheckResult>();
    auto* worker = new appkit::Worker(this, busyCounter());
    worker->start(
        [a, kind, content, progress, result] {
            *result = runFileCheck(kind, content, a->cancelConvert,
                                   kind == FileCheckKind::List ? nullptr : progress.get());
        },
        [this, a, kind, result, worker] {
            worker->deleteLater();
            if (isCurrent(a)) fileCheckEnded(a, kind, *result);
        });
}

void BaseLayoutWinCtlr::PSImageCancel(QObject*) {
    if (burnAttempt_) burnAttempt_->cancelConvert.store(true, std::memory_order_release);
    closeSheet(PSWindow);
}

void BaseLayoutWinCtlr::closeProcessingSheet() {
    closeSheet(PSWindow);
    if (PSprogressBar) PSprogressBar->setRange(0, 100);
    if (PSImageCancelButton) PSImageCancelButton->show();
}

void BaseLayoutWinCtlr::fileCheckEnded(const BurnAttemptPtr& a, FileCheckKind kind,
                                       const FileCheckResult& r) {
    needShowDataProcessProgBar = r.showedSheet;
    if (r.showedSheet && PSprogressBar) PSprogressBar->setValue(PSprogressBar->maximum());
    if (r.cancelled || a->cancelConvert.load(std::memory_order_acquire)) {
        closeProcessingSheet();
        giveUpAttempt();
        return;
    }
    if (r.missing.empty()) {
        if (kind == FileCheckKind::List)
            audioProcessFunction();
        else
            callDataProcessFunction(this);
        return;
    }
    closeProcessingSheet();
    missingFiles_ = MissingFilesModel(DLgetDataTreeRef(), ALgetAudioListRef(), r.missing);
    if (missingFilesCancelButton) missingFilesCancelButton->setText(appkit::guiMsg("Cancel"));
    reloadMissingFiles();
    openMissingFilesSheet();
}

void BaseLayoutWinCtlr::callDataProcessFunction(QObject*) {
    if (!burnAttempt_) return;
    if (needShowDataProcessProgBar && PSWindow) {
        PSprogressBar->setRange(0, 0);  // indeterminate: the sizing cannot be cancelled
        PSImageCancelButton->hide();
        PSTitleField->setText(appkit::guiMsg("Processing Data"));
        PStextField->clear();
        if (!PSWindow->isVisible()) openSheet(PSWindow, {});
    }
    startSizing(false);
}

void BaseLayoutWinCtlr::audioProcessFunction() {
    if (burnAttempt_) startSizing(true);
}

void BaseLayoutWinCtlr::startSizing(bool audioOnly) {
    BurnAttemptPtr a = burnAttempt_;
    a->setState(BurnAttemptState::Sizing);
    const LayoutContent content{audioOnly ? nullptr : DLgetDataTreeRef(), ALgetAudioListRef(), &contentLock_};
    DestinationRoom room;
    room.discFreeBlocks = acceptedFreeBlocks_;
    room.freeBytesAtPath = freeBytesForImage;
    BurnProcessApi* api = &burnProcessApi();
    auto result = std::make_shared<SizingResult>();
    auto* worker = new appkit::Worker(this, busyCounter());
    worker->start([a, content, audioOnly, api, room,
                   result] { *result = runSizing(*a, content, audioOnly, *api, room); },
                  [this, a, audioOnly, result, worker] {
                      worker->deleteLater();
                      if (isCurrent(a)) sizingEnded(a, audioOnly, *result);
                  });
}

void BaseLayoutWinCtlr::sizingEnded(const BurnAttemptPtr& a, bool audioOnly, const SizingResult& r) {
    if (needShowDataProcessProgBar) closeProcessingSheet();
    resultCode = r.resultCode;
    sense = r.sense;
    switch (r.outcome) {
        case SizingOutcome::CreateFailed:
            std::fprintf(stderr, audioOnly ? "BP_Create error.....\n" : "BP_Create error....\n");
            giveUpAttempt();
            return;
        case SizingOutcome::PrepareFailed: {
            const appkit::SenseBytes s = senseBytes(r.sense);
            appkit::ErrorManager::displayError(r.resultCode, window(), &s);
            giveUpAttempt();
            return;
        }
        case SizingOutcome::NotEnoughSpace: {
            giveUpAttempt();
            auto* alert = new appkit::Alert(window());
            alert->setMessageKey("Not Enough Space");
            alert->setInformativeKey("Not Enough Space In Destination");
            alert->setButtonKeys({QStringLiteral("OK")});
            alert->beginSheet(window());
            return;
        }
        case SizingOutcome::Fits:
            break;
    }
    if (a->destination().isImageWriter()) {
        a->setState(BurnAttemptState::WaitingToStart);
        a->threadsFinished.store(true, std::memory_order_release);
        return;
    }
    showBurnOptionSheet();
}

// ---------------------------------------------------------------------------------------------
// The missing-files sheet.

void BaseLayoutWinCtlr::reloadMissingFiles() {
    if (!missingFilesItems_) return;
    missingFilesItems_->removeRows(0, missingFilesItems_->rowCount());
    for (std::size_t i = 0; i < missingFiles_.rowCount(); ++i)
        missingFilesItems_->appendRow(new QStandardItem(QString::fromStdString(missingFiles_.rowText(i))));
    if (missingFilesCancelButton)
        missingFilesCancelButton->setText(appkit::guiMsg(missingFiles_.lastButtonKey()));
    updateMissingFilesButtons();
}

void BaseLayoutWinCtlr::updateMissingFilesButtons() {
    const std::size_t selected = missingFilesView && missingFilesView->selectionModel()
                                     ? missingFilesView->selectionModel()->selectedRows().size()
                                     : 0;
    if (missingFilesBrowseButton)
        missingFilesBrowseButton->setEnabled(MissingFilesModel::canBrowse(selected));
    if (missingFilesDeleteButton)
        missingFilesDeleteButton->setEnabled(MissingFilesModel::canDelete(selected));
}

void BaseLayoutWinCtlr::openMissingFilesSheet() {
    if (burnAttempt_) burnAttempt_->setState(BurnAttemptState::Checking);
    openSheet(missingFilesSheet,
              {missingFilesBrowseButton, missingFilesDeleteButton, missingFilesCancelButton});
    updateMissingFilesButtons();
}

void BaseLayoutWinCtlr::missingFilesBrowse(QObject*) {
    if (!missingFilesView || missingFilesView->selectionModel()->selectedRows().size() != 1) return;
    const std::size_t row = std::size_t(missingFilesView->selectionModel()->selectedRows().front().row());
    BurnAttemptPtr a = burnAttempt_;
    closeSheet(missingFilesSheet);
    appkit::PanelRequest request;
    request.directory = QDir::homePath();
    appkit::runPanel(window(), request, [this, a, row](const QString& path) {
        if (!isCurrent(a)) return;
        if (!path.isEmpty()) {
            FS_Node* node = missingFiles_.nodeAt(row);
            const bool track = missingFiles_.isTrack(node);
            {
                FS_ContentGuard hold(&contentLock_);
                missingFiles_.replace(row, path.toStdString());
            }
            renewDisplayRecord(node, track);
            takeLayoutSnapshot();
            // A replacement is an edit: closing the window asks before dropping it.
            if (document()) document()->setDocumentEdited(true);
            if (audioLayoutView) audioLayoutView->clearSelection();
            if (dataLayoutView) dataLayoutView->clearSelection();
            center().post(kFilesAddedNotification, dataLayoutView);
            reloadMissingFiles();
        }
        openMissingFilesSheet();
    });
}

void BaseLayoutWinCtlr::missingFilesDelete(QObject*) {
    if (!missingFilesView) return;
    const QModelIndexList selected = missingFilesView->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    std::vector<std::size_t> rows;
    for (const QModelIndex& i : selected) rows.push_back(std::size_t(i.row()));
    const void* edited = dataLayoutView ? static_cast<const void*>(dataLayoutView) : audioLayoutView;
    missingFilesView->clearSelection();
    center().post(kLayoutChangedNotification, edited);
    if (document()) document()->setDocumentEdited(true);
    {
        FS_ContentGuard hold(&contentLock_);
        missingFiles_.remove(rows);
    }
    takeLayoutSnapshot();
    if (audioLayoutView) audioLayoutView->clearSelection();
    if (dataLayoutView) dataLayoutView->clearSelection();
    center().post(kFilesAddedNotification, dataLayoutView);
    reloadMissingFiles();
}

void BaseLayoutWinCtlr::missingFilesCancel(QObject* sender) {
    closeSheet(missingFilesSheet);
    if (!burnAttempt_) return;
    switch (missingFiles_.next()) {
        case MissingFilesNext::DataSizing:
            callDataProcessFunction(sender);
            return;
        case MissingFilesNext::AudioSizing:
            audioProcessFunction();
            return;
        case MissingFilesNext::GiveUp:
            // Items remain, or nothing is left to burn: the attempt is given up.
            giveUpAttempt();
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// The burn-options sheet.

BurnOptionFacts BaseLayoutWinCtlr::burnOptionFacts() {
    BurnOptionFacts f;
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : dstDriveRef;
    f.isDrive = isDrive(dst);
    if (g_updatedDeviceList && f.isDrive) {
        const int index = g_updatedDeviceList->getIndexOfDeviceByRef(dst);
        f.burnProof = g_updatedDeviceList->driveSupportBurnProof(index);
        f.writeContinue = g_updatedDeviceList->isSONYWriteContinueDrive(dst);
    }
    f.discIsDVD = discInfo && discInfo->isDVD;
    if (ALgetAudioListRef()) f.cdTextOfList = checkForCDText();
    return f;
}

// The rules' states onto the switches, buttons and option flags.
void BaseLayoutWinCtlr::applyOptionSwitches() {
    const BurnOptionSwitches& s = optionRules_.switches;
    auto put = [](QCheckBox* box, const OptionSwitch& sw) {
        if (!box) return;
        box->setChecked(sw.on);
        box->setEnabled(sw.enabled);
        box->setVisible(sw.visible);
    };
    put(BSsmartSwitch, s.smart);
    put(BSsimulateSwitch, s.simulate);
    put(BSbufferUnderrunSwitch, s.underrun);
    put(BSsaoSwitch, s.sao);
    put(BScdTextSwitch, s.cdText);
    if (BSburnSessionButton) BSburnSessionButton->setEnabled(s.burnSessionEnabled);
    if (s.burnDiscOnReturn && BSburnDiscButton) BSburnDiscButton->setDefault(true);
    simulateWrite = optionRules_.flags.simulateWrite;
    bufferUnderRunOn = optionRules_.flags.bufferUnderRunOn;
    useSAO = optionRules_.flags.useSAO;
    useCDText = optionRules_.flags.useCDText;
}

// Reads the switches as they stand, so each action starts from what the user sees.
static void readSwitches(BurnOptionRules& r, QCheckBox* smart, QCheckBox* simulate, QCheckBox* underrun,
                         QCheckBox* sao, QCheckBox* cdText) {
    auto get = [](QCheckBox* box, OptionSwitch& sw) {
        if (!box) return;
        sw.on = box->isChecked();
        sw.enabled = box->isEnabled();
        sw.visible = !box->isHidden();
    };
    get(smart, r.switches.smart);
    get(simulate, r.switches.simulate);
    get(underrun, r.switches.underrun);
    get(sao, r.switches.sao);
    get(cdText, r.switches.cdText);
}

void BaseLayoutWinCtlr::BSToggleSmartSwitch(QObject*) {
    readSwitches(optionRules_, BSsmartSwitch, BSsimulateSwitch, BSbufferUnderrunSwitch, BSsaoSwitch,
                 BScdTextSwitch);
    optionRules_.flags = {simulateWrite, bufferUnderRunOn, useSAO, useCDText};
    optionRules_.switches.burnDiscOnReturn = BSburnDiscButton && BSburnDiscButton->isDefault();
    optionRules_.applySmartRules(burnOptionFacts());
    applyOptionSwitches();
}

void BaseLayoutWinCtlr::BStoggleSimulate(QObject*) {
    optionRules_.flags = {simulateWrite, bufferUnderRunOn, useSAO, useCDText};
    optionRules_.toggleSimulate(BSsimulateSwitch->isChecked());
    simulateWrite = optionRules_.flags.simulateWrite;
}

void BaseLayoutWinCtlr::BStoggleBufferUnderrun(QObject*) {
    optionRules_.flags = {simulateWrite, bufferUnderRunOn, useSAO, useCDText};
    optionRules_.toggleUnderrun(BSbufferUnderrunSwitch->isChecked());
    bufferUnderRunOn = optionRules_.flags.bufferUnderRunOn;
}

void BaseLayoutWinCtlr::BStoggleUseSAO(QObject*) {
    readSwitches(optionRules_, BSsmartSwitch, BSsimulateSwitch, BSbufferUnderrunSwitch, BSsaoSwitch,
                 BScdTextSwitch);
    optionRules_.flags = {simulateWrite, bufferUnderRunOn, useSAO, useCDText};
    optionRules_.toggleSAO(BSsaoSwitch->isChecked());
    applyOptionSwitches();
}

void BaseLayoutWinCtlr::BSToggleCDTextSwitch(QObject*) {
    readSwitches(optionRules_, BSsmartSwitch, BSsimulateSwitch, BSbufferUnderrunSwitch, BSsaoSwitch,
                 BScdTextSwitch);
    optionRules_.flags = {simulateWrite, bufferUnderRunOn, useSAO, useCDText};
    optionRules_.toggleCDText(BScdTextSwitch->isChecked());
    applyOptionSwitches();
}

void BaseLayoutWinCtlr::BSupdateSpeed(QObject* sender) {
    if (!BSspeedSlider) return;
    SpeedChoice c;
    c.sliderValue = BSspeedSlider->value();
    c.sliderMax = BSspeedSlider->maximum();
    c.recommendedSpeed = currentRecommendedSpeed;
    c.recommendedOn = BSrecommendedSwitch && BSrecommendedSwitch->isChecked();
    SpeedFacts f;
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : dstDriveRef;
    f.isDrive = isDrive(dst);
    if (g_updatedDeviceList && f.isDrive)
        f.usb = g_updatedDeviceList->driveInterface(g_updatedDeviceList->getIndexOfDeviceByRef(dst)) == "USB";
    f.isSupportedSpeed = [this](int speed) { return isSupportedSpeed(speed); };
    const SpeedSender who = sender == nullptr               ? SpeedSender::Setup
                            : sender == BSrecommendedSwitch ? SpeedSender::RecommendedSwitch
                                                            : SpeedSender::Slider;
    applySpeedRules(c, who, f);
    currentRecommendedSpeed = c.recommendedSpeed;
    if (BSrecommendedSwitch) BSrecommendedSwitch->setChecked(c.recommendedOn);
    if (c.sliderValue != BSspeedSlider->value()) BSspeedSlider->setValue(c.sliderValue);
    moveCurrentSpeedText(BScurSpeedField, BSspeedSlider);
    burningSpeed = speedOfPosition(BSspeedSlider->value());
}

void BaseLayoutWinCtlr::showBurnOptionSheet() {
    if (burnAttempt_) burnAttempt_->setState(BurnAttemptState::Options);
    BSToggleSmartSwitch(this);
    openSheet(burnOptionSheet, {BSburnDiscButton, BSburnSessionButton, BScancelBurnOptionsButton});
    applyOptionSwitches();  // the session button's state is the rules', not the opening's
}

void BaseLayoutWinCtlr::BSCancelSheet(QObject*) {
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(true);
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : dstDriveRef;
    endAttempt();
    if (g_updatedDeviceList && isDrive(srcDriveRef))
        g_updatedDeviceList->updateStatus(srcDriveRef, kDriveReady);
    announceStatus(dst, kDriveReady);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(true);
    if (currentLayoutType == kLayoutTypeMP3) restoreMP3RestState();
    if (audioLayoutView) audioLayoutView->clearSelection();
    if (dataLayoutView) dataLayoutView->clearSelection();
    closeSheet(burnOptionSheet);
}

void BaseLayoutWinCtlr::BSeject(QObject*) {
    if (!isDrive(dstDriveRef)) return;
    if (GDT_TrayStatus(dstDriveRef) == 1)
        GDT_Load(dstDriveRef, nullptr);
    else
        GDT_Eject(dstDriveRef, nullptr);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(dstDriveRef);
}

void BaseLayoutWinCtlr::BSerase(QObject*) {
    EraseController* panel = EraseController::shared();
    panel->setDeviceRef(dstDriveRef);
    // Centred on this window, its top 30 points below this window's top.
    QMainWindow* w = panel->window();
    w->adjustSize();
    const QRect here = window()->frameGeometry();
    w->move(here.left() + (here.width() - w->frameGeometry().width()) / 2, here.top() + 30);
    w->setProperty("tvxPlaced", true);
    panel->showWindow();
}

// ---------------------------------------------------------------------------------------------
// The start.

bool BaseLayoutWinCtlr::validateBurningOptions() {
    cacheMultiplier = std::uint32_t(intDefault(TVXCacheSizeKey));
    return true;
}

std::uint32_t BaseLayoutWinCtlr::createBurnProcess(std::uint32_t kind) {
    if (!burnAttempt_) return 0;
    const bool image = burnAttempt_->destination().isImageWriter();
    BPRef = burnProcessApi().create(kind | (image ? kBP_RouteToImage : kBP_RouteToDrive),
                                    &burnAttempt_->status());
    if (BPRef == 0) {
        std::fprintf(stderr, "BP_Create error....: no burn process for this window's burn\n");
        // A drive's options sheet stays open for another try; an image attempt ends here.
        if (image) giveUpAttempt();
    }
    return BPRef;
}

void BaseLayoutWinCtlr::BSstartDiscBurn(QObject*) {
    if (!burnAttempt_) return;
    const bool image = burnAttempt_->destination().isImageWriter();
    const DC_DeviceRef dst = burnAttempt_->destination().ref;
    originalFrameSize = QRectF(window()->geometry());
    windowIsSmall = true;
    closeSheet(burnOptionSheet);
    if (image) {
        setText(PSburnSpeedField, appkit::guiMsg("Max Speed"));
        const QString na = QStringLiteral("(%1)").arg(appkit::guiMsg("Not Available"));
        setText(PSappCacheSizeField, na);
        setText(PSrecorderCacheSizeField, na);
        setText(PSburnDstDriveField, appkit::guiMsg("CD Image Writer"));
    } else {
        const int index = g_updatedDeviceList ? g_updatedDeviceList->getIndexOfDeviceByRef(dst) : -1;
        setText(PSburnDstDriveField,
                g_updatedDeviceList ? QString::fromStdString(g_updatedDeviceList->titleOfDrive(dst, true))
                                    : QString());
        setText(PSburnSpeedField, QStringLiteral("%1x").arg(burningSpeed));
        setText(PSappCacheSizeField, QStringLiteral("(%1MB)").arg(0));
        setText(PSrecorderCacheSizeField,
                QStringLiteral("(%1)").arg(
                    g_updatedDeviceList ? QString::fromStdString(g_updatedDeviceList->driveCacheSize(index))
                                        : QString()));
    }
    setText(PSburnModeField, appkit::guiMsg("Phase Preparing"));
    setText(PSburnTimeLapsedField, QStringLiteral("0:00"));
    if (PSburnProgBar) {
        PSburnProgBar->setPercentage(0);
        PSburnProgBar->update();
    }
    startBurnTimer();
    // The small frame keeps the top edge and its size until the result's OK.
    QRect small = smallFrameSize.toRect();
    // The sheet's texts (a long drive title) can make it wider than its hint at the press: the
    // window still holds it whole, and is small before the sheet opens, which centres on it.
    if (progressSheet) {
        progressSheet->adjustSize();
        small.setSize(small.size().expandedTo(progressSheet->size() + QSize(20, 30)));
    }
    window()->setFixedSize(small.size());
    window()->setGeometry(QRect(window()->geometry().topLeft(), small.size()));
    openSheet(progressSheet, {PSburnProgressCancelButton});
    if (BPRef != 0) {
        burnAttempt_->setState(BurnAttemptState::Burning);
        burnStartNanos_ = processClock().monotonicNow().count();
        if (!image) announceStatus(dst, kDriveBurning);
    }
}

void BaseLayoutWinCtlr::startBurnProcess() {
    if (!burnAttempt_ || BPRef == 0 || resultCode != 0) return;
    const tvx::Status s = burnProcessApi().burn(BPRef);
    if (s == kNoErr) return;
    // Nothing started: no thread will set a done flag, so the burn ends here as failed.
    burnAttempt_->status().errorCode.store(s, std::memory_order_release);
    burnCompleted(kBurnFailed);
}

// ---------------------------------------------------------------------------------------------
// Progress and result.

void BaseLayoutWinCtlr::burnProgressFunction() {
    if (!burnAttempt_) return;
    const BP_RuntimeSharedData& st = burnAttempt_->status();
    if (const std::optional<BurnResult> r = finishedBurnResult(st)) {
        burnCompleted(int(*r));
        return;
    }
    const bool toDrive = !burnAttempt_->destination().isImageWriter();
    const BurnProgressView v = burnProgressView(st, simulateWrite, toDrive);
    setText(PSappCacheSizeField, QStringLiteral("(%1 MB)").arg(v.appCacheMB));
    setText(PSburnModeField, appkit::guiMsg(v.phaseKey));
    if (PSrecorderCacheProgBar) PSrecorderCacheProgBar->setValue(int(v.driveCacheUsage));
    if (PSappCacheProgBar) PSappCacheProgBar->setValue(int(v.appCacheUsage));
    const std::int64_t now = processClock().monotonicNow().count();
    const std::int64_t seconds =
        (now >= burnStartNanos_ ? now - burnStartNanos_ : burnStartNanos_ - now) / 1'000'000'000;
    burnTime = QString::fromStdString(secondsToTimeString(double(seconds)));
    setText(PSburnTimeLapsedField, burnTime);
    if (PSburnProgBar) {
        PSburnProgBar->setPercentage(int(v.percent));
        PSburnProgBar->setCirclePath(BurnCustomProgress::createCirclePath());
        PSburnProgBar->update();
    }
}

void BaseLayoutWinCtlr::cancelBurnProgressFunction() {
    if (!burnAttempt_ || !cancelledBurnEnded(burnAttempt_->status())) return;
    stopCancelBurnTimer();
    burnCompleted(kBurnCancelled);
}

void BaseLayoutWinCtlr::PSburnCancel(QObject*) {
    if (!burnAttempt_) return;
    burnAttempt_->status().bForceQuit.store(true, std::memory_order_release);
    stopBurnTimer();
    setText(PSburnModeField, appkit::guiMsg("Burn Cancelling"));
    startCancelBurnTimer();
}

void BaseLayoutWinCtlr::burnCompleted(int result) {
    const bool watched = isWindowInFront(window());
    stopBurnTimer();
    if (PSburnProgBar) {
        PSburnProgBar->resetPercentage();
        PSburnProgBar->update();
    }
    if (PSappCacheProgBar) PSappCacheProgBar->setValue(0);
    if (PSrecorderCacheProgBar) PSrecorderCacheProgBar->setValue(0);
    if (BPRef != 0) burnProcessApi().remove(BPRef);
    BPRef = 0;
    if (window()->isMinimized()) window()->showNormal();
    closeSheet(progressSheet);
    const QString message =
        result == kBurnDone
            ? appkit::formatString(QStringLiteral("%@ %@: %@"), {appkit::guiMsg("Burn Complete"),
                                                                 appkit::guiMsg("Time Elapsed"), burnTime})
            : appkit::guiMsg(burnResultKey(result));
    setText(ASMsgField, message);
    const std::int32_t code =
        burnAttempt_ ? burnAttempt_->status().errorCode.load(std::memory_order_acquire) : 0;
    QString details = message;
    if (code == 0) {
        setText(ASErrorTitleField, appkit::guiMsg("No Errors"));
        setText(ASErrorMsgField, QString());
    } else {
        const appkit::SenseBytes s = senseBytes(burnAttempt_->status().curSense);
        QString title, text;
        appkit::ErrorManager::errorStrings(std::int16_t(code), &s, &title, &text);
        setText(ASErrorTitleField, title);
        setText(ASErrorMsgField, text);
        details += '\n' + title + '\n' + text;
    }
    if (currentLayoutType == kLayoutTypeCDCopy && !singleDriveTempPath.isEmpty() &&
        cdImageReaderPath == singleDriveTempPath) {
        if (isOurTemporaryImage(singleDriveTempPath)) QFile::remove(singleDriveTempPath);
        cdImageReaderPath.clear();
    }
    if (currentLayoutType == kLayoutTypeMP3) restoreMP3RestState();
    if (burnAttempt_) burnAttempt_->setState(BurnAttemptState::Result);
    openSheet(alertSheet, {ASOkButton});
    appkit::Alert::beep();
    if (!watched)
        noticeBurnEnded(document() ? document()->displayName() : window()->windowTitle(),
                        appkit::guiMsg(burnResultKey(result)), details);
}

void BaseLayoutWinCtlr::ASalertOk(QObject*) {
    closeSheet(alertSheet);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(true);
    if (!windowIsSmall) return;  // the sheet reported a conversion
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : dstDriveRef;
    const QRect now = window()->geometry();
    const QRect original = originalFrameSize.toRect();
    window()->setMinimumSize(0, 0);
    window()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window()->setGeometry(QRect(now.x(), now.y(), original.width(), original.height()));
    windowIsSmall = false;
    endAttempt();
    if (isDrive(dst)) GDT_Eject(dst, nullptr);
    if (g_updatedDeviceList) {
        g_updatedDeviceList->checkDiskStatusProgress(dst);
        if (isDrive(srcDriveRef)) g_updatedDeviceList->updateStatus(srcDriveRef, kDriveReady);
    }
    announceStatus(dst, kDriveReady);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(true);
    setText(ASErrorTitleField, appkit::guiMsg("No Errors"));
    setText(ASErrorMsgField, QString());
    // Mounting what was inserted is the desktop's automounter's work.
}

// ---------------------------------------------------------------------------------------------
// Timers.

namespace {

void armTimer(appkit::RepeatingTimer*& slot, int ms, std::function<void()> tick, QObject* owner) {
    if (slot) return;
    slot = new appkit::RepeatingTimer(ms, std::move(tick), owner);
}

bool disarmTimer(appkit::RepeatingTimer*& slot) {
    if (!slot) return false;
    slot->invalidate();
    slot->deleteLater();
    slot = nullptr;
    return true;
}

}  // namespace

void BaseLayoutWinCtlr::startBurnTimer() {
    armTimer(
        burnTimer, kBurnTimerMs, [this] { burnProgressFunction(); }, this);
}

void BaseLayoutWinCtlr::stopBurnTimer() {
    disarmTimer(burnTimer);
}

void BaseLayoutWinCtlr::startCancelBurnTimer() {
    armTimer(
        cancelTimer, kCancelTimerMs, [this] { cancelBurnProgressFunction(); }, this);
}

void BaseLayoutWinCtlr::stopCancelBurnTimer() {
    disarmTimer(cancelTimer);
}

void BaseLayoutWinCtlr::startWaitForDriveTimer() {
    armTimer(
        waitForDriveTimer, kWaitForDriveTimerMs, [this] { waitForDriveProgressFunction(); }, this);
}

void BaseLayoutWinCtlr::stopWaitForDriveTimer() {
    disarmTimer(waitForDriveTimer);
}

void BaseLayoutWinCtlr::startWaitForThreadTimer() {
    if (waitForThreadTimer) return;
    if (burnAttempt_) burnAttempt_->threadsFinished.store(false, std::memory_order_release);
    armTimer(
        waitForThreadTimer, kWaitForThreadTimerMs, [this] { waitForThreadTimerFunction(); }, this);
}

void BaseLayoutWinCtlr::stopWaitForThreadTimer() {
    if (disarmTimer(waitForThreadTimer) && burnAttempt_)
        burnAttempt_->threadsFinished.store(false, std::memory_order_release);
}

void BaseLayoutWinCtlr::waitForThreadTimerFunction() {
    if (!burnAttempt_ || !burnAttempt_->threadsFinished.load(std::memory_order_acquire)) return;
    stopWaitForThreadTimer();
    BSstartDiscBurn(this);
}

// ---------------------------------------------------------------------------------------------
// Waiting for a blank disc.

void BaseLayoutWinCtlr::beginWaitForBlankDisc() {
    setText(PSWaitTextField, appkit::guiMsg("Waiting For Blank Disc"));
    openSheet(PSWaitWindow, {PSWaitCancelButton});
    startWaitForDriveTimer();
}

void BaseLayoutWinCtlr::setupSpeedForMedium(const GDT_DiscInfo& d) {
    if (!g_updatedDeviceList) return;
    const int index = g_updatedDeviceList->getIndexOfDeviceByRef(dstDriveRef);
    deviceSpeed = d.erasable ? (d.isDVD ? g_updatedDeviceList->driveDVDRWSpeed(index)
                                        : g_updatedDeviceList->driveCDRWSpeed(index))
                             : (d.isDVD ? g_updatedDeviceList->driveDVDRSpeed(index)
                                        : g_updatedDeviceList->driveCDRSpeed(index));
    setupSpeedSlider(index);
}

void BaseLayoutWinCtlr::waitForDriveProgressFunction() {
    discInfo.reset();
    GDT_DiscInfo* info = nullptr;
    if (isDrive(dstDriveRef) && GDT_GetDiscInfo(dstDriveRef, &info, nullptr) == kNoErr) discInfo.reset(info);
    if (!discInfo) {
        setText(PSWaitTextField, appkit::guiMsg("Waiting For Blank Disc"));
        return;
    }
    if (discInfo->discStatus != 0) {
        GDT_Eject(dstDriveRef, nullptr);
        setText(PSWaitTextField, appkit::guiMsg("Insert Blank Media"));
        return;
    }
    stopWaitForDriveTimer();
    closeSheet(PSWaitWindow);
    acceptedFreeBlocks_ = discInfo->freeBlocks;
    setupSpeedForMedium(*discInfo);
    if (BSsaoSwitch) BSsaoSwitch->setChecked(true);
    useSAO = true;
    BSToggleSmartSwitch(this);
    if (!discInfo->isDVD) {
        if (BSburnDiscButton) BSburnDiscButton->setDefault(true);
        setBurnButtonKeys(QKeySequence(), QKeySequence(Qt::CTRL | Qt::Key_S));
    }
    if (resultCode == 0) {
        showBurnOptionSheet();
    } else {
        const appkit::SenseBytes s = senseBytes(sense);
        appkit::ErrorManager::displayError(resultCode, window(), &s);
    }
}

void BaseLayoutWinCtlr::PSWaitCancel(QObject*) {
    stopWaitForDriveTimer();
    closeSheet(PSWaitWindow);
    // Only our own temporary image is ever deleted.
    if (isOurTemporaryImage(singleDriveTempPath)) QFile::remove(singleDriveTempPath);
    cdImageReaderPath.clear();
    const DC_DeviceRef dst = burnAttempt_ ? burnAttempt_->destination().ref : dstDriveRef;
    endAttempt();
    announceStatus(dst, kDriveReady);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(true);
    deviceStatusDidChange(nullptr);
}

}  // namespace tvx::gui

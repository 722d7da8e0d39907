// The disc copy window: its source side (pop-up, status, track table, eject, image choice, drops),
// its layout keys, the copy decision and the start of a copy's burn.
#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"

#include <sys/stat.h>

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "GUI/BaseLayout/SizeTexts.h"
#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/TVXDefaults.h"
#include "engine/burn/queries/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/burn/threads/ThreadCreator.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"

namespace tvx::gui {

namespace {

BurnSetterCalls*& installedCalls() {
    static BurnSetterCalls* calls = nullptr;
    return calls;
}

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

template <typename W>
W* named(W* w, const char* outlet) {
    w->setObjectName(QString::fromLatin1(outlet));
    return w;
}

QLabel* plainLabel(QWidget* parent, const char* outlet) {
    auto* l = named(new QLabel(parent), outlet);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QString readyLine() {
    return appkit::formatString(QStringLiteral("%@: %@"),
                                {appkit::guiMsg("Drive Status"), appkit::guiMsg("Drive Ready")});
}

QKeySequence keyOf(char c) {
    if (c == 'd') return QKeySequence(Qt::CTRL | Qt::Key_D);
    if (c == 's') return QKeySequence(Qt::CTRL | Qt::Key_S);
    return {};
}

}  // namespace

// The source's tracks, one a row, read from the window's source disc information.
class CopyTrackModel : public QAbstractTableModel {
  public:
    CopyTrackModel(CDCopyWinCtlr* window, QObject* parent) : QAbstractTableModel(parent), window_(window) {}
    static QString columnId(int c) {
        static const char* const ids[] = {"Session", "Track", "Mode", "Length"};
        return c >= 0 && c < 4 ? QString::fromLatin1(ids[c]) : QString();
    }
    int rowCount(const QModelIndex& p = {}) const override {
        return p.isValid() || !window_ ? 0 : window_->numberOfRows();
    }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole || !i.isValid() || !window_) return {};
        return window_->objectValue(columnId(i.column()), i.row());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return appkit::guiMsg((columnId(section) + QStringLiteral(" Column")).toLatin1().constData());
    }
    void reload() {
        beginResetModel();
        endResetModel();
    }
    // The window is going: its views may still ask while they are taken down.
    void detach() {
        beginResetModel();
        window_ = nullptr;
        endResetModel();
    }

  private:
    CDCopyWinCtlr* window_;
};

namespace {

// The track table takes a dropped image file.
class CopyTableView : public QTableView {
  public:
    CopyTableView(CDCopyWinCtlr* window, QWidget* parent) : QTableView(parent), window_(window) {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDropIndicatorShown(false);
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override { answer(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { answer(e); }
    void dropEvent(QDropEvent* e) override {
        if (CDCopyWinCtlr::validateDrop(e->mimeData()) && window_->acceptDrop(e->mimeData())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
    }

  private:
    void answer(QDragMoveEvent* e) {
        if (CDCopyWinCtlr::validateDrop(e->mimeData())) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
    }
    CDCopyWinCtlr* window_;
};

}  // namespace

void CDCopyWinCtlr::setBurnSetterCalls(BurnSetterCalls* calls) {
    installedCalls() = calls;
}

BurnSetterCalls& CDCopyWinCtlr::burnSetterCalls() {
    static BurnSetterCalls engine;
    return installedCalls() ? *installedCalls() : engine;
}

CDCopyWinCtlr::CDCopyWinCtlr() {
    useSAO = true;
    readyToBurn = true;
    doneCheckingSpeed = false;
    cancelSingleDriveRead = cancelCopyToHDRead = false;
    startedCopyToHDFirst = startedSDCopyFirst = false;
    burningSpeed = deviceSpeed = 0;
    srcDriveRefBeforeHDCopy = 0;
    currentLayoutType = kLayoutTypeCDCopy;
}

CDCopyWinCtlr::~CDCopyWinCtlr() {
    // A test still reading stops at its next block; its hand-backs are dropped with the window.
    if (speedTest_) SDSCancel(nullptr);
    if (trackModel_) trackModel_->detach();
    for (appkit::RepeatingTimer** t : {&SDSTimer, &copyToHDReadTimer}) {
        if (*t) {
            (*t)->invalidate();
            delete *t;
            *t = nullptr;
        }
    }
}

void CDCopyWinCtlr::setImageReaderPath(const QString& path) {
    if (!path.isEmpty()) cdImageReaderPath = path;
}

QString CDCopyWinCtlr::windowTitleForDocumentDisplayName(const QString& name) const {
    return appkit::formatString(appkit::guiMsg("Window Title Format"),
                                {appkit::guiMsg("CD Copy Title"), name});
}

bool CDCopyWinCtlr::busy() const {
    return BaseLayoutWinCtlr::busy() || startedSDCopyFirst || startedCopyToHDFirst || speedTest_ != nullptr;
}

void CDCopyWinCtlr::layoutInUseChanged(bool inUse) {
    if (!sourceDriveButton) return;
    sourceDriveButton->setEnabled(!inUse);
    if (inUse) {
        srcToHDFirstButton->setEnabled(false);
        srcChangeImageButton->setEnabled(false);
        srcEjectButton->setEnabled(false);
        return;
    }
    // The box's rule starts again from a disabled box, keeping what the user chose.
    const bool chosen = srcToHDFirstButton->isChecked();
    applyCopyToDiskFirstRule();
    if (isDrive(srcDriveRef) && isDrive(dstDriveRef) && srcDriveRef != dstDriveRef)
        srcToHDFirstButton->setChecked(chosen);
    deviceStatusDidChange(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The window.

QWidget* CDCopyWinCtlr::makeLayoutArea(QWidget* parent) {
    auto* area = named(new QWidget(parent), "layoutContentArea");
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    auto* frame = named(new QFrame(area), "sourceArea");
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    interfaceIconView = plainLabel(frame, "interfaceIconView");
    interfaceIconView->setFixedSize(48, 48);
    interfaceIconView->setAlignment(Qt::AlignCenter);
    row->addWidget(interfaceIconView, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    sourceDriveButton = named(new QComboBox(frame), "sourceDriveButton");
    sourceDriveButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sourceDriveButton->setMinimumWidth(260);
    connect(sourceDriveButton, &QComboBox::activated, this, [this] { toggleSource(sourceDriveButton); });
    srcDiscTypeField = plainLabel(frame, "srcDiscTypeField");
    srcDiscSizeField = plainLabel(frame, "srcDiscSizeField");
    srcDiscSizeField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sessionTrackField = plainLabel(frame, "sessionTrackField");
    texts->addWidget(sourceDriveButton, 0, Qt::AlignLeft);
    texts->addWidget(srcDiscTypeField);
    texts->addWidget(srcDiscSizeField);
    texts->addWidget(sessionTrackField);
    row->addLayout(texts, 1);
    auto* buttons = new QGridLayout;
    srcEjectButton = named(new QPushButton(appkit::guiMsg("Eject"), frame), "srcEjectButton");
    srcChangeImageButton =
        named(new QPushButton(appkit::guiMsg("Change Image"), frame), "srcChangeImageButton");
    for (QPushButton* b : {srcEjectButton, srcChangeImageButton}) {
        b->setMinimumWidth(110);
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
    }
    srcToHDFirstButton =
        named(new QCheckBox(appkit::guiMsg("Copy To Disk First"), frame), "srcToHDFirstButton");
    buttons->addWidget(srcEjectButton, 0, 0);
    buttons->addWidget(srcChangeImageButton, 0, 1);
    buttons->addWidget(srcToHDFirstButton, 1, 0, 1, 2);
    row->addLayout(buttons);
    connect(srcEjectButton, &QPushButton::clicked, this, [this] { srcEject(srcEjectButton); });
    connect(srcChangeImageButton, &QPushButton::clicked, this, [this] { changeImage(srcChangeImageButton); });
    connect(srcToHDFirstButton, &QCheckBox::clicked, this, [this] { copyToHDFirst(srcToHDFirstButton); });
    v->addWidget(frame);

    cdCopyLayoutView = named(new CopyTableView(this, area), "cdCopyLayoutView");
    trackModel_ = new CopyTrackModel(this, this);
    cdCopyLayoutView->setModel(trackModel_);
    cdCopyLayoutView->verticalHeader()->hide();
    cdCopyLayoutView->horizontalHeader()->setStretchLastSection(true);
    cdCopyLayoutView->setSelectionMode(QAbstractItemView::NoSelection);
    cdCopyLayoutView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(cdCopyLayoutView, 1);

    // The speed test's sheets.
    auto sheet = [&](const char* outlet, const char* titleKey) {
        auto* d = named(new QDialog(parent->window()), outlet);
        d->setWindowModality(Qt::WindowModal);
        d->setWindowTitle(appkit::guiMsg(titleKey));
        d->hide();
        return d;
    };
    SDSEvalWindow = sheet("SDSEvalWindow", "Testing Source Drive Speed");
    {
        auto* sv = new QVBoxLayout(SDSEvalWindow);
        auto* title = plainLabel(SDSEvalWindow, "SDSTitleField");
        title->setText(appkit::guiMsg("Testing Source Drive Speed"));
        SDSProgress = named(new QProgressBar(SDSEvalWindow), "SDSProgress");
        SDSProgress->setRange(0, 100);
        SDSKBPerSecField = plainLabel(SDSEvalWindow, "SDSKBPerSecField");
        SDSCancelButton = named(new QPushButton(appkit::guiMsg("Cancel"), SDSEvalWindow), "SDSCancelButton");
        sv->addWidget(title);
        sv->addWidget(SDSProgress);
        sv->addWidget(SDSKBPerSecField);
        sv->addWidget(SDSCancelButton, 0, Qt::AlignRight);
        connect(SDSCancelButton, &QPushButton::clicked, this, [this] { SDSCancel(SDSCancelButton); });
    }
    SDSResultsPanel = sheet("SDSResultsPanel", "Testing Source Drive Speed");
    {
        auto* rv = new QVBoxLayout(SDSResultsPanel);
        SDSUpdateField = plainLabel(SDSResultsPanel, "SDSUpdateField");
        SDSUpdateField->setWordWrap(true);
        rv->addWidget(SDSUpdateField);
        auto* rb = new QHBoxLayout;
        SDSKeepSpeedButton = named(new QPushButton(SDSResultsPanel), "SDSKeepSpeedButton");
        SDSUpdateSpeedButton = named(new QPushButton(SDSResultsPanel), "SDSUpdateSpeedButton");
        SDSUpdateSpeedButton->setDefault(true);
        SDSResultsPanel->setMinimumWidth(440);
        rb->addStretch();
        rb->addWidget(SDSKeepSpeedButton);
        rb->addWidget(SDSUpdateSpeedButton);
        rv->addLayout(rb);
        connect(SDSUpdateSpeedButton, &QPushButton::clicked, this,
                [this] { SDSUpdateSpeed(SDSUpdateSpeedButton); });
        connect(SDSKeepSpeedButton, &QPushButton::clicked, this,
                [this] { SDSKeepSpeed(SDSKeepSpeedButton); });
    }
    return area;
}

void CDCopyWinCtlr::awakeFromNib() {
    if (m_awoke) return;
    m_awoke = true;
    BaseLayoutWinCtlr::awakeFromNib();
    if (!cdImageReaderPath.isEmpty() && g_updatedDeviceList) {
        sourceDriveButton->setCurrentIndex(g_updatedDeviceList->indexOfCDImageReader());
        srcDriveRef = kImageWriterRef;
    }
    srcToHDFirstButton->setEnabled(false);
    LayoutUpdateDrive(this);
    toggleSource(this);
    if (firstLayoutFile) loadLayout(*firstLayoutFile);
}

// ---------------------------------------------------------------------------------------------
// Layout keys.

void CDCopyWinCtlr::loadLayout(const LayoutFileIO& record) {
    DeviceListManager* list = g_updatedDeviceList;
    if (list && sourceDriveButton) {
        const auto vendor = record.SrcVendor(), model = record.SrcModel(), version = record.SrcVersion();
        const int index =
            list->indexOfDriveByMatch(vendor ? vendor->c_str() : nullptr, model ? model->c_str() : nullptr,
                                      version ? version->c_str() : nullptr, true);
        if (index >= 0 && index < sourceDriveButton->count()) sourceDriveButton->setCurrentIndex(index);
    }
    cdImageReaderPath = QString::fromStdString(record.SrcCDImagePath().value_or(std::string()));
    restoreDestination(record);
    toggleSource(this);
}

void CDCopyWinCtlr::saveLayout(LayoutFileIO& record) {
    DeviceListManager* list = g_updatedDeviceList;
    if (!isDrive(srcDriveRef) || !list) {
        record.SetSrcDevice(nullptr, nullptr, nullptr, cdImageReaderPath.toUtf8().constData());
    } else {
        const int i = list->getIndexOfDeviceByRef(srcDriveRef);
        record.SetSrcDevice(list->vendorOfDriveByIndex(i).c_str(), list->modelOfDriveByIndex(i).c_str(),
                            list->versionOfDriveByIndex(i).c_str(), "");
    }
    saveDestination(record);
}

// ---------------------------------------------------------------------------------------------
// The source side.

void CDCopyWinCtlr::applyCopyToDiskFirstRule() {
    if (!srcToHDFirstButton) return;
    if (!isDrive(srcDriveRef) || !isDrive(dstDriveRef)) {
        srcToHDFirstButton->setEnabled(false);
        srcToHDFirstButton->setChecked(false);
    } else if (srcDriveRef == dstDriveRef) {
        srcToHDFirstButton->setEnabled(false);
        srcToHDFirstButton->setChecked(true);
    } else if (!srcToHDFirstButton->isEnabled()) {
        srcToHDFirstButton->setEnabled(true);
        srcToHDFirstButton->setChecked(true);
    }
}

void CDCopyWinCtlr::LayoutUpdateDrive(QObject* sender) {
    BaseLayoutWinCtlr::LayoutUpdateDrive(sender);
    applyCopyToDiskFirstRule();
}

void CDCopyWinCtlr::deviceListDidChange(const Notification* note) {
    BaseLayoutWinCtlr::deviceListDidChange(note);
    if (!sourceDriveButton) return;
    const DC_DeviceRef kept = srcDriveRef;
    DeviceListManager* list = g_updatedDeviceList;
    const QSignalBlocker quiet(sourceDriveButton);
    sourceDriveButton->clear();
    const int all = list ? list->numberOfAllDrives() : 0;
    for (int i = 0; i < all; ++i) {
        if (list->isCDImageWriter(i)) continue;  // always the last entry
        if (list->isCDImageReader(i))
            sourceDriveButton->addItem(appkit::guiMsg("CD Image Reader"));
        else
            sourceDriveButton->addItem(QString::fromStdString(list->titleOfDriveByIndex(i, true)));
    }
    // During a copy the source stays what the copy reads, listed or not.
    if (!layoutInUse() && list && sourceDriveButton->count() > 0) {
        if (kept != 0) {
            const int index = list->getIndexOfDeviceByRef(kept);
            sourceDriveButton->setCurrentIndex(index >= 0 && index < sourceDriveButton->count() ? index : 0);
        }
        srcDriveRef = list->getDeviceRefByIndex(sourceDriveButton->currentIndex());
    } else if (list && kept != 0) {
        const int index = list->getIndexOfDeviceByRef(kept);
        if (index >= 0 && index < sourceDriveButton->count()) sourceDriveButton->setCurrentIndex(index);
    }
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::selectSourceRef(DC_DeviceRef ref) {
    DeviceListManager* list = g_updatedDeviceList;
    if (!list || !sourceDriveButton || sourceDriveButton->count() == 0) return;
    const int index = list->getIndexOfDeviceByRef(ref);
    sourceDriveButton->setCurrentIndex(index >= 0 && index < sourceDriveButton->count() ? index : 0);
}

void CDCopyWinCtlr::toggleSource(QObject*) {
    DeviceListManager* list = g_updatedDeviceList;
    if (list && list->numberOfAllDrives() > 0 && sourceDriveButton->count() > 0)
        srcDriveRef = list->getDeviceRefByIndex(sourceDriveButton->currentIndex());
    applyCopyToDiskFirstRule();
    if (srcDriveRef == kImageWriterRef) {
        if (!cdImageReaderPath.isEmpty() && !QFileInfo::exists(cdImageReaderPath)) cdImageReaderPath.clear();
        if (cdImageReaderPath.isEmpty()) changeImage(this);
    }
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::changeImage(QObject*) {
    appkit::PanelRequest r;
    r.save = false;
    r.extensions = {QStringLiteral("kcd"), QStringLiteral("iso"), QStringLiteral("cue")};
    r.directory =
        cdImageReaderPath.isEmpty() ? QDir::homePath() : QFileInfo(cdImageReaderPath).absolutePath();
    QPointer<CDCopyWinCtlr> self(this);
    appkit::runPanel(window(), r, [self](const QString& path) {
        if (!self) return;
        if (!path.isEmpty()) self->cdImageReaderPath = path;
        self->deviceStatusDidChange(nullptr);
    });
}

void CDCopyWinCtlr::copyToHDFirst(QObject* sender) {
    if (auto* box = qobject_cast<QCheckBox*>(sender)) srcToHDFirstButton->setChecked(box->isChecked());
}

void CDCopyWinCtlr::srcEject(QObject*) {
    if (!isDrive(srcDriveRef)) return;
    if (GDT_TrayStatus(srcDriveRef) == 1)
        GDT_Load(srcDriveRef, nullptr);
    else
        GDT_Eject(srcDriveRef, nullptr);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(srcDriveRef);
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::deviceStatusDidChange(const Notification* note) {
    BaseLayoutWinCtlr::deviceStatusDidChange(note);
    // Reading the source's disc may announce new drive information, which lands here again: the
    // outer refresh shows what it read.
    if (refreshingSource_ || !sourceDriveButton) return;
    refreshingSource_ = true;
    refreshSource();
    refreshingSource_ = false;
}

void CDCopyWinCtlr::refreshSource() {
    DeviceListManager* list = g_updatedDeviceList;
    const bool destinationAllowsBurn = layoutBurnOptionsButton && layoutBurnOptionsButton->isEnabled();
    auto setPicture = [this](const QString& name) {
        interfaceIconView->setPixmap(QPixmap(QStringLiteral(":/drives/%1.png").arg(name)));
    };
    bool sourceReady = false;
    if (!isDrive(srcDriveRef)) {
        src_discInfo.reset();
        setPicture(QStringLiteral("cdimage"));
        srcChangeImageButton->setVisible(true);
        srcChangeImageButton->setEnabled(!layoutInUse());
        srcEjectButton->setEnabled(false);
        if (!cdImageReaderPath.isEmpty()) {
            srcDiscTypeField->setText(readyLine());
            // A long path is cut in the middle (the whole path is its tool tip): the window keeps its size.
            const QString shown = appkit::Workspace::abbreviateWithTilde(cdImageReaderPath);
            srcDiscSizeField->setText(
                srcDiscSizeField->fontMetrics().elidedText(shown, Qt::ElideMiddle, 380));
            srcDiscSizeField->setToolTip(shown);
            GDT_DiscInfo* info = nullptr;
            if (GDT_GetCDImageInfo(QFile::encodeName(cdImageReaderPath).constData(), &info) == kNoErr)
                src_discInfo.reset(info);
            sourceReady = true;
        } else {
            srcDiscSizeField->setText(appkit::guiMsg("Choose Image"));
            srcDiscSizeField->setToolTip(QString());
        }
    } else {
        const int index = list ? list->getIndexOfDeviceByRef(srcDriveRef) : -1;
        setPicture(list ? QString::fromStdString(list->driveInterface(index)).toLower() : QString());
        srcChangeImageButton->setEnabled(false);
        srcChangeImageButton->setVisible(false);
        const std::uint32_t status = list ? list->statusOfDevice(srcDriveRef) : kDriveReady;
        sourceReady = status == kDriveReady;
        srcDiscTypeField->setText(sourceReady ? readyLine() : appkit::guiMsg("Drive Busy"));
        srcEjectButton->setEnabled(sourceReady && !layoutInUse());
        if (list) list->checkDiskStatusProgress(srcDriveRef);
        QString medium;
        if (sourceReady && list) {
            if (list->DDI_getTrayStatus(srcDriveRef) == 1) {
                medium = appkit::guiMsg("Tray Opened");
            } else {
                const DiscTypeEnum type = list->DDI_getDiscTypeEnum(srcDriveRef);
                medium = appkit::guiMsg(discTypeEnumKey(type));
                auto size = [](std::uint64_t bytes) { return QString::fromStdString(bytesToString(bytes)); };
                if (type == kDiscBlankCD || type == kDiscBlankDVD)
                    medium += appkit::formatString(
                        QStringLiteral(", %@ %@"),
                        {size(list->DDI_getFreeSpace(srcDriveRef)), appkit::guiMsg("Free")});
                else if (type != kDiscNone)
                    medium += appkit::formatString(
                        QStringLiteral(", %@ %@"),
                        {size(list->DDI_getUsedSpace(srcDriveRef)), appkit::guiMsg("Used")});
            }
            src_discInfo.reset();
            GDT_DiscInfo* info = nullptr;
            if (GDT_GetDiscInfo(srcDriveRef, &info, nullptr) == kNoErr) src_discInfo.reset(info);
        }
        srcDiscSizeField->setText(medium);
        srcDiscSizeField->setToolTip(QString());
    }
    if (layoutBurnOptionsButton && !layoutInUse())
        layoutBurnOptionsButton->setEnabled(destinationAllowsBurn && sourceReady);
    const bool showsDisc = src_discInfo && (!isDrive(srcDriveRef) || sourceReady);
    sessionTrackField->setText(
        showsDisc ? appkit::formatString(appkit::guiMsg("Session/Track Format"),
                                         {(long long)src_discInfo->sessions, (long long)src_discInfo->tracks})
                  : appkit::guiMsg("No Sessions/Tracks"));
    trackModel_->reload();
}

int CDCopyWinCtlr::numberOfRows() const {
    return src_discInfo ? int(src_discInfo->tracks) : 0;
}

QString CDCopyWinCtlr::objectValue(const QString& column, int row) const {
    if (!src_discInfo || row < 0 || row >= int(src_discInfo->tracks)) return {};
    const GDT_TrackEntry& t = src_discInfo->track[row];
    if (column == QLatin1String("Session")) {
        const bool first = row == 0 || src_discInfo->track[row - 1].session != t.session;
        return first ? QString::number(t.session) : QString();
    }
    if (column == QLatin1String("Track")) return QString::number(t.track);
    if (column == QLatin1String("Mode")) {
        if (t.trackType == kGDT_TrackTypeAudio) return appkit::guiMsg("Track Mode CDDA");
        if (t.trackType >= 8 && t.trackType <= 13) return appkit::guiMsg("Track Data");
        if (t.trackType == kGDT_TrackTypeUnknown) return appkit::guiMsg("Track Unknown");
        return {};
    }
    if (column == QLatin1String("Length")) {
        if (t.trackType != kGDT_TrackTypeAudio) return QString::number(t.length);
        return QString::asprintf("%02u:%02u:%02u", t.length / 4500, t.length % 4500 / 75, t.length % 75);
    }
    return {};
}

bool CDCopyWinCtlr::validateDrop(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return false;
    const QUrl first = data->urls().front();
    if (!first.isLocalFile()) return false;
    // Our own images by their exact extension; the standard ones as people name them, in any case.
    const QString suffix = QFileInfo(first.toLocalFile()).suffix();
    return suffix == QLatin1String("kcd") || suffix.compare(QLatin1String("iso"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("cue"), Qt::CaseInsensitive) == 0;
}

bool CDCopyWinCtlr::acceptDrop(const QMimeData* data) {
    if (!validateDrop(data) || layoutInUse()) return false;
    const QString path = data->urls().front().toLocalFile();
    src_discInfo.reset();
    GDT_DiscInfo* info = nullptr;
    // Only the engine's checked image reader opens the file.
    if (GDT_GetCDImageInfo(QFile::encodeName(path).constData(), &info) == kNoErr && info) {
        src_discInfo.reset(info);
        cdImageReaderPath = path;
    } else {
        cdImageReaderPath.clear();
    }
    if (g_updatedDeviceList) sourceDriveButton->setCurrentIndex(g_updatedDeviceList->indexOfCDImageReader());
    srcDriveRef = kImageWriterRef;
    applyCopyToDiskFirstRule();
    deviceStatusDidChange(nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The copy decision and the start.

bool CDCopyWinCtlr::sameImageFile(const QString& a, const QString& b) const {
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CDCopyWinCtlr::acceptImageDestination(const QString& path) {
    if (isDrive(srcDriveRef) || !sameImageFile(path, cdImageReaderPath)) return true;
    refuseBurn("Same Source And Destination", "Choose Another Image Path");
    return false;
}

void CDCopyWinCtlr::refuseWithDecision(const CopyDecision& d, QObject* sender) {
    if (d.errorCode != 0) {
        appkit::Alert::beep();
        appkit::ErrorManager::displayError(d.errorCode, window(), nullptr);
        return;
    }
    refuseBurn(d.titleKey, d.messageKey);
    if (d.ejectDestination) BSeject(sender);
}

bool CDCopyWinCtlr::BSburnDisc(QObject* sender) {
    if (!BaseLayoutWinCtlr::BSburnDisc(sender)) return false;
    CopyFacts f;
    f.sourceIsDrive = isDrive(srcDriveRef);
    f.destinationIsImageWriter = dstDriveRef == kImageWriterRef;
    f.sameDrive = f.sourceIsDrive && srcDriveRef == dstDriveRef;
    f.sameImageFile =
        !f.sourceIsDrive && f.destinationIsImageWriter && sameImageFile(cdImageReaderPath, cdImageWriterPath);
    f.copyToDiskFirst = srcToHDFirstButton && srcToHDFirstButton->isChecked();
    f.source = src_discInfo.get();
    f.destination = discInfo.get();
    if (f.destinationIsImageWriter) {
        f.imageVolumeFreeBytes = TempFolderMgr::freeBytesAtPath(cdImageWriterPath.toStdString());
        f.destinationImage = discImageKindOfPath(QFile::encodeName(cdImageWriterPath).constData());
    }
    const CopyDecision d = decideCopy(f);
    switch (d.road) {
        case CopyRoad::Refused:
            refuseWithDecision(d, sender);
            return false;
        case CopyRoad::Nothing:
            return false;
        case CopyRoad::SingleDrive:
            return singleDriveCopyFunction();
        case CopyRoad::ImageNow:
            startImageCopy();
            return true;
        case CopyRoad::CopyToDiskFirst:
            return copyToHDFirstFunction();
        case CopyRoad::OptionsSheet:
            openCopyOptions();
            return true;
    }
    return false;
}

// Case e: to the image writer at once, once its path is confirmed.
void CDCopyWinCtlr::startImageCopy() {
    QPointer<CDCopyWinCtlr> self(this);
    confirmImageDestination([self](bool ok) {
        if (!self || !ok || !self->acceptAttempt()) return;
        if (isDrive(self->srcDriveRef)) self->announceStatus(self->srcDriveRef, kDriveBusy);
        self->BSstartDiscBurn(self);
    });
}

// Case k.
void CDCopyWinCtlr::openCopyOptions() {
    setupSpeedForMedium(*discInfo);
    BSrecommendedSwitch->setChecked(true);
    BSupdateSpeed(nullptr);
    if (!acceptAttempt()) return;
    if (g_updatedDeviceList && isDrive(srcDriveRef))
        g_updatedDeviceList->updateStatus(srcDriveRef, kDriveBusy);
    announceStatus(dstDriveRef, kDriveBusy);
    if (layoutDstDriveButton) layoutDstDriveButton->setEnabled(false);
    BSToggleSmartSwitch(this);
    const int kind = g_updatedDeviceList && isDrive(srcDriveRef)
                         ? int(g_updatedDeviceList->DDI_getDiscTypeEnum(srcDriveRef))
                         : 0;
    const CopyBurnKeys keys =
        copyBurnKeys(!isDrive(srcDriveRef), kind, src_discInfo ? int(src_discInfo->sessions) : 0);
    setBurnButtonKeys(keyOf(keys.disc), keyOf(keys.session));
    showBurnOptionSheet();
}

void CDCopyWinCtlr::BSToggleSmartSwitch(QObject* sender) {
    if (BSsmartSwitch && BSsmartSwitch->isChecked()) {
        if (BSsaoSwitch) BSsaoSwitch->setChecked(true);
        useSAO = true;
    }
    BaseLayoutWinCtlr::BSToggleSmartSwitch(sender);
}

CopyBurnSettings CDCopyWinCtlr::copySettings(DC_DeviceRef source, DC_DeviceRef destination,
                                             const std::string& imagePath) {
    CopyBurnSettings s;
    s.source = source;
    s.destination = destination;
    s.sourceImagePath = QFile::encodeName(cdImageReaderPath).toStdString();
    s.destinationImagePath = imagePath;
    s.simulate = simulateWrite;
    s.closeDiscMethod = closeDiscMethod;
    s.sao = useSAO;
    s.speed = burningSpeed;
    s.cacheKB = cacheMultiplier * burningSpeed;
    s.burnProof = bufferUnderRunOn;
    s.threadCreator = TC_ThreadCreateCB;
    return s;
}

void CDCopyWinCtlr::BSstartDiscBurn(QObject* sender) {
    const BurnAttemptPtr a = currentAttempt();
    if (!a) return;
    const DC_DeviceRef destination = a->destination().ref;
    const bool toImage = a->destination().isImageWriter();
    if (sender && sender != this && !toImage) closeDiscMethod = sender->property("tag").toInt() == 1 ? 1 : 2;
    validateBurningOptions();
    if (sender && isDrive(srcDriveRef) && !toImage && boolDefault(TVXTestSrcSpeedKey) && !speedTestGate())
        return;
    if (!readyToBurn) return;
    const DC_DeviceRef source = isDrive(srcDriveRef) ? srcDriveRef : kImageWriterRef;
    const std::uint32_t ref = burnProcessApi().create(copyBurnType(source, destination), &a->status());
    if (ref == 0) {
        std::fprintf(stderr, "BP_Create error: no burn process for this copy\n");
        // An options sheet stays for another try; a copy without one ends here.
        if (!burnOptionSheet->isVisible()) {
            if (g_updatedDeviceList && isDrive(srcDriveRef))
                g_updatedDeviceList->updateStatus(srcDriveRef, kDriveReady);
            giveUpAttempt();
        }
        return;
    }
    BPRef = ref;
    applyCopyBurnSettings(burnSetterCalls(), ref,
                          copySettings(source, destination, a->destination().imagePath));
    BaseLayoutWinCtlr::BSstartDiscBurn(this);
    startBurnProcess();
}

}  // namespace tvx::gui

// The disc copy window's source side: the source pop-up, its status and disc, the track table, eject,
// the image choice and drops of image files, and the copy-to-disk-first box.
#include <sys/stat.h>

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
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
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/DiscInfoTexts.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"

namespace tvx::gui {

namespace {

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

QString readyLine() {
    return appkit::formatString(QStringLiteral("%@: %@"),
                                {appkit::guiMsg("Drive Status"), appkit::guiMsg("Drive Ready")});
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

namespace {

// A bold heading naming the part of the window below it.
QLabel* heading(QWidget* parent, const char* key, const char* name) {
    auto* label = new QLabel(appkit::guiMsg(key), parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

}  // namespace

QWidget* CDCopyWinCtlr::makeSourceArea(QWidget* parent) {
    // The window reads top down: the destination (the shared drive area above), then the source.
    if (auto* column = qobject_cast<QVBoxLayout*>(parent->layout()))
        column->insertWidget(0, heading(parent, "Destination", "destinationHeading"));
    auto* area = outlet(new QWidget(parent), "layoutContentArea", appkit::guiMsg("Source"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(heading(area, "Source", "sourceHeading"));
    auto* frame = outlet(new QFrame(area), "sourceArea", appkit::guiMsg("Source"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    interfaceIconView_ = outletLabel(frame, "interfaceIconView", "Drive Interface");
    interfaceIconView_->setFixedSize(48, 48);
    interfaceIconView_->setAlignment(Qt::AlignCenter);
    row->addWidget(interfaceIconView_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    sourceDriveButton_ = outlet(new QComboBox(frame), "sourceDriveButton", appkit::guiMsg("Source"));
    sourceDriveButton_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // At least this wide, and always as wide as its longest drive title.
    sourceDriveButton_->setMinimumContentsLength(30);
    connect(sourceDriveButton_, &QComboBox::activated, this, [this] { toggleSource(); });
    srcDiscTypeField_ = outletLabel(frame, "srcDiscTypeField", "Drive Status");
    srcDiscSizeField_ = outletLabel(frame, "srcDiscSizeField", "Disc");
    srcDiscSizeField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sessionTrackField_ = outletLabel(frame, "sessionTrackField", "Sessions And Tracks");
    texts->addWidget(sourceDriveButton_, 0, Qt::AlignLeft);
    texts->addWidget(srcDiscTypeField_);
    texts->addWidget(srcDiscSizeField_);
    texts->addWidget(sessionTrackField_);
    row->addLayout(texts, 1);
    auto* buttons = new QGridLayout;
    srcEjectButton_ = outletButton(frame, "srcEjectButton", "Eject");
    srcChangeImageButton_ = outletButton(frame, "srcChangeImageButton", "Change Image");
    for (QPushButton* b : {srcEjectButton_, srcChangeImageButton_}) {
        b->setMinimumWidth(110);
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
    }
    srcToHDFirstButton_ = outletCheckBox(frame, "srcToHDFirstButton", "Copy To Disk First");
    buttons->addWidget(srcEjectButton_, 0, 0);
    buttons->addWidget(srcChangeImageButton_, 0, 1);
    buttons->addWidget(srcToHDFirstButton_, 1, 0, 1, 2);
    row->addLayout(buttons);
    connect(srcEjectButton_, &QPushButton::clicked, this, [this] { srcEject(); });
    connect(srcChangeImageButton_, &QPushButton::clicked, this, [this] { changeImage(); });
    v->addWidget(frame);
    describeButtonsBy(frame);

    cdCopyLayoutView_ =
        outlet(new CopyTableView(this, area), "cdCopyLayoutView", appkit::guiMsg("Tracks Label"));
    trackModel_ = new CopyTrackModel(this, this);
    cdCopyLayoutView_->setModel(trackModel_);
    cdCopyLayoutView_->verticalHeader()->hide();
    cdCopyLayoutView_->horizontalHeader()->setStretchLastSection(true);
    cdCopyLayoutView_->setSelectionMode(QAbstractItemView::NoSelection);
    cdCopyLayoutView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(cdCopyLayoutView_, 1);
    return area;
}

void CDCopyWinCtlr::detachTrackModel() {
    if (trackModel_) trackModel_->detach();
}

void CDCopyWinCtlr::layoutInUseChanged(bool inUse) {
    sourceDriveButton_->setEnabled(!inUse);
    if (inUse) {
        srcToHDFirstButton_->setEnabled(false);
        srcChangeImageButton_->setEnabled(false);
        srcEjectButton_->setEnabled(false);
        return;
    }
    // The box's rule starts again from a disabled box, keeping what the user chose.
    const bool chosen = srcToHDFirstButton_->isChecked();
    applyCopyToDiskFirstRule();
    const DC_DeviceRef dst = destinationRef();
    if (isDrive(srcDriveRef_) && isDrive(dst) && srcDriveRef_ != dst) srcToHDFirstButton_->setChecked(chosen);
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::applyCopyToDiskFirstRule() {
    const DC_DeviceRef dst = destinationRef();
    if (!isDrive(srcDriveRef_) || !isDrive(dst)) {
        srcToHDFirstButton_->setEnabled(false);
        srcToHDFirstButton_->setChecked(false);
    } else if (srcDriveRef_ == dst) {
        srcToHDFirstButton_->setEnabled(false);
        srcToHDFirstButton_->setChecked(true);
    } else if (!srcToHDFirstButton_->isEnabled()) {
        srcToHDFirstButton_->setEnabled(true);
        srcToHDFirstButton_->setChecked(true);
    }
}

void CDCopyWinCtlr::destinationChosen(QObject* sender) {
    LayoutWindow::destinationChosen(sender);
    if (srcToHDFirstButton_) applyCopyToDiskFirstRule();
}

void CDCopyWinCtlr::deviceListDidChange(const Notification* note) {
    LayoutWindow::deviceListDidChange(note);
    if (!sourceDriveButton_) return;
    const DC_DeviceRef kept = srcDriveRef_;
    DeviceListManager* list = g_updatedDeviceList;
    const QSignalBlocker quiet(sourceDriveButton_);
    sourceDriveButton_->clear();
    const int all = list ? list->numberOfAllDrives() : 0;
    for (int i = 0; i < all; ++i) {
        if (list->isCDImageWriter(i)) continue;  // always the last entry
        if (list->isCDImageReader(i))
            sourceDriveButton_->addItem(appkit::guiMsg("CD Image Reader"));
        else
            sourceDriveButton_->addItem(QString::fromStdString(list->titleOfDriveByIndex(i, true)));
    }
    // During a copy the source stays what the copy reads, listed or not.
    if (!layoutInUse() && list && sourceDriveButton_->count() > 0) {
        if (kept != 0) {
            const int index = list->getIndexOfDeviceByRef(kept);
            sourceDriveButton_->setCurrentIndex(index >= 0 && index < sourceDriveButton_->count() ? index
                                                                                                  : 0);
        }
        srcDriveRef_ = list->getDeviceRefByIndex(sourceDriveButton_->currentIndex());
    } else if (list && kept != 0) {
        const int index = list->getIndexOfDeviceByRef(kept);
        if (index >= 0 && index < sourceDriveButton_->count()) sourceDriveButton_->setCurrentIndex(index);
    }
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::selectSourceRef(DC_DeviceRef ref) {
    DeviceListManager* list = g_updatedDeviceList;
    if (!list || sourceDriveButton_->count() == 0) return;
    const int index = list->getIndexOfDeviceByRef(ref);
    sourceDriveButton_->setCurrentIndex(index >= 0 && index < sourceDriveButton_->count() ? index : 0);
}

void CDCopyWinCtlr::toggleSource() {
    DeviceListManager* list = g_updatedDeviceList;
    if (list && list->numberOfAllDrives() > 0 && sourceDriveButton_->count() > 0)
        srcDriveRef_ = list->getDeviceRefByIndex(sourceDriveButton_->currentIndex());
    applyCopyToDiskFirstRule();
    if (srcDriveRef_ == kImageWriterRef) {
        // An image gone since it was chosen is told by name; Change Image picks another.
        if (!cdImageReaderPath_.isEmpty() && !QFileInfo::exists(cdImageReaderPath_)) {
            refuseUnreadableImage(cdImageReaderPath_, true);
            cdImageReaderPath_.clear();
        } else if (cdImageReaderPath_.isEmpty()) {
            changeImage();
        }
    }
    deviceStatusDidChange(nullptr);
}

QStringList CDCopyWinCtlr::sourceImageExtensions() {
    QStringList extensions;
    for (const char* e : layoutTraits(LayoutKind::CDCopy).sourceImageExtensions)
        extensions << QString::fromUtf8(e);
    return extensions;
}

void CDCopyWinCtlr::changeImage() {
    appkit::PanelRequest r;
    r.save = false;
    r.extensions = sourceImageExtensions();
    r.directory =
        cdImageReaderPath_.isEmpty() ? QDir::homePath() : QFileInfo(cdImageReaderPath_).absolutePath();
    QPointer<CDCopyWinCtlr> self(this);
    appkit::runPanel(window(), r, [self](const QString& path) {
        if (!self) return;
        if (!path.isEmpty()) {
            self->cdImageReaderPath_ = path;
            self->refusedImagePath_.clear();  // chosen again, refused again
        }
        self->deviceStatusDidChange(nullptr);
    });
}

void CDCopyWinCtlr::srcEject() {
    if (!isDrive(srcDriveRef_)) return;
    if (GDT_TrayStatus(srcDriveRef_) == 1)
        GDT_Load(srcDriveRef_, nullptr);
    else
        GDT_Eject(srcDriveRef_, nullptr);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(srcDriveRef_);
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::deviceStatusDidChange(const Notification* note) {
    LayoutWindow::deviceStatusDidChange(note);
    // Reading the source's disc may announce new drive information, which lands here again: the outer
    // refresh shows what it read.
    if (refreshingSource_ || !sourceDriveButton_) return;
    refreshingSource_ = true;
    refreshSource();
    refreshingSource_ = false;
}

void CDCopyWinCtlr::refreshSource() {
    DeviceListManager* list = g_updatedDeviceList;
    auto setPicture = [this](const QString& name) {
        interfaceIconView_->setPixmap(QPixmap(QStringLiteral(":/drives/%1.png").arg(name)));
    };
    bool sourceReady = false;
    if (!isDrive(srcDriveRef_)) {
        src_discInfo_.reset();
        setPicture(QStringLiteral("cdimage"));
        srcChangeImageButton_->setVisible(true);
        srcChangeImageButton_->setEnabled(!layoutInUse());
        srcEjectButton_->setEnabled(false);
        if (!cdImageReaderPath_.isEmpty()) {
            srcDiscTypeField_->setText(readyLine());
            // The copy's own temporary image of the disc it read stays named as that disc (its
            // size as the drive gave it), never by the cache file it passes through; an image the
            // user chose is named by its path, cut in the middle (the whole path is its tool tip)
            // so that the window keeps its size.
            if (srcDriveRefBeforeHDCopy_ != 0 && cdImageReaderPath_ == singleDriveTempPath_) {
                srcDiscSizeField_->setText(readDiscLine_);
                DeviceListManager* drives = g_updatedDeviceList;
                srcDiscSizeField_->setToolTip(
                    drives ? QString::fromStdString(drives->titleOfDrive(srcDriveRefBeforeHDCopy_, true))
                           : QString());
            } else {
                const QString shown = appkit::Workspace::abbreviateWithTilde(cdImageReaderPath_);
                srcDiscSizeField_->setText(
                    srcDiscSizeField_->fontMetrics().elidedText(shown, Qt::ElideMiddle, 380));
                srcDiscSizeField_->setToolTip(shown);
            }
            GDT_DiscInfo* info = nullptr;
            if (GDT_GetCDImageInfo(QFile::encodeName(cdImageReaderPath_).constData(), &info) == kNoErr)
                src_discInfo_.reset(info);
            else
                refuseUnreadableImage(cdImageReaderPath_, false);
            sourceReady = true;
        } else {
            srcDiscSizeField_->setText(appkit::guiMsg("Choose Image"));
            srcDiscSizeField_->setToolTip(QString());
        }
    } else {
        const int index = list ? list->getIndexOfDeviceByRef(srcDriveRef_) : -1;
        setPicture(list ? QString::fromStdString(list->driveInterface(index)).toLower() : QString());
        srcChangeImageButton_->setEnabled(false);
        srcChangeImageButton_->setVisible(false);
        const std::uint32_t status = list ? list->statusOfDevice(srcDriveRef_) : kDriveReady;
        sourceReady = status == kDriveReady;
        srcDiscTypeField_->setText(sourceReady ? readyLine() : appkit::guiMsg("Drive Busy"));
        srcEjectButton_->setEnabled(sourceReady && !layoutInUse());
        if (list) list->checkDiskStatusProgress(srcDriveRef_);
        QString medium;
        if (sourceReady && list) {
            src_discInfo_.reset();
            GDT_DiscInfo* info = nullptr;
            if (GDT_GetDiscInfo(srcDriveRef_, &info, nullptr) == kNoErr) src_discInfo_.reset(info);
            if (DestinationBar::trayIsOpen(srcDriveRef_)) {
                medium = appkit::guiMsg("Tray Opened");
            } else {
                const DiscTypeEnum type = list->DDI_getDiscTypeEnum(srcDriveRef_);
                medium = appkit::guiMsg(discTypeEnumKey(type));
                // Sized as Disc Information sizes it.
                auto size = [this](std::uint32_t blocks) {
                    return QString::fromStdString(discSpaceText(*src_discInfo_, blocks));
                };
                if (src_discInfo_ && (type == kDiscBlankCD || type == kDiscBlankDVD))
                    medium += appkit::formatString(QStringLiteral(", %@ %@"),
                                                   {size(src_discInfo_->freeBlocks), appkit::guiMsg("Free")});
                else if (src_discInfo_ && type != kDiscNone)
                    medium += appkit::formatString(QStringLiteral(", %@ %@"),
                                                   {size(src_discInfo_->usedBlocks), appkit::guiMsg("Used")});
            }
        }
        // While this window's own copy reads the source, the disc it reads stays named.
        if (sourceReady || !layoutInUse()) srcDiscSizeField_->setText(medium);
        srcDiscSizeField_->setToolTip(QString());
    }
    const bool showsDisc = src_discInfo_ && (!isDrive(srcDriveRef_) || sourceReady || layoutInUse());
    sessionTrackField_->setText(showsDisc ? appkit::formatString(appkit::guiMsg("Session/Track Format"),
                                                                 {(long long)src_discInfo_->sessions,
                                                                  (long long)src_discInfo_->tracks})
                                          : appkit::guiMsg("No Sessions/Tracks"));
    trackModel_->reload();
}

bool CDCopyWinCtlr::sourceCanBeCopied() const {
    // An image named is offered even when unreadable: the press tells why it is refused.
    if (!isDrive(srcDriveRef_)) return !cdImageReaderPath_.isEmpty();
    // A closed drive without a disc takes the press: its refusal asks for a source.
    return !g_updatedDeviceList || (g_updatedDeviceList->statusOfDevice(srcDriveRef_) == kDriveReady &&
                                    !DestinationBar::trayIsOpen(srcDriveRef_));
}

bool CDCopyWinCtlr::layoutCanBurn() const {
    // Between the phases of a run through a temporary image, and while the source is measured, the
    // run goes on without an attempt of its own in hand.
    return !startedSDCopyFirst_ && !startedCopyToHDFirst_ && !speedTest_ && sourceCanBeCopied();
}

int CDCopyWinCtlr::numberOfRows() const {
    return src_discInfo_ ? int(src_discInfo_->tracks) : 0;
}

QString CDCopyWinCtlr::objectValue(const QString& column, int row) const {
    if (!src_discInfo_ || row < 0 || row >= int(src_discInfo_->tracks)) return {};
    const GDT_TrackEntry& t = src_discInfo_->track[row];
    if (column == QLatin1String("Session")) {
        const bool first = row == 0 || src_discInfo_->track[row - 1].session != t.session;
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
    if (suffix == QLatin1String("kcd")) return true;
    return suffix.compare(QLatin1String("kcd"), Qt::CaseInsensitive) != 0 &&
           sourceImageExtensions().contains(suffix, Qt::CaseInsensitive);
}

bool CDCopyWinCtlr::acceptDrop(const QMimeData* data) {
    if (!validateDrop(data) || layoutInUse()) return false;
    const QString path = data->urls().front().toLocalFile();
    src_discInfo_.reset();
    GDT_DiscInfo* info = nullptr;
    // Only the engine's checked image reader opens the file.
    if (GDT_GetCDImageInfo(QFile::encodeName(path).constData(), &info) == kNoErr && info) {
        src_discInfo_.reset(info);
        cdImageReaderPath_ = path;
    } else {
        cdImageReaderPath_.clear();
        refuseUnreadableImage(path, true);
    }
    if (g_updatedDeviceList) sourceDriveButton_->setCurrentIndex(g_updatedDeviceList->indexOfCDImageReader());
    srcDriveRef_ = kImageWriterRef;
    applyCopyToDiskFirstRule();
    deviceStatusDidChange(nullptr);
    return true;
}

bool CDCopyWinCtlr::refuseUnreadableImage(const QString& path, bool always) {
    const QByteArray file = QFile::encodeName(path);
    GDT_DiscInfo* info = nullptr;
    const tvx::Status code = GDT_GetCDImageInfo(file.constData(), &info);
    std::free(info);
    if (code == kNoErr) return false;
    if (!always && path == refusedImagePath_) return true;
    refusedImagePath_ = path;
    QString why = QString::fromStdString(GDT_CDImageRefusal(file.constData()));
    if (why.isEmpty())
        why = appkit::formatString(appkit::guiMsg("Image Refused Unreadable"),
                                   {QFileInfo(path).fileName(), (long long)code});
    // A document's image is checked while its window is being made: the alert waits for the window.
    QPointer<CDCopyWinCtlr> self(this);
    const QString name = QFileInfo(path).fileName();
    QTimer::singleShot(0, this, [self, name, why] {
        if (!self) return;
        appkit::Alert::beep();
        auto* alert = new appkit::Alert(self->window());
        alert->setMessageKey("Image Refused Message", {name});
        alert->setTexts(alert->text(), why);
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(self->window());
    });
    return true;
}

bool CDCopyWinCtlr::sameImageFile(const QString& a, const QString& b) const {
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tvx::gui

// The disc copy window's source side: the source's drive area (a DestinationBar on its source side:
// the pop-up, its status and disc, Eject, Change Image), the track table, drops of image files, and
// the copy-to-disk-first box.
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutTraits.h"
#include "GUI/Destination/DestinationBar.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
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
        setTabKeyNavigation(false);  // Tab goes on to the window's next control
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
    srcToHDFirstButton_ = outletCheckBox(area, "srcToHDFirstButton", "Copy To Disk First");
    v->addWidget(source_->makeArea(area, srcToHDFirstButton_));
    connect(source_, &DestinationBar::chosen, this, [this] { toggleSource(); });
    connect(source_, &DestinationBar::ejected, this, [this] { deviceStatusDidChange(nullptr); });
    connect(source_, &DestinationBar::sourceImageChosen, this, [this](const QString& path) {
        if (!path.isEmpty()) refusedImagePath_.clear();  // chosen again, refused again
        deviceStatusDidChange(nullptr);
    });
    connect(source_, &DestinationBar::imageUnreadable, this,
            [this](const QString& path) { refuseUnreadableImage(path, false); });
    connect(source_, &DestinationBar::statusShown, this, [this] {
        if (trackModel_) trackModel_->reload();
    });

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
    source_->popUp()->setEnabled(!inUse);
    if (inUse) {
        srcToHDFirstButton_->setEnabled(false);
        source_->changeImageButton()->setEnabled(false);
        source_->ejectButton()->setEnabled(false);
        return;
    }
    // The box's rule starts again from a disabled box, keeping what the user chose.
    const bool chosen = srcToHDFirstButton_->isChecked();
    applyCopyToDiskFirstRule();
    const DC_DeviceRef dst = destinationRef();
    if (isDrive(source_->ref()) && isDrive(dst) && source_->ref() != dst)
        srcToHDFirstButton_->setChecked(chosen);
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::takeShownDrives() {
    // A source drive gone during the copy gives way to the pop-up's entry, as the destination does.
    const bool sourceGone = source_->relistIfGone();
    LayoutWindow::takeShownDrives();
    if (sourceGone) {
        applyCopyToDiskFirstRule();
        deviceStatusDidChange(nullptr);
    }
}

void CDCopyWinCtlr::applyCopyToDiskFirstRule() {
    const DC_DeviceRef dst = destinationRef();
    if (!isDrive(source_->ref()) || !isDrive(dst)) {
        srcToHDFirstButton_->setEnabled(false);
        srcToHDFirstButton_->setChecked(false);
    } else if (source_->ref() == dst) {
        srcToHDFirstButton_->setEnabled(false);
        srcToHDFirstButton_->setChecked(true);
    } else if (!srcToHDFirstButton_->isEnabled()) {
        srcToHDFirstButton_->setEnabled(true);
        srcToHDFirstButton_->setChecked(true);
    }
}

void CDCopyWinCtlr::destinationChosen(QObject* sender) {
    LayoutWindow::destinationChosen(sender);
    // While a copy runs the box stays as the copy took it (disabled, the person's choice kept for
    // its end), whatever the drive list does meanwhile.
    if (srcToHDFirstButton_ && !layoutInUse()) applyCopyToDiskFirstRule();
}

void CDCopyWinCtlr::deviceListDidChange(const Notification* note) {
    LayoutWindow::deviceListDidChange(note);
    if (!source_->popUp()) return;
    source_->listDrives();
    deviceStatusDidChange(nullptr);
}

void CDCopyWinCtlr::toggleSource() {
    source_->takeChosenSource();
    applyCopyToDiskFirstRule();
    if (source_->ref() == kImageWriterRef) {
        // An image gone since it was chosen is told by name; Change Image picks another.
        const QString image = source_->imagePath();
        if (!image.isEmpty() && !QFileInfo::exists(image)) {
            refuseUnreadableImage(image, true);
            source_->setImagePath(QString());
        } else if (image.isEmpty()) {
            source_->chooseImageFile();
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

void CDCopyWinCtlr::deviceStatusDidChange(const Notification* note) {
    LayoutWindow::deviceStatusDidChange(note);
    // Reading the source's disc may announce new drive information, which lands here again: the outer
    // refresh shows what it read.
    if (refreshingSource_ || !source_->popUp()) return;
    refreshingSource_ = true;
    source_->showStatus();
    refreshingSource_ = false;
}

bool CDCopyWinCtlr::sourceCanBeCopied() const {
    // An image named is offered even when unreadable: the press tells why it is refused.
    if (!isDrive(source_->ref())) return !source_->imagePath().isEmpty();
    // A closed drive without a disc takes the press: its refusal asks for a source.
    return !g_updatedDeviceList || (g_updatedDeviceList->statusOfDevice(source_->ref()) == kDriveReady &&
                                    !DestinationBar::trayIsOpen(source_->ref()));
}

bool CDCopyWinCtlr::layoutCanBurn() const {
    // Between the phases of a run through a temporary image, and while the source is measured, the
    // run goes on without an attempt of its own in hand.
    return !copyFlow().copying() && sourceCanBeCopied();
}

int CDCopyWinCtlr::numberOfRows() const {
    return source_->discInfo() ? int(source_->discInfo()->tracks) : 0;
}

QString CDCopyWinCtlr::objectValue(const QString& column, int row) const {
    if (!source_->discInfo() || row < 0 || row >= int(source_->discInfo()->tracks)) return {};
    const GDT_TrackEntry& t = source_->discInfo()->track[row];
    if (column == QLatin1String("Session")) {
        const bool first = row == 0 || source_->discInfo()->track[row - 1].session != t.session;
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
    if (!source_->takeImage(path)) refuseUnreadableImage(path, true);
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

}  // namespace tvx::gui

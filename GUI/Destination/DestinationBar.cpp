// The drive area: the pop-up of drives, the chosen one's status and medium, and the image file that
// stands in for a drive (the one an image burn writes, the one a copy reads).
#include "GUI/Destination/DestinationBar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/DiscInfoTexts.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Erase/EraseController.h"
#include "GUI/ReusableComponents/ElidedLabel.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"

namespace tvx::gui {

namespace {

constexpr const char* kImageExtension = "kcd";

// The image types a destination may name, our own first (the default).
QStringList imageExtensions() {
    return {QString::fromLatin1(kImageExtension), QStringLiteral("iso"), QStringLiteral("cue")};
}

// An absolute path to an image of one of those types, with a name before its extension.
bool isImagePath(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return false;
    const QFileInfo f(path);
    return !f.completeBaseName().isEmpty() && imageExtensions().contains(f.suffix().toLower());
}

DeviceListManager* drives() {
    return g_updatedDeviceList;
}

QString statusLine(std::uint32_t status) {
    return appkit::formatString(QStringLiteral("%@: %@"),
                                {appkit::guiMsg("Drive Status"), appkit::guiMsg(deviceStatusKey(status))});
}

// One path component made of a document's name: "/" and NUL replaced; "", "." and ".." give
// "Untitled".
QString imageFileBaseName(QString name) {
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Untitled");
    return name;
}

// The index in the drive list of the pop-up's entry `n`; -1 when none.
int driveIndexOfEntry(const QComboBox* popup, int n) {
    return n >= 0 && n < popup->count() ? popup->itemData(n).toInt() : -1;
}

// The outlets of a side's controls: their object names, by which tests and the record find them.
struct BarNames {
    const char* area;
    const char* areaName;  // the string-table key of the area's and the pop-up's spoken name
    const char* picture;
    const char* popUp;
    const char* status;
    const char* disc;
    const char* eject;
    const char* changeImage;
};

const BarNames& namesOf(DestinationBar::Side side) {
    static const BarNames destination{"driveArea",
                                      "Destination",
                                      "layoutDeviceInterfaceImage",
                                      "layoutDstDriveButton",
                                      "layoutDeviceStatusField",
                                      "layoutDiscTypeField",
                                      "layoutEjectButton",
                                      "layoutChangeImageButton"};
    static const BarNames source{
        "sourceArea",       "Source",           "interfaceIconView", "sourceDriveButton",
        "srcDiscTypeField", "srcDiscSizeField", "srcEjectButton",    "srcChangeImageButton"};
    return side == DestinationBar::Side::Source ? source : destination;
}

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

}  // namespace

DestinationBar::DestinationBar(LayoutHost& host, QObject* parent)
    : DestinationBar(host, Side::Destination, parent) {}

DestinationBar::DestinationBar(LayoutHost& host, Side side, QObject* parent)
    : QObject(parent), host_(host), side_(side) {
    if (side_ == Side::Source) {
        // No drive besides the two image pseudo-drives: the image reader is the source.
        const int all = drives() ? drives()->numberOfAllDrives() : 0;
        ref_ = all < 3 ? kImageWriterRef : 0;
        return;
    }
    // No drive besides the two image pseudo-drives: the image writer is the destination.
    const int supported = drives() ? drives()->numberOfSupportedDrives() : 0;
    ref_ = supported < 2 ? kImageWriterRef : 0;
}

DestinationBar::~DestinationBar() = default;

QFrame* DestinationBar::makeArea(QWidget* parent, QWidget* underButtons) {
    const BarNames& names = namesOf(side_);
    const bool source = side_ == Side::Source;
    auto* frame = outlet(new QFrame(parent), names.area, appkit::guiMsg(names.areaName));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    picture_ = outletLabel(frame, names.picture, "Drive Interface");
    picture_->setFixedSize(48, 48);
    picture_->setAlignment(Qt::AlignCenter);
    row->addWidget(picture_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    popUp_ = outlet(new QComboBox(frame), names.popUp, appkit::guiMsg(names.areaName));
    popUp_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // At least this wide, and always as wide as its longest drive title.
    popUp_->setMinimumContentsLength(30);
    connect(popUp_, &QComboBox::activated, this, [this] { emit chosen(); });
    texts->addWidget(popUp_, 0, Qt::AlignLeft);
    statusField_ = outletLabel(frame, names.status, "Drive Status");
    discTypeField_ = outlet(new ElidedLabel(frame), names.disc, appkit::guiMsg("Disc"));
    discTypeField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(statusField_);
    texts->addWidget(discTypeField_);
    if (source) {
        sessionTrackField_ = outletLabel(frame, "sessionTrackField", "Sessions And Tracks");
        texts->addWidget(sessionTrackField_);
    }
    row->addLayout(texts, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(6);
    ejectButton_ = outletButton(frame, names.eject, "Eject");
    QWidget* besideEject = nullptr;
    if (source) {
        // The source's Change Image has a place of its own; both buttons keep it while hidden.
        changeImageButton_ = outletButton(frame, names.changeImage, "Change Image");
        besideEject = changeImageButton_;
        for (QPushButton* b : {ejectButton_, changeImageButton_}) {
            QSizePolicy keep = b->sizePolicy();
            keep.setRetainSizeWhenHidden(true);
            b->setSizePolicy(keep);
        }
    } else {
        // Erase and change-image share one place; the destination decides which shows.
        auto* slot = new QWidget(frame);
        eraseOrImageSlot_ = new QStackedLayout(slot);
        eraseOrImageSlot_->setContentsMargins(0, 0, 0, 0);
        eraseButton_ = outletButton(slot, "layoutEraseButton", "Erase");
        changeImageButton_ = outletButton(slot, names.changeImage, "Change Image");
        eraseOrImageSlot_->addWidget(eraseButton_);
        eraseOrImageSlot_->addWidget(changeImageButton_);
        eraseButton_->setMinimumWidth(110);
        besideEject = slot;
        burnButton_ = outletButton(frame, "layoutBurnOptionsButton", "Burn");
        burnButton_->setDefault(false);
        underButtons = burnButton_;
        connect(eraseButton_, &QPushButton::clicked, this, [this] { erase(); });
    }
    for (QPushButton* b : {ejectButton_, changeImageButton_}) b->setMinimumWidth(110);
    connect(changeImageButton_, &QPushButton::clicked, this, [this] { chooseImageFile(); });
    buttons->addWidget(ejectButton_, 0, 0);
    buttons->addWidget(besideEject, 0, 1);
    if (underButtons) buttons->addWidget(underButtons, 1, 0, 1, 2);
    row->addLayout(buttons);
    describeButtonsBy(frame);
    connect(ejectButton_, &QPushButton::clicked, this, [this] {
        eject();
        emit ejected();
    });
    return frame;
}

QString DestinationBar::documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs;
    // Without a Documents folder the home folder takes its place, never the working folder.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && QDir::isAbsolutePath(home) && QFileInfo(home).isDir()) return home;
    return {};
}

void DestinationBar::listDrives() {
    if (!popUp_) return;
    if (side_ == Side::Source) {
        listSourceDrives();
        return;
    }
    const DC_DeviceRef remembered = ref_;
    popUp_->clear();
    DeviceListManager* list = drives();
    const int all = list ? list->numberOfAllDrives() : 0;
    for (int i = 0; i < all; ++i) {
        if (list->isCDImageWriter(i))
            popUp_->addItem(appkit::guiMsg("CD Image Writer"), i);
        else if (list->isSupportedDrive(i))
            popUp_->addItem(QString::fromStdString(list->titleOfDriveByIndex(i, true)), i);
    }
    if (!list || all == 0) popUp_->addItem(appkit::guiMsg("CD Image Writer"), -1);
    if (remembered != 0 && remembered != kImageWriterRef) {
        for (int n = 0; n < popUp_->count(); ++n) {
            const int index = driveIndexOfEntry(popUp_, n);
            if (index >= 0 && list->getDeviceRefByIndex(index) == remembered &&
                !list->isCDImageWriter(index)) {
                popUp_->setCurrentIndex(n);
                break;
            }
        }
    }
    // During an attempt the destination stays what the attempt writes to, listed or not.
    if (!host_.layoutInUse()) {
        const int supported = list ? list->numberOfSupportedDrives() : 0;
        ref_ = supported < 2 ? kImageWriterRef : list->getWriterRefByIndex(popUp_->currentIndex());
    } else if (remembered == kImageWriterRef) {
        popUp_->setCurrentIndex(popUp_->count() - 1);
    }
}

bool DestinationBar::relistIfGone() {
    DeviceListManager* list = drives();
    if (host_.layoutInUse() || !list || !isDrive(ref_) || list->getIndexOfDeviceByRef(ref_) >= 0)
        return false;
    listDrives();
    return true;
}

void DestinationBar::takeChosen(const QString& documentName) {
    DeviceListManager* list = drives();
    if (!host_.layoutInUse() && list && list->numberOfAllDrives() > 2 && popUp_)
        ref_ = list->getWriterRefByIndex(popUp_->currentIndex());
    if (ref_ == kImageWriterRef && imagePath_.isEmpty()) {
        const QString folder = documentsFolder();
        if (!folder.isEmpty()) {
            const QString name = imageFileBaseName(documentName);
            imagePath_ = QDir(folder).filePath(name + QLatin1Char('.') + QLatin1String(kImageExtension));
            imagePathConfirmed_ = false;
            proposedFor_ = documentName;
        }
    }
    showStatus();
}

void DestinationBar::followDocumentName(const QString& oldName, const QString& newName) {
    if (ref_ != kImageWriterRef || imagePathConfirmed_ || imagePath_.isEmpty()) return;
    // The name the path was last made from: a Save As follows the file's name before the file is
    // written, and a save that failed comes back to the document's own.
    const QString& from = proposedFor_.isNull() ? oldName : proposedFor_;
    if (from == newName) return;
    const QFileInfo proposed(imagePath_);
    const QString ext = QLatin1Char('.') + QLatin1String(kImageExtension);
    if (proposed.fileName() != imageFileBaseName(from) + ext) return;
    imagePath_ = proposed.dir().filePath(imageFileBaseName(newName) + ext);
    proposedFor_ = newName;
    showStatus();
}

void DestinationBar::showImageLook(bool image) {
    if (lookChosen_ && imageLookShown_ == image) return;
    lookChosen_ = true;
    imageLookShown_ = image;
    if (ejectButton_) {
        QSizePolicy keep = ejectButton_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        ejectButton_->setSizePolicy(keep);
        ejectButton_->setVisible(!image);
        ejectButton_->setEnabled(!image);
    }
    if (eraseOrImageSlot_)
        eraseOrImageSlot_->setCurrentWidget(image ? static_cast<QWidget*>(changeImageButton_) : eraseButton_);
}

std::optional<std::uint64_t> DestinationBar::freeBytes() const {
    if (ref_ == kImageWriterRef) {
        if (imagePath_.isEmpty()) return std::nullopt;
        return TempFolderMgr::freeBytesAtPath(imagePath_.toStdString());
    }
    DeviceListManager* list = drives();
    if (!list || ref_ == 0 || list->statusOfDevice(ref_) != kDriveReady ||
        list->DDI_getTrayStatus(ref_) == 1 || list->DDI_getDiscTypeEnum(ref_) == kDiscNone)
        return std::nullopt;
    return list->DDI_getFreeSpace(ref_);
}

bool DestinationBar::trayIsOpen(DC_DeviceRef ref) {
    DeviceListManager* list = drives();
    return list && list->DDI_getTrayStatus(ref) == 1 && GDT_TrayStatus(ref) != 0;
}

bool DestinationBar::takesBurn() const {
    if (ref_ == kImageWriterRef) return !imagePath_.isEmpty();
    DeviceListManager* list = drives();
    // A closed drive without a disc takes the press: its refusal asks for one.
    return !list || (list->statusOfDevice(ref_) == kDriveReady && !trayIsOpen(ref_));
}

void DestinationBar::showControls(bool atRest, bool layoutCanBurn) {
    if (!burnButton_) return;
    burnButton_->setEnabled(atRest && takesBurn() && layoutCanBurn);
    // Erase needs a ready drive with its tray closed, as Burn does, and no attempt of this window
    // on it.
    eraseButton_->setEnabled(!host_.layoutInUse() && ref_ != kImageWriterRef && takesBurn());
    // The image an attempt writes stays the one it was accepted with.
    changeImageButton_->setEnabled(!host_.layoutInUse());
}

void DestinationBar::setPicture(const QString& name) {
    const QPixmap pm(QStringLiteral(":/drives/%1.png").arg(name));
    picture_->setPixmap(pm);  // a missing picture leaves it empty
}

void DestinationBar::showStatus() {
    // The size line measures the layout against what this destination now offers; Burn follows
    // what it can take. The source's tracks follow the disc it shows.
    const auto measured = qScopeGuard([this] { emit statusShown(); });
    if (!statusField_) return;
    if (side_ == Side::Source) {
        showSourceStatus();
        return;
    }
    if (ref_ == kImageWriterRef) {
        setPicture(QStringLiteral("cdimage"));
        showImageLook(true);
        if (!imagePath_.isEmpty()) {
            statusField_->setText(statusLine(kDriveReady));
            const QString shown = appkit::Workspace::abbreviateWithTilde(imagePath_);
            discTypeField_->setFullText(shown, shown);
        } else {
            statusField_->clear();
            discTypeField_->setFullText(appkit::guiMsg("Choose Image"));
        }
        return;
    }
    DeviceListManager* list = drives();
    const int i = list ? list->getIndexOfDeviceByRef(ref_) : -1;
    const std::uint32_t s = list ? list->statusOfDevice(ref_) : kDriveReady;
    setPicture(list ? QString::fromStdString(list->driveInterface(i)).toLower() : QString());
    showImageLook(false);
    statusField_->setText(statusLine(s));
    const bool ready = s == kDriveReady;
    ejectButton_->setEnabled(ready);
    emit driveShown(list && list->driveSupportBurnProof(i), list && list->driveSupportSAO(i));
    if (!list) {
        discTypeField_->setFullText(QString());
        return;
    }
    // The read may post "TVX_DriveInfoUpdated", which refreshes the area again inside this call;
    // the texts below are the ones left on screen.
    list->checkDiskStatusProgress(ref_);
    if (list->statusOfDevice(ref_) != kDriveReady) {
        discTypeField_->setFullText(QString());
        return;
    }
    QString medium;
    if (trayIsOpen(ref_)) {
        medium = appkit::guiMsg("Tray Opened");
    } else {
        const DiscTypeEnum type = list->DDI_getDiscTypeEnum(ref_);
        medium = appkit::guiMsg(discTypeEnumKey(type));
        const auto text = [](const std::string& size) { return QString::fromStdString(size); };
        if (type == kDiscBlankCD || type == kDiscBlankDVD) {
            medium += appkit::formatString(QStringLiteral(", %@ %@"),
                                           {text(list->DDI_getFreeSpaceText(ref_)), appkit::guiMsg("Free")});
        } else if (type != kDiscNone) {
            medium += appkit::formatString(QStringLiteral(", %@ %@"),
                                           {text(list->DDI_getUsedSpaceText(ref_)), appkit::guiMsg("Used")});
            if (list->DDI_getDiscStatus(ref_) == 1)
                medium += appkit::formatString(QStringLiteral(" - %@"), {appkit::guiMsg("Closed Disc")});
        }
    }
    discTypeField_->setFullText(medium);
}

void DestinationBar::chooseImageFile() {
    appkit::PanelRequest r;
    if (side_ == Side::Source) {
        // The source's image is read, never written: an open panel, at the home folder at first.
        r.save = false;
        r.extensions = imageExtensions();
        r.directory = imagePath_.isEmpty() ? QDir::homePath() : QFileInfo(imagePath_).absolutePath();
        QPointer<DestinationBar> self(this);
        appkit::runPanel(host_.hostWindow(), r, [self](const QString& path) {
            if (!self) return;
            if (!path.isEmpty()) self->imagePath_ = path;
            emit self->sourceImageChosen(path);
        });
        return;
    }
    r.save = true;
    r.extensions = imageExtensions();
    if (!imagePath_.isEmpty()) {
        const QFileInfo f(imagePath_);
        r.directory = f.absolutePath();
        r.proposedName = f.fileName();
    } else {
        r.directory = documentsFolder();
        r.proposedName = appkit::guiMsg("TVX_CDImage") + QLatin1Char('.') + QLatin1String(kImageExtension);
    }
    QPointer<DestinationBar> self(this);
    appkit::runPanel(host_.hostWindow(), r, [self](const QString& path) {
        if (self) self->imagePanelEnded(path);
    });
}

bool DestinationBar::imagePanelEnded(const QString& path) {
    if (path.isEmpty() || (acceptImage_ && !acceptImage_(path))) return false;
    // The user agreed to replace what is there: a file or a link goes, never a folder.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(native.constData());
    imagePath_ = path;
    imagePathConfirmed_ = true;
    showStatus();
    return true;
}

void DestinationBar::confirmImage(std::function<void(bool)> done) {
    if (ref_ != kImageWriterRef || imagePathConfirmed_ || imagePath_.isEmpty()) {
        done(!imagePath_.isEmpty() || ref_ != kImageWriterRef);
        return;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(imagePath_).constData(), &st) != 0) {
        done(true);  // nothing there to replace
        return;
    }
    appkit::PanelRequest r;
    r.save = true;
    r.extensions = imageExtensions();
    const QFileInfo f(imagePath_);
    r.directory = f.absolutePath();
    r.proposedName = f.fileName();
    QPointer<DestinationBar> self(this);
    appkit::runPanel(host_.hostWindow(), r, [self, done = std::move(done)](const QString& path) {
        if (!self) return;
        done(self->imagePanelEnded(path));
    });
}

void DestinationBar::restoreImagePath(const QString& path) {
    imagePathConfirmed_ = false;
    proposedFor_ = QString();
    if (path.isEmpty()) {
        imagePath_.clear();
        return;
    }
    if (isImagePath(path)) {
        imagePath_ = QDir::cleanPath(path);
        return;
    }
    qWarning().noquote() << "Layout: the image destination" << path
                         << "is no absolute .kcd, .iso or .cue path; not taken";
    imagePath_.clear();
}

void DestinationBar::restore(const LayoutFileIO& record) {
    DeviceListManager* list = drives();
    const auto vendor = record.DstVendor(), model = record.DstModel(), version = record.DstVersion();
    int chosen = -1;
    if (list && vendor && model && version && popUp_) {
        for (int n = 0; n < popUp_->count() && chosen < 0; ++n) {
            const int i = driveIndexOfEntry(popUp_, n);
            if (i < 0 || list->isCDImageWriter(i)) continue;
            if (list->vendorOfDriveByIndex(i) == *vendor && list->modelOfDriveByIndex(i) == *model &&
                list->versionOfDriveByIndex(i) == *version)
                chosen = n;
        }
    }
    if (popUp_ && popUp_->count() > 0) popUp_->setCurrentIndex(chosen >= 0 ? chosen : popUp_->count() - 1);
    if (chosen < 0) ref_ = kImageWriterRef;
    restoreImagePath(QString::fromStdString(record.DstCDImagePath().value_or(std::string())));
}

void DestinationBar::save(LayoutFileIO& record) const {
    DeviceListManager* list = drives();
    if (ref_ == kImageWriterRef || !list) {
        record.SetDstDevice(nullptr, nullptr, nullptr, imagePath_.toUtf8().constData());
        return;
    }
    const int i = list->getIndexOfDeviceByRef(ref_);
    record.SetDstDevice(list->vendorOfDriveByIndex(i).c_str(), list->modelOfDriveByIndex(i).c_str(),
                        list->versionOfDriveByIndex(i).c_str(), "");
}

tvx::Status DestinationBar::rereadDiscInfo(MMC_SenseData* sense) {
    discInfo_.reset();
    if (!isDrive(ref_)) return kNoErr;
    GDT_DiscInfo* info = nullptr;
    const tvx::Status s = GDT_GetDiscInfo(ref_, &info, sense);
    if (s == kNoErr) discInfo_.reset(info);
    return s;
}

void DestinationBar::eject() {
    if (!isDrive(ref_)) return;
    if (GDT_TrayStatus(ref_) == 1)
        GDT_Load(ref_, nullptr);
    else
        GDT_Eject(ref_, nullptr);
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(ref_);
}

void DestinationBar::erase() {
    EraseController* panel = EraseController::shared();
    panel->setDeviceRef(ref_);
    // Centred on this window, its top 30 points below this window's top.
    QMainWindow* w = panel->window();
    w->adjustSize();
    const QRect here = host_.hostWindow()->frameGeometry();
    w->move(here.left() + (here.width() - w->frameGeometry().width()) / 2, here.top() + 30);
    w->setProperty("tvxPlaced", true);
    panel->showWindow();
}

// ---- The source side ----

void DestinationBar::listSourceDrives() {
    // Every drive that reads, and the image reader; the image writer is always the last entry.
    const DC_DeviceRef kept = ref_;
    DeviceListManager* list = drives();
    const QSignalBlocker quiet(popUp_);
    popUp_->clear();
    const int all = list ? list->numberOfAllDrives() : 0;
    for (int i = 0; i < all; ++i) {
        if (list->isCDImageWriter(i)) continue;
        if (list->isCDImageReader(i))
            popUp_->addItem(appkit::guiMsg("CD Image Reader"), i);
        else
            popUp_->addItem(QString::fromStdString(list->titleOfDriveByIndex(i, true)), i);
    }
    // During a copy the source stays what the copy reads, listed or not.
    if (!host_.layoutInUse() && list && popUp_->count() > 0) {
        if (kept != 0) {
            const int index = list->getIndexOfDeviceByRef(kept);
            popUp_->setCurrentIndex(index >= 0 && index < popUp_->count() ? index : 0);
        }
        ref_ = list->getDeviceRefByIndex(popUp_->currentIndex());
    } else if (list && kept != 0) {
        const int index = list->getIndexOfDeviceByRef(kept);
        if (index >= 0 && index < popUp_->count()) popUp_->setCurrentIndex(index);
    }
}

QString DestinationBar::discLine() const {
    return discTypeField_ ? discTypeField_->fullText() : QString();
}

void DestinationBar::takeChosenSource() {
    DeviceListManager* list = drives();
    if (list && list->numberOfAllDrives() > 0 && popUp_ && popUp_->count() > 0)
        ref_ = list->getDeviceRefByIndex(popUp_->currentIndex());
}

void DestinationBar::select(DC_DeviceRef ref) {
    ref_ = ref;
    DeviceListManager* list = drives();
    if (!list || !popUp_ || popUp_->count() == 0) return;
    const int index =
        ref == kImageWriterRef ? list->indexOfCDImageReader() : list->getIndexOfDeviceByRef(ref);
    popUp_->setCurrentIndex(index >= 0 && index < popUp_->count() ? index : 0);
}

bool DestinationBar::takeImage(const QString& path) {
    discInfo_.reset();
    GDT_DiscInfo* info = nullptr;
    // Only the engine's checked image reader opens the file.
    const bool read = GDT_GetCDImageInfo(QFile::encodeName(path).constData(), &info) == kNoErr && info;
    if (read) {
        discInfo_.reset(info);
        imagePath_ = path;
    } else {
        std::free(info);
        imagePath_.clear();
    }
    select(kImageWriterRef);
    return read;
}

void DestinationBar::showSourceStatus() {
    DeviceListManager* list = drives();
    const bool inUse = host_.layoutInUse();
    bool ready = false;
    if (!isDrive(ref_)) {
        discInfo_.reset();
        setPicture(QStringLiteral("cdimage"));
        changeImageButton_->setVisible(true);
        changeImageButton_->setEnabled(!inUse);
        ejectButton_->setEnabled(false);
        if (!imagePath_.isEmpty()) {
            statusField_->setText(statusLine(kDriveReady));
            // An image is named by its path, cut in the middle (the whole path is its tool tip) so
            // that the window keeps its size, unless the window names it otherwise.
            const std::optional<ShownName> named = imageNamer_ ? imageNamer_(imagePath_) : std::nullopt;
            if (named) {
                discTypeField_->setFullText(named->text, named->toolTip);
            } else {
                const QString shown = appkit::Workspace::abbreviateWithTilde(imagePath_);
                discTypeField_->setFullText(shown, shown);
            }
            GDT_DiscInfo* info = nullptr;
            if (GDT_GetCDImageInfo(QFile::encodeName(imagePath_).constData(), &info) == kNoErr)
                discInfo_.reset(info);
            else
                emit imageUnreadable(imagePath_);
            ready = true;
        } else {
            discTypeField_->setFullText(appkit::guiMsg("Choose Image"));
        }
    } else {
        const int index = list ? list->getIndexOfDeviceByRef(ref_) : -1;
        setPicture(list ? QString::fromStdString(list->driveInterface(index)).toLower() : QString());
        changeImageButton_->setEnabled(false);
        changeImageButton_->setVisible(false);
        ready = (list ? list->statusOfDevice(ref_) : kDriveReady) == kDriveReady;
        statusField_->setText(ready ? statusLine(kDriveReady) : appkit::guiMsg("Drive Busy"));
        ejectButton_->setEnabled(ready && !inUse);
        if (list) list->checkDiskStatusProgress(ref_);
        QString medium;
        if (ready && list) {
            discInfo_.reset();
            GDT_DiscInfo* info = nullptr;
            {
                // Shown as the drive answers while another program may hold it: a question only,
                // never a wait for the drive on the window's thread.
                const DC_QuestionsOnly questions;
                if (GDT_GetDiscInfo(ref_, &info, nullptr) == kNoErr) discInfo_.reset(info);
            }
            if (trayIsOpen(ref_)) {
                medium = appkit::guiMsg("Tray Opened");
            } else {
                const DiscTypeEnum type = list->DDI_getDiscTypeEnum(ref_);
                medium = appkit::guiMsg(discTypeEnumKey(type));
                // Sized as Disc Information sizes it.
                auto size = [this](std::uint32_t blocks) {
                    return QString::fromStdString(discSpaceText(*discInfo_, blocks));
                };
                if (discInfo_ && (type == kDiscBlankCD || type == kDiscBlankDVD))
                    medium += appkit::formatString(QStringLiteral(", %@ %@"),
                                                   {size(discInfo_->freeBlocks), appkit::guiMsg("Free")});
                else if (discInfo_ && type != kDiscNone)
                    medium += appkit::formatString(QStringLiteral(", %@ %@"),
                                                   {size(discInfo_->usedBlocks), appkit::guiMsg("Used")});
            }
        }
        // While this window's own copy reads the source, the disc it reads stays named.
        if (ready || !inUse) discTypeField_->setFullText(medium);
    }
    const bool showsDisc = discInfo_ && (!isDrive(ref_) || ready || inUse);
    sessionTrackField_->setText(
        showsDisc ? appkit::formatString(appkit::guiMsg("Session/Track Format"),
                                         {(long long)discInfo_->sessions, (long long)discInfo_->tracks})
                  : appkit::guiMsg("No Sessions/Tracks"));
}

}  // namespace tvx::gui

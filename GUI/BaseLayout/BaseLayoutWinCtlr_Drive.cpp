// The drive area: the destination pop-up, the destination's status and medium, and the image file
// an image burn writes.
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedLayout>
#include <QStandardPaths>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/BurnOptionsSheet.h"
#include "GUI/BaseLayout/EraseController.h"
#include "GUI/BaseLayout/Mp3EncoderWindowController.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "engine/burn/answers/DiscAnswers.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"

namespace tvx::gui {

namespace {

// Default image names end in this, and it comes first among the accepted types. isImagePath()
// lower-cases a suffix before comparing, so it has to stay in lower case.
constexpr const char* kImageExtension = "kcd";

// The image types a destination may name, our own first (the default).
QStringList imageExtensions() {
    return {QString::fromLatin1(kImageExtension), QStringLiteral("iso"), QStringLiteral("cue")};
}

// An absolute path to an image of one of those types, with a name before its extension.
bool isImagePath(const QString& path) {
    // The suffix is what follows the last dot, in either case: "/a/my.disc.KCD" passes with the
    // base name "my.disc", while "/a/.iso" fails for its empty base name and "/a/x.iso.txt" for
    // its suffix.
    if (!QDir::isAbsolutePath(path)) return false;
    const QFileInfo f(path);
    return !f.completeBaseName().isEmpty() && imageExtensions().contains(f.suffix().toLower());
}

// May be null, so callers test it first. Where only a status is wanted, they put kDriveReady in
// its place.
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
    // "AC/DC" becomes "AC_DC". The replacing comes before the test for special names, so a lone
    // "/" ends as "_" and not as "Untitled".
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Untitled");
    return name;
}

// The index in the drive list of the pop-up's entry `n`; -1 when none.
int driveIndexOfEntry(const QComboBox* popup, int n) {
    return n >= 0 && n < popup->count() ? popup->itemData(n).toInt() : -1;
}

}  // namespace

// Tries Documents, then the home folder, and takes either only if it exists as a folder. The
// result is empty when neither does, so a caller that builds a path from it must test for that.
QString BaseLayoutWinCtlr::getUserDocumentDirectoryPath() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs;
    // Without a Documents folder the home folder takes its place, never the working folder.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && QDir::isAbsolutePath(home) && QFileInfo(home).isDir()) return home;
    return {};
}

// Rebuilds the pop-up from the drive list, selects the earlier destination again if it is still
// there, then refreshes the whole drive area through LayoutUpdateDrive(). Does nothing before the
// pop-up exists.
void BaseLayoutWinCtlr::deviceListDidChange(const Notification*) {
    if (!layoutDstDriveButton_) return;
    const DC_DeviceRef remembered = dstDriveRef_;
    layoutDstDriveButton_->clear();
    DeviceListManager* list = drives();
    const int all = list ? list->numberOfAllDrives() : 0;
    for (int i = 0; i < all; ++i) {
        if (list->isCDImageWriter(i))
            layoutDstDriveButton_->addItem(appkit::guiMsg("CD Image Writer"), i);
        else if (list->isSupportedDrive(i))
            layoutDstDriveButton_->addItem(QString::fromStdString(list->titleOfDriveByIndex(i, true)), i);
    }
    // The pop-up keeps at least one entry for the image writer, even with no drive to list. Its -1
    // marks it as standing for no index in the list.
    if (!list || all == 0) layoutDstDriveButton_->addItem(appkit::guiMsg("CD Image Writer"), -1);
    // The old drive is looked up by its ref, since its index may have shifted when another drive
    // came or went.
    if (remembered != 0 && remembered != kImageWriterRef) {
        for (int n = 0; n < layoutDstDriveButton_->count(); ++n) {
            const int index = driveIndexOfEntry(layoutDstDriveButton_, n);
            // The test of index comes first for a reason: without a list the sole entry carries
            // -1, so list is not dereferenced when it is null.
            if (index >= 0 && list->getDeviceRefByIndex(index) == remembered &&
                !list->isCDImageWriter(index)) {
                layoutDstDriveButton_->setCurrentIndex(n);
                break;
            }
        }
    }
    // During an attempt the destination stays what the attempt writes to, listed or not.
    if (!layoutInUse()) {
        const int supported = list ? list->numberOfSupportedDrives() : 0;
        dstDriveRef_ = supported < 2 ? kImageWriterRef
                                     : list->getWriterRefByIndex(layoutDstDriveButton_->currentIndex());
    } else if (remembered == kImageWriterRef) {
        // Relies on the image writer being the last entry, as restoreDestination() does.
        layoutDstDriveButton_->setCurrentIndex(layoutDstDriveButton_->count() - 1);
    }
    LayoutUpdateDrive(nullptr);
}

// Brings the area in line with the destination: proposes an image path if one is needed, then
// updates the status, the session info and the XA switch.
void BaseLayoutWinCtlr::LayoutUpdateDrive(QObject*) {
    DeviceListManager* list = drives();
    if (!layoutInUse() && list && list->numberOfAllDrives() > 2 && layoutDstDriveButton_)
        dstDriveRef_ = list->getWriterRefByIndex(layoutDstDriveButton_->currentIndex());
    // Only an empty path is filled, so a chosen or restored one is kept. A document named "Demo"
    // gets "Demo.kcd" in the documents folder. Without a usable folder the path stays empty, and
    // destinationTakesBurn() then keeps Burn disabled.
    if (dstDriveRef_ == kImageWriterRef && cdImageWriterPath_.isEmpty()) {
        const QString folder = getUserDocumentDirectoryPath();
        if (!folder.isEmpty()) {
            const QString name = imageFileBaseName(document() ? document()->displayName() : QString());
            cdImageWriterPath_ =
                QDir(folder).filePath(name + QLatin1Char('.') + QLatin1String(kImageExtension));
            // The user has not seen this name yet, so confirmImageDestination() must still ask
            // before a file already there is replaced.
            imagePathConfirmed_ = false;
        }
    }
    updateDriveStatusField(list ? list->statusOfDevice(dstDriveRef_) : kDriveReady);
    updateISO9660SessionInfo();
    showXASwitch();
}

// A change of status leaves the choice of destination and the image path alone; only what is shown
// for them is refreshed.
void BaseLayoutWinCtlr::deviceStatusDidChange(const Notification*) {
    DeviceListManager* list = drives();
    updateDriveStatusField(list ? list->statusOfDevice(dstDriveRef_) : kDriveReady);
    updateISO9660SessionInfo();
    showXASwitch();
}

// Switches between the look for a drive (Eject and Erase) and the look for an image (Change Image
// in the place of Erase).
void BaseLayoutWinCtlr::showImageLook(bool image) {
    // Until a look has been chosen once, imageLookShown_ says nothing, so the first call goes
    // through whatever it asks for. Later calls for the same look return here and leave the
    // buttons' enabled state as it is.
    if (lookChosen_ && imageLookShown_ == image) return;
    lookChosen_ = true;
    imageLookShown_ = image;
    if (layoutEjectButton_) {
        QSizePolicy keep = layoutEjectButton_->sizePolicy();
        // The hidden Eject button keeps its space, so the controls beside it don't shift when the
        // look changes.
        keep.setRetainSizeWhenHidden(true);
        layoutEjectButton_->setSizePolicy(keep);
        layoutEjectButton_->setVisible(!image);
        layoutEjectButton_->setEnabled(!image);
    }
    if (eraseOrImageSlot_)
        eraseOrImageSlot_->setCurrentWidget(image ? static_cast<QWidget*>(layoutChangeImageButton_)
                                                  : layoutEraseButton_);
}

// No value means the space can't be told: no image path, or a drive that is not ready, is open or
// holds no disc. That differs from 0, which is a medium known to be full.
std::optional<std::uint64_t> BaseLayoutWinCtlr::destinationFreeBytes() const {
    if (dstDriveRef_ == kImageWriterRef) {
        if (cdImageWriterPath_.isEmpty()) return std::nullopt;
        return TempFolderMgr::freeBytesAtPath(cdImageWriterPath_.toStdString());
    }
    DeviceListManager* list = drives();
    if (!list || dstDriveRef_ == 0 || list->statusOfDevice(dstDriveRef_) != kDriveReady ||
        list->DDI_getTrayStatus(dstDriveRef_) == 1 || list->DDI_getDiscTypeEnum(dstDriveRef_) == kDiscNone)
        return std::nullopt;
    return list->DDI_getFreeSpace(dstDriveRef_);
}

// Both sources must agree. The list is asked first, and only if it reports 1 is the drive itself
// queried, so a tray the list holds as closed costs no drive command.
bool BaseLayoutWinCtlr::trayIsOpen(DC_DeviceRef ref) {
    DeviceListManager* list = drives();
    return list && list->DDI_getTrayStatus(ref) == 1 && GDT_TrayStatus(ref) != 0;
}

// Tells whether the destination could be written to, whatever the layout holds. An image needs
// just a path here; whether a file there may be replaced is settled later by
// confirmImageDestination().
bool BaseLayoutWinCtlr::destinationTakesBurn() const {
    if (dstDriveRef_ == kImageWriterRef) return !cdImageWriterPath_.isEmpty();
    DeviceListManager* list = drives();
    // A closed drive without a disc takes the press: its refusal asks for one.
    return !list || (list->statusOfDevice(dstDriveRef_) == kDriveReady && !trayIsOpen(dstDriveRef_));
}

void BaseLayoutWinCtlr::updateControlStates() {
    // This one test also stands for the Erase and Change Image buttons, which are used below
    // without a check of their own.
    if (!layoutBurnOptionsButton_) return;
    // Nothing new starts while an attempt lives (its result sheet included), tracks are still being
    // copied in or an encoding runs.
    const bool atRest = !layoutInUse() && audioSwappingFinished_ && !(mp3Encoder_ && mp3Encoder_->running());
    // The layout itself counts only here. Erase below ignores it, as well as running track copies
    // and encodings.
    layoutBurnOptionsButton_->setEnabled(atRest && destinationTakesBurn() && layoutCanBurn());
    // Erase needs a ready drive with its tray closed, as Burn does, and no attempt of this window
    // on it.
    layoutEraseButton_->setEnabled(!layoutInUse() && dstDriveRef_ != kImageWriterRef &&
                                   destinationTakesBurn());
    // The image an attempt writes stays the one it was accepted with.
    layoutChangeImageButton_->setEnabled(!layoutInUse());
}

// Shows picture, status and medium of the destination. The argument s is used for a drive only; an
// image counts as ready as soon as it has a path.
void BaseLayoutWinCtlr::updateDriveStatusField(std::uint32_t s) {
    // The size line measures the layout against what this destination now offers; Burn follows
    // what it can take.
    const auto measured = qScopeGuard([this] {
        // The guard runs on each way out, the early returns included, so the size line and the
        // buttons are brought up to date even when there is no status field.
        showSizeAgainstFree();
        updateControlStates();
    });
    if (!layoutDeviceStatusField_) return;
    auto setPicture = [this](const QString& name) {
        const QPixmap pm(QStringLiteral(":/drives/%1.png").arg(name));
        layoutDeviceInterfaceImage_->setPixmap(pm);  // a missing picture leaves it empty
    };
    if (dstDriveRef_ == kImageWriterRef) {
        setPicture(QStringLiteral("cdimage"));
        showImageLook(true);
        if (!cdImageWriterPath_.isEmpty()) {
            layoutDeviceStatusField_->setText(statusLine(kDriveReady));
            layoutDiscTypeField_->setText(appkit::Workspace::abbreviateWithTilde(cdImageWriterPath_));
        } else {
            layoutDeviceStatusField_->clear();
            layoutDiscTypeField_->setText(appkit::guiMsg("Choose Image"));
        }
        return;
    }
    DeviceListManager* list = drives();
    // The interface and the two capability queries below take a list index, while the status and
    // medium queries take the ref.
    const int i = list ? list->getIndexOfDeviceByRef(dstDriveRef_) : -1;
    setPicture(list ? QString::fromStdString(list->driveInterface(i)).toLower() : QString());
    showImageLook(false);
    // Set from s before the disc is read, so the status already stands while the read below goes
    // on.
    layoutDeviceStatusField_->setText(statusLine(s));
    const bool ready = s == kDriveReady;
    // Has to follow showImageLook(false), which enables Eject without regard to the drive's status
    // when the look changes.
    layoutEjectButton_->setEnabled(ready);
    burnOptionSheet_->setAvailable(BurnOptionsSheet::Switch::Underrun,
                                   list && list->driveSupportBurnProof(i));
    burnOptionSheet_->setAvailable(BurnOptionsSheet::Switch::SAO, list && list->driveSupportSAO(i));
    if (!list) {
        layoutDiscTypeField_->clear();
        return;
    }
    // The read may post "TVX_DriveInfoUpdated", which refreshes the area again inside this call;
    // the texts below are the ones left on screen.
    list->checkDiskStatusProgress(dstDriveRef_);
    // Asked again instead of using s, because the disc check just made may have changed the
    // status.
    if (list->statusOfDevice(dstDriveRef_) != kDriveReady) {
        layoutDiscTypeField_->clear();
        return;
    }
    QString medium;
    if (trayIsOpen(dstDriveRef_)) {
        medium = appkit::guiMsg("Tray Opened");
    } else {
        const DiscTypeEnum type = list->DDI_getDiscTypeEnum(dstDriveRef_);
        medium = appkit::guiMsg(discTypeEnumKey(type));
        auto sizeText = [](std::uint64_t bytes) { return QString::fromStdString(bytesToString(bytes)); };
        // Blank CDs and DVDs show what is free, other discs what is used, and an empty drive the
        // type text alone. A closed disc reads as its type, then ", <size> Used - Closed Disc",
        // each part translated.
        if (type == kDiscBlankCD || type == kDiscBlankDVD) {
            medium += appkit::formatString(
                QStringLiteral(", %@ %@"),
                {sizeText(list->DDI_getFreeSpace(dstDriveRef_)), appkit::guiMsg("Free")});
        } else if (type != kDiscNone) {
            medium += appkit::formatString(
                QStringLiteral(", %@ %@"),
                {sizeText(list->DDI_getUsedSpace(dstDriveRef_)), appkit::guiMsg("Used")});
            if (list->DDI_getDiscStatus(dstDriveRef_) == 1)
                medium += appkit::formatString(QStringLiteral(" - %@"), {appkit::guiMsg("Closed Disc")});
        }
    }
    layoutDiscTypeField_->setText(medium);
}

// Lets the user pick the image file. The panel opens at the current path if there is one,
// otherwise in the documents folder with a default name. The choice goes to
// saveCDImagePanelDidEnd().
void BaseLayoutWinCtlr::getDstImageFile() {
    appkit::PanelRequest r;
    r.save = true;
    r.extensions = imageExtensions();
    if (!cdImageWriterPath_.isEmpty()) {
        const QFileInfo f(cdImageWriterPath_);
        r.directory = f.absolutePath();
        r.proposedName = f.fileName();
    } else {
        r.directory = getUserDocumentDirectoryPath();
        r.proposedName = appkit::guiMsg("TVX_CDImage") + QLatin1Char('.') + QLatin1String(kImageExtension);
    }
    // The panel may end after this controller is gone; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<BaseLayoutWinCtlr> self(this);
    appkit::runPanel(window(), r, [self](const QString& path) {
        if (self) self->saveCDImagePanelDidEnd(path);
    });
}

// Takes the panel's answer as the new destination. Returns false, with the old destination
// unchanged, when the panel was cancelled (empty path) or acceptImageDestination() refuses the
// path.
bool BaseLayoutWinCtlr::saveCDImagePanelDidEnd(const QString& path) {
    if (path.isEmpty() || !acceptImageDestination(path)) return false;
    // The user agreed to replace what is there: a file or a link goes, never a folder.
    const QByteArray native = QFile::encodeName(path);
    // lstat() looks at a link itself, not at what it points to, and unlink() likewise removes the
    // link and leaves its target.
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(native.constData());
    cdImageWriterPath_ = path;
    // The panel has already asked about replacing, so confirmImageDestination() won't ask a second
    // time for this path.
    imagePathConfirmed_ = true;
    DeviceListManager* list = drives();
    updateDriveStatusField(list ? list->statusOfDevice(dstDriveRef_) : kDriveReady);
    return true;
}

// Calls done with whether the burn may go ahead. Unless a panel is needed, done runs before this
// method returns, so callers must be ready for both.
void BaseLayoutWinCtlr::confirmImageDestination(std::function<void(bool)> done) {
    // A drive, or an image path already confirmed, gives true at once; the image writer without a
    // path gives false.
    if (dstDriveRef_ != kImageWriterRef || imagePathConfirmed_ || cdImageWriterPath_.isEmpty()) {
        done(!cdImageWriterPath_.isEmpty() || dstDriveRef_ != kImageWriterRef);
        return;
    }
    struct stat st {};
    // With lstat() a link whose target is missing still counts as something there, so the user is
    // asked about it.
    if (::lstat(QFile::encodeName(cdImageWriterPath_).constData(), &st) != 0) {
        done(true);  // nothing there to replace
        return;
    }
    appkit::PanelRequest r;
    r.save = true;
    r.extensions = imageExtensions();
    const QFileInfo f(cdImageWriterPath_);
    r.directory = f.absolutePath();
    r.proposedName = f.fileName();
    QPointer<BaseLayoutWinCtlr> self(this);
    // done is not called at all once the controller is gone, since whatever waits for it belongs
    // to that window.
    appkit::runPanel(window(), r, [self, done = std::move(done)](const QString& path) {
        if (!self) return;
        done(self->saveCDImagePanelDidEnd(path));
    });
}

// Takes the path from a saved layout. It starts unconfirmed: a file may have appeared there since,
// so the next burn has to ask before replacing it.
void BaseLayoutWinCtlr::restoreImageDestination(const QString& path) {
    imagePathConfirmed_ = false;
    if (path.isEmpty()) {
        cdImageWriterPath_.clear();
        return;
    }
    // A saved path is checked before use, since it was not picked in a panel. An accepted one is
    // tidied: "/a/../b/x.iso" becomes "/b/x.iso".
    if (isImagePath(path)) {
        cdImageWriterPath_ = QDir::cleanPath(path);
        return;
    }
    qWarning().noquote() << "Layout: the image destination" << path
                         << "is no absolute .kcd, .iso or .cue path; not taken";
    cdImageWriterPath_.clear();
}

void BaseLayoutWinCtlr::restoreDestination(const LayoutFileIO& record) {
    DeviceListManager* list = drives();
    const auto vendor = record.DstVendor(), model = record.DstModel(), version = record.DstVersion();
    int chosen = -1;
    // A drive is sought only if the record holds all three parts of its identity, as
    // saveDestination() writes them for a drive but not for an image.
    if (list && vendor && model && version && layoutDstDriveButton_) {
        for (int n = 0; n < layoutDstDriveButton_->count() && chosen < 0; ++n) {
            const int i = driveIndexOfEntry(layoutDstDriveButton_, n);
            if (i < 0 || list->isCDImageWriter(i)) continue;
            // All three must match exactly. The loop ends at the first hit, so of two identical
            // drives the one listed first is taken.
            if (list->vendorOfDriveByIndex(i) == *vendor && list->modelOfDriveByIndex(i) == *model &&
                list->versionOfDriveByIndex(i) == *version)
                chosen = n;
        }
    }
    if (layoutDstDriveButton_ && layoutDstDriveButton_->count() > 0)
        layoutDstDriveButton_->setCurrentIndex(chosen >= 0 ? chosen : layoutDstDriveButton_->count() - 1);
    if (chosen < 0) dstDriveRef_ = kImageWriterRef;
    // Must come before LayoutUpdateDrive(), which fills an empty path with a default: the saved
    // path wins, and the default is made only when there is none.
    restoreImageDestination(QString::fromStdString(record.DstCDImagePath().value_or(std::string())));
    LayoutUpdateDrive(nullptr);
}

// Counterpart of restoreDestination(). An image is stored as its path with null identity, a drive
// as vendor, model and version with an empty path.
void BaseLayoutWinCtlr::saveDestination(LayoutFileIO& record) {
    DeviceListManager* list = drives();
    if (dstDriveRef_ == kImageWriterRef || !list) {
        record.SetDstDevice(nullptr, nullptr, nullptr, cdImageWriterPath_.toUtf8().constData());
        return;
    }
    const int i = list->getIndexOfDeviceByRef(dstDriveRef_);
    record.SetDstDevice(list->vendorOfDriveByIndex(i).c_str(), list->modelOfDriveByIndex(i).c_str(),
                        list->versionOfDriveByIndex(i).c_str(), "");
}

tvx::Status BaseLayoutWinCtlr::rereadDiscInfo(MMC_SenseData* sense) {
    // Dropped before the read, so a failure leaves no info instead of that of an earlier disc.
    discInfo_.reset();
    // kNoErr here does not mean there is info: without a drive discInfo_ stays empty, and callers
    // must test it.
    if (dstDriveRef_ == kImageWriterRef || dstDriveRef_ == 0) return kNoErr;
    GDT_DiscInfo* info = nullptr;
    const tvx::Status s = GDT_GetDiscInfo(dstDriveRef_, &info, sense);
    // From here discInfo_ owns the info and releases it at the next reset.
    if (s == kNoErr) discInfo_.reset(info);
    return s;
}

// One button for both directions: an open tray (status 1) is loaded, otherwise the disc is
// ejected. Does nothing without a real drive.
void BaseLayoutWinCtlr::BSeject(QObject*) {
    if (dstDriveRef_ == kImageWriterRef || dstDriveRef_ == 0) return;
    if (GDT_TrayStatus(dstDriveRef_) == 1)
        GDT_Load(dstDriveRef_, nullptr);
    else
        GDT_Eject(dstDriveRef_, nullptr);
    // The disc is checked again straight away, so the list learns of the moved tray.
    if (g_updatedDeviceList) g_updatedDeviceList->checkDiskStatusProgress(dstDriveRef_);
}

void BaseLayoutWinCtlr::BSerase() {
    EraseController* panel = EraseController::shared();
    // The erase panel is shared, so it is pointed at this window's drive each time it opens.
    panel->setDeviceRef(dstDriveRef_);
    // Centred on this window, its top 30 points below this window's top.
    QMainWindow* w = panel->window();
    // The panel needs its final size before its width is used. With this window at left 100 and
    // 720 wide, a panel 400 wide goes to 100 + (720 - 400) / 2 = 260.
    w->adjustSize();
    const QRect here = window()->frameGeometry();
    w->move(here.left() + (here.width() - w->frameGeometry().width()) / 2, here.top() + 30);
    w->setProperty("tvxPlaced", true);
    panel->showWindow();
}

}  // namespace tvx::gui

// The drive area: the destination pop-up, the destination's status and medium, and the image file
// an image burn writes.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QStandardPaths>

#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"
#include "GUI/BaseLayout/SizeTexts.h"
#include "GUI/DataModels/DeviceListManager.h"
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

}  // namespace

QString BaseLayoutWinCtlr::getUserDocumentDirectoryPath() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs;
    // Without a Documents folder the home folder takes its place, never the working folder.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && QDir::isAbsolutePath(home) && QFileInfo(home).isDir()) return home;
    return {};
}

void BaseLayoutWinCtlr::deviceListDidChange(const Notification*) {
    if (!layoutDstDriveButton) return;
    const DC_DeviceRef remembered = dstDriveRef;
    layoutDstDriveButton->clear();
    DeviceListManager* list = drives();
    const int all = list ? list->numberOfAllDrives() : 0;
    for (int i = 0; i < all; ++i) {
        if (list->isCDImageWriter(i))
            layoutDstDriveButton->addItem(appkit::guiMsg("CD Image Writer"), i);
        else if (list->isSupportedDrive(i))
            layoutDstDriveButton->addItem(QString::fromStdString(list->titleOfDriveByIndex(i, true)), i);
    }
    if (!list || all == 0) layoutDstDriveButton->addItem(appkit::guiMsg("CD Image Writer"), -1);
    if (remembered != 0 && remembered != kImageWriterRef) {
        for (int n = 0; n < layoutDstDriveButton->count(); ++n) {
            const int index = driveIndexOfEntry(layoutDstDriveButton, n);
            if (index >= 0 && list->getDeviceRefByIndex(index) == remembered &&
                !list->isCDImageWriter(index)) {
                layoutDstDriveButton->setCurrentIndex(n);
                break;
            }
        }
    }
    // During an attempt the destination stays what the attempt writes to, listed or not.
    if (!attemptInProgress_) {
        const int supported = list ? list->numberOfSupportedDrives() : 0;
        dstDriveRef =
            supported < 2 ? kImageWriterRef : list->getWriterRefByIndex(layoutDstDriveButton->currentIndex());
    } else if (remembered == kImageWriterRef) {
        layoutDstDriveButton->setCurrentIndex(layoutDstDriveButton->count() - 1);
    }
    LayoutUpdateDrive(nullptr);
}

void BaseLayoutWinCtlr::LayoutUpdateDrive(QObject*) {
    DeviceListManager* list = drives();
    if (!attemptInProgress_ && list && list->numberOfAllDrives() > 2 && layoutDstDriveButton)
        dstDriveRef = list->getWriterRefByIndex(layoutDstDriveButton->currentIndex());
    if (dstDriveRef == kImageWriterRef && cdImageWriterPath.isEmpty()) {
        const QString folder = getUserDocumentDirectoryPath();
        if (!folder.isEmpty()) {
            const QString name = imageFileBaseName(document() ? document()->displayName() : QString());
            cdImageWriterPath =
                QDir(folder).filePath(name + QLatin1Char('.') + QLatin1String(kImageExtension));
            imagePathConfirmed_ = false;
        }
    }
    updateDriveStatusField(list ? list->statusOfDevice(dstDriveRef) : kDriveReady);
    updateISO9660SessionInfo();
}

void BaseLayoutWinCtlr::deviceStatusDidChange(const Notification*) {
    DeviceListManager* list = drives();
    updateDriveStatusField(list ? list->statusOfDevice(dstDriveRef) : kDriveReady);
    updateISO9660SessionInfo();
}

void BaseLayoutWinCtlr::showImageLook(bool image) {
    if (lookChosen_ && imageLookShown_ == image) return;
    lookChosen_ = true;
    imageLookShown_ = image;
    if (layoutEjectButton) {
        QSizePolicy keep = layoutEjectButton->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        layoutEjectButton->setSizePolicy(keep);
        layoutEjectButton->setVisible(!image);
        layoutEjectButton->setEnabled(!image);
    }
    if (eraseOrImageSlot_)
        eraseOrImageSlot_->setCurrentWidget(image ? static_cast<QWidget*>(layoutChangeImageButton)
                                                  : layoutEraseButton);
}

void BaseLayoutWinCtlr::updateDriveStatusField(std::uint32_t s) {
    if (!layoutDeviceStatusField) return;
    const bool copying = !audioSwappingFinished;
    if (copying && layoutBurnOptionsButton) layoutBurnOptionsButton->setEnabled(false);
    auto setPicture = [this](const QString& name) {
        const QPixmap pm(QStringLiteral(":/drives/%1.png").arg(name));
        layoutDeviceInterfaceImage->setPixmap(pm);  // a missing picture leaves it empty
    };
    if (dstDriveRef == kImageWriterRef) {
        setPicture(QStringLiteral("cdimage"));
        showImageLook(true);
        if (!cdImageWriterPath.isEmpty()) {
            layoutDeviceStatusField->setText(statusLine(kDriveReady));
            layoutDiscTypeField->setText(appkit::Workspace::abbreviateWithTilde(cdImageWriterPath));
            if (!copying && layoutBurnOptionsButton) layoutBurnOptionsButton->setEnabled(true);
        } else {
            layoutDeviceStatusField->clear();
            layoutDiscTypeField->setText(appkit::guiMsg("Choose Image"));
            if (layoutBurnOptionsButton) layoutBurnOptionsButton->setEnabled(false);
        }
        return;
    }
    DeviceListManager* list = drives();
    const int i = list ? list->getIndexOfDeviceByRef(dstDriveRef) : -1;
    setPicture(list ? QString::fromStdString(list->driveInterface(i)).toLower() : QString());
    showImageLook(false);
    layoutDeviceStatusField->setText(statusLine(s));
    const bool ready = s == kDriveReady;
    layoutEjectButton->setEnabled(ready);
    layoutEraseButton->setEnabled(ready);
    if (!copying) layoutBurnOptionsButton->setEnabled(ready);
    if (BSbufferUnderrunSwitch) BSbufferUnderrunSwitch->setEnabled(list && list->driveSupportBurnProof(i));
    if (BSsaoSwitch) BSsaoSwitch->setEnabled(list && list->driveSupportSAO(i));
    if (!list) {
        layoutDiscTypeField->clear();
        return;
    }
    // The read may post "TVX_DriveInfoUpdated", which refreshes the area again inside this call;
    // the texts below are the ones left on screen.
    list->checkDiskStatusProgress(dstDriveRef);
    if (list->statusOfDevice(dstDriveRef) != kDriveReady) {
        layoutDiscTypeField->clear();
        return;
    }
    QString medium;
    if (list->DDI_getTrayStatus(dstDriveRef) == 1) {
        medium = appkit::guiMsg("Tray Opened");
    } else {
        const DiscTypeEnum type = list->DDI_getDiscTypeEnum(dstDriveRef);
        medium = appkit::guiMsg(discTypeEnumKey(type));
        auto sizeText = [](std::uint64_t bytes) { return QString::fromStdString(bytesToString(bytes)); };
        if (type == kDiscBlankCD || type == kDiscBlankDVD) {
            medium +=
                appkit::formatString(QStringLiteral(", %@ %@"),
                                     {sizeText(list->DDI_getFreeSpace(dstDriveRef)), appkit::guiMsg("Free")});
        } else if (type != kDiscNone) {
            medium +=
                appkit::formatString(QStringLiteral(", %@ %@"),
                                     {sizeText(list->DDI_getUsedSpace(dstDriveRef)), appkit::guiMsg("Used")});
            if (list->DDI_getDiscStatus(dstDriveRef) == 1)
                medium += appkit::formatString(QStringLiteral(" - %@"), {appkit::guiMsg("Closed Disc")});
        }
    }
    layoutDiscTypeField->setText(medium);
}

void BaseLayoutWinCtlr::LayoutChangeImage(QObject*) {
    getDstImageFile();
}

void BaseLayoutWinCtlr::getDstImageFile() {
    appkit::PanelRequest r;
    r.save = true;
    r.extensions = imageExtensions();
    if (!cdImageWriterPath.isEmpty()) {
        const QFileInfo f(cdImageWriterPath);
        r.directory = f.absolutePath();
        r.proposedName = f.fileName();
    } else {
        r.directory = getUserDocumentDirectoryPath();
        r.proposedName = appkit::guiMsg("TVX_CDImage") + QLatin1Char('.') + QLatin1String(kImageExtension);
    }
    QPointer<BaseLayoutWinCtlr> self(this);
    appkit::runPanel(window(), r, [self](const QString& path) {
        if (self) self->saveCDImagePanelDidEnd(path);
    });
}

bool BaseLayoutWinCtlr::saveCDImagePanelDidEnd(const QString& path) {
    if (path.isEmpty() || !acceptImageDestination(path)) return false;
    // The user agreed to replace what is there: a file or a link goes, never a folder.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(native.constData());
    cdImageWriterPath = path;
    imagePathConfirmed_ = true;
    DeviceListManager* list = drives();
    updateDriveStatusField(list ? list->statusOfDevice(dstDriveRef) : kDriveReady);
    return true;
}

void BaseLayoutWinCtlr::confirmImageDestination(std::function<void(bool)> done) {
    if (dstDriveRef != kImageWriterRef || imagePathConfirmed_ || cdImageWriterPath.isEmpty()) {
        done(!cdImageWriterPath.isEmpty() || dstDriveRef != kImageWriterRef);
        return;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(cdImageWriterPath).constData(), &st) != 0) {
        done(true);  // nothing there to replace
        return;
    }
    appkit::PanelRequest r;
    r.save = true;
    r.extensions = imageExtensions();
    const QFileInfo f(cdImageWriterPath);
    r.directory = f.absolutePath();
    r.proposedName = f.fileName();
    QPointer<BaseLayoutWinCtlr> self(this);
    appkit::runPanel(window(), r, [self, done = std::move(done)](const QString& path) {
        if (!self) return;
        done(self->saveCDImagePanelDidEnd(path));
    });
}

void BaseLayoutWinCtlr::restoreImageDestination(const QString& path) {
    imagePathConfirmed_ = false;
    if (path.isEmpty()) {
        cdImageWriterPath.clear();
        return;
    }
    if (isImagePath(path)) {
        cdImageWriterPath = QDir::cleanPath(path);
        return;
    }
    qWarning().noquote() << "Layout: the image destination" << path
                         << "is no absolute .kcd, .iso or .cue path; not taken";
    cdImageWriterPath.clear();
}

void BaseLayoutWinCtlr::restoreDestination(const LayoutFileIO& record) {
    DeviceListManager* list = drives();
    const auto vendor = record.DstVendor(), model = record.DstModel(), version = record.DstVersion();
    int chosen = -1;
    if (list && vendor && model && version && layoutDstDriveButton) {
        for (int n = 0; n < layoutDstDriveButton->count() && chosen < 0; ++n) {
            const int i = driveIndexOfEntry(layoutDstDriveButton, n);
            if (i < 0 || list->isCDImageWriter(i)) continue;
            if (list->vendorOfDriveByIndex(i) == *vendor && list->modelOfDriveByIndex(i) == *model &&
                list->versionOfDriveByIndex(i) == *version)
                chosen = n;
        }
    }
    if (layoutDstDriveButton && layoutDstDriveButton->count() > 0)
        layoutDstDriveButton->setCurrentIndex(chosen >= 0 ? chosen : layoutDstDriveButton->count() - 1);
    if (chosen < 0) dstDriveRef = kImageWriterRef;
    restoreImageDestination(QString::fromStdString(record.DstCDImagePath().value_or(std::string())));
    LayoutUpdateDrive(nullptr);
}

void BaseLayoutWinCtlr::saveDestination(LayoutFileIO& record) {
    DeviceListManager* list = drives();
    if (dstDriveRef == kImageWriterRef || !list) {
        record.SetDstDevice(nullptr, nullptr, nullptr, cdImageWriterPath.toUtf8().constData());
        return;
    }
    const int i = list->getIndexOfDeviceByRef(dstDriveRef);
    record.SetDstDevice(list->vendorOfDriveByIndex(i).c_str(), list->modelOfDriveByIndex(i).c_str(),
                        list->versionOfDriveByIndex(i).c_str(), "");
}

}  // namespace tvx::gui

// The disc copy window: its flow, its layout keys, and what it says of its own state.
#include "GUI/CDCopyLayout/CDCopyWinCtlr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>

#include "GUI/DataModels/CopyDecision.h"
#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/Destination/DestinationBar.h"

namespace tvx::gui {

namespace {

bool isDrive(DC_DeviceRef ref) {
    return ref != kImageWriterRef && ref != 0;
}

}  // namespace

CDCopyWinCtlr::CDCopyWinCtlr()
    : LayoutWindow(layoutTraits(LayoutKind::CDCopy),
                   [](LayoutHost& host, DestinationBar& bar, appkit::BusyCounter& busy, QObject* parent) {
                       return new CopyBurnFlow(host, bar, busy, parent);
                   }),
      source_(new DestinationBar(*this, DestinationBar::Side::Source, this)) {
    copyFlow().setSourceSide(*this);
}

CDCopyWinCtlr::~CDCopyWinCtlr() {
    // The flow stops what the copy still runs as the window goes (LayoutWindow's destructor).
    detachTrackModel();
}

void CDCopyWinCtlr::setImageReaderPath(const QString& path) {
    if (!path.isEmpty()) source_->setImagePath(path);
}

bool CDCopyWinCtlr::busy() const {
    return LayoutWindow::busy() || copyFlow().copying();
}

QWidget* CDCopyWinCtlr::makeLayoutArea(QWidget* parent) {
    return makeSourceArea(parent);
}

void CDCopyWinCtlr::setUpLayout() {
    if (!source_->imagePath().isEmpty() && g_updatedDeviceList) source_->select(kImageWriterRef);
    srcToHDFirstButton_->setEnabled(false);
    destinationChosen(this);
    toggleSource();
}

// ---- Layout keys ----

void CDCopyWinCtlr::loadLayout(const LayoutFileIO& record) {
    DeviceListManager* list = g_updatedDeviceList;
    if (list) {
        const auto vendor = record.SrcVendor(), model = record.SrcModel(), version = record.SrcVersion();
        const int index =
            list->indexOfDriveByMatch(vendor ? vendor->c_str() : nullptr, model ? model->c_str() : nullptr,
                                      version ? version->c_str() : nullptr, true);
        if (index >= 0 && index < source_->popUp()->count()) source_->popUp()->setCurrentIndex(index);
    }
    source_->setImagePath(QString::fromStdString(record.SrcCDImagePath().value_or(std::string())));
    restoreDestination(record);
    toggleSource();
}

void CDCopyWinCtlr::saveLayout(LayoutFileIO& record) {
    DeviceListManager* list = g_updatedDeviceList;
    if (!isDrive(source_->ref()) || !list) {
        record.SetSrcDevice(nullptr, nullptr, nullptr, source_->imagePath().toUtf8().constData());
    } else {
        const int i = list->getIndexOfDeviceByRef(source_->ref());
        record.SetSrcDevice(list->vendorOfDriveByIndex(i).c_str(), list->modelOfDriveByIndex(i).c_str(),
                            list->versionOfDriveByIndex(i).c_str(), "");
    }
    saveDestination(record);
}

// ---- The source side, as the flow asks for it ----

bool CDCopyWinCtlr::copyToDiskFirst() const {
    return srcToHDFirstButton_ && srcToHDFirstButton_->isChecked();
}

void CDCopyWinCtlr::restoreSource(DC_DeviceRef ref) {
    source_->select(ref);
    toggleSource();
}

bool CDCopyWinCtlr::acceptImageDestination(const QString& path) {
    if (isDrive(source_->ref()) || !sameFile(QFile::encodeName(path).toStdString(),
                                             QFile::encodeName(source_->imagePath()).toStdString()))
        return true;
    refuseBurn("Same Source And Destination", "Choose Another Image Path");
    return false;
}

}  // namespace tvx::gui

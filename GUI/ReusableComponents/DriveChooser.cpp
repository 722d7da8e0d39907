#include "GUI/ReusableComponents/DriveChooser.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

QComboBox* makeDriveChooser(QWidget* parent, const char* outlet) {
    return gui::outlet(new QComboBox(parent), outlet, appkit::guiMsg("Drive Chooser"));
}

DC_DeviceRef rebuildDriveChooser(QComboBox* chooser, DC_DeviceRef shown, bool withInterface) {
    const QSignalBlocker quiet(chooser);
    chooser->clear();
    int reselect = -1;
    if (DeviceListManager* list = g_updatedDeviceList) {
        for (int i = 0; i < list->numberOfAllDrives(); ++i) {
            if (!list->isSupportedDrive(i) || list->isCDImageWriter(i)) continue;
            const DC_DeviceRef ref = list->getDeviceRefByIndex(i);
            if (shown != 0 && ref == shown) reselect = chooser->count();
            // The item keeps its reference: the supported entry at its position when it was listed.
            chooser->addItem(QString::fromStdString(list->titleOfDriveByIndex(i, withInterface)),
                             QVariant::fromValue<quint32>(ref));
        }
    }
    if (chooser->count() == 0) return 0;
    chooser->setCurrentIndex(reselect >= 0 ? reselect : 0);
    return chosenDrive(chooser);
}

DC_DeviceRef chosenDrive(const QComboBox* chooser) {
    return chooser->currentIndex() < 0 ? 0 : DC_DeviceRef(chooser->currentData().value<quint32>());
}

QString driveStatusText(DC_DeviceRef ref) {
    const std::uint32_t status = g_updatedDeviceList ? g_updatedDeviceList->statusOfDevice(ref) : kDriveReady;
    return appkit::guiMsg(deviceStatusKey(status));
}

QLabel* addValueRow(QFormLayout* form, const char* captionKey, const char* outlet) {
    auto* value = new QLabel;
    value->setObjectName(QString::fromUtf8(outlet));
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(appkit::guiMsg(captionKey), value);
    return value;
}

}  // namespace tvx::gui

// The drive chooser the information panels share: a pop-up of the drive list's supported drives
// (never the image pseudo-drives), in the list's order, titled as the list titles them.
#pragma once

#include <QString>

#include "engine/device/DeviceConnection.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QWidget;

namespace tvx::gui {

// The pop-up itself, named `outlet`, which a screen reader calls "Drive".
QComboBox* makeDriveChooser(QWidget* parent, const char* outlet);

// Refills `chooser` from g_updatedDeviceList, selects the item of `shown` when it is still listed
// (else the first) and answers the reference of the selected item; 0 when nothing is listed.
DC_DeviceRef rebuildDriveChooser(QComboBox* chooser, DC_DeviceRef shown, bool withInterface);

// The reference of the chooser's selected item (0 when none).
DC_DeviceRef chosenDrive(const QComboBox* chooser);

// The status text of a drive ("Drive Ready" ... from GUIMsgs); a drive the list does not hold reads
// ready, as the list answers for it.
QString driveStatusText(DC_DeviceRef ref);

// A selectable, plain-text value label named `outlet`, added to `form` under the GUIMsgs caption.
QLabel* addValueRow(QFormLayout* form, const char* captionKey, const char* outlet);

}  // namespace tvx::gui

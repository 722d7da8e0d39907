// Where a panel's own sheets show: centred on the panel, hanging from the top of its contents, as
// the window-modal dialogs of a window without a window manager's help would not be placed.
#pragma once

#include <QDialog>
#include <QMainWindow>

#include "platform/appkit/Alert.h"

namespace tvx::gui {

inline void openSheet(QDialog* sheet, QWidget* window) {
    appkit::placeSheet(sheet, window);
    sheet->open();
    sheet->raise();
}

}  // namespace tvx::gui

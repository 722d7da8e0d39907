// Where a panel's own sheets show: centred on the panel, hanging from the top of its contents, as
// the window-modal dialogs of a window without a window manager's help would not be placed.
#pragma once

#include <QDialog>
#include <QMainWindow>

namespace tvx::gui {

inline void openSheet(QDialog* sheet, QWidget* window) {
    sheet->adjustSize();
    const QRect area = window->geometry();
    sheet->move(area.left() + (area.width() - sheet->width()) / 2, area.top());
    sheet->open();
    sheet->raise();
}

}  // namespace tvx::gui

#include "GUI/Panels/PanelKeys.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QShortcut>

namespace tvx::gui {

void addPanelCloseKeys(QMainWindow* panel) {
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto* shortcut = new QShortcut(keys, panel);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, panel, &QWidget::close);
    }
}

}  // namespace tvx::gui

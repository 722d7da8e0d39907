// Data editing, file properties, volume options, session import and missing files. Placeholders
// until the data layouts land.
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

namespace tvx::gui {

void BaseLayoutWinCtlr::outlineViewSelectionDidChange() {}
void BaseLayoutWinCtlr::updateItemsInfo(const Notification*) {}
void BaseLayoutWinCtlr::DLtextDidEndEditing(QLineEdit*) {}
void BaseLayoutWinCtlr::tableViewSelectionDidChange() {}
void BaseLayoutWinCtlr::singleDataAction() {}
void BaseLayoutWinCtlr::doubleDataAction() {}
void BaseLayoutWinCtlr::updateISO9660SessionInfo() {}

FS_Tree* BaseLayoutWinCtlr::DLgetDataTreeRef() {
    return nullptr;
}

}  // namespace tvx::gui

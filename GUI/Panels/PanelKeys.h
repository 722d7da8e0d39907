// The keys that close a panel, as they close any window of the desktop: Escape and the Close
// command (Ctrl+W). Sheets of the panel keep their own Escape (they are windows of their own).
#pragma once

class QMainWindow;

namespace tvx::gui {

void addPanelCloseKeys(QMainWindow* panel);

}  // namespace tvx::gui

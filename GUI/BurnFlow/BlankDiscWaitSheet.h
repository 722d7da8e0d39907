// The sheet a single-drive copy shows while it waits for a blank disc in the drive: what it waits
// for, and Cancel (Escape and the close box alike).
#pragma once

#include "GUI/ReusableComponents/SheetDialog.h"

class QLabel;
class QPushButton;

namespace tvx::gui {

class BlankDiscWaitSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit BlankDiscWaitSheet(QWidget* window);
    // What the wait is for, by GUIMsgs key.
    void showWaitingFor(const char* key);

  signals:
    void cancelRequested();

  private:
    QLabel* text_;
    QPushButton* cancel_;
};

}  // namespace tvx::gui

// The sheet an erase run shows on its progress window when the disc is erased: the message and OK,
// which ejects the disc and lets the drive go. Escape and the close box are its OK: the run ends
// only through it.
#pragma once

#include "GUI/ReusableComponents/SheetDialog.h"

class QLabel;
class QPushButton;

namespace tvx::gui {

class EraseCompleteSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit EraseCompleteSheet(QWidget* window);
    void showMessage(const char* key);

  signals:
    // OK, Escape or the close box.
    void dismissed();

  private:
    QLabel* message_;
    QPushButton* ok_;
};

}  // namespace tvx::gui

// The processing sheet: a title, the item in hand, a bar, and Cancel while the work can be
// cancelled (the file check, a copy's read into its temporary image). The sizing cannot be: the bar
// then runs without an end and Escape and the close box do nothing.
#pragma once

#include "GUI/ReusableComponents/SheetDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::gui {

class ElidedLabel;

class ProcessingSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit ProcessingSheet(QWidget* window);

    // Work of `maximum` steps that can be cancelled, titled by `titleKey`.
    void beginSteps(const char* titleKey, int maximum);
    // Work without steps that cannot be cancelled.
    void beginWithoutEnd(const char* titleKey);
    void showStep(int done, const QString& item = {});
    // The bar full (the work ended).
    void fill();
    // Closes the sheet and makes it ready for the next work.
    void finish();

  signals:
    // Cancel, Escape or the close box while the work can be cancelled.
    void cancelRequested();

  private:
    QLabel* title_;
    ElidedLabel* item_;  // a long file name is cut in the middle, never widening the sheet
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace tvx::gui

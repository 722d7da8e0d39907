// The sheet of the source-drive speed test: the part of the test done and the read rate so far, and
// Cancel, which stops the measuring (the copy then goes on at the chosen speed). Escape and the
// close box are its Cancel; the sheet goes when the test has ended.
#pragma once

#include "GUI/ReusableComponents/SheetDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::gui {

class SourceSpeedTestSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit SourceSpeedTestSheet(QWidget* window);

    void begin();
    // `rate` empty while nothing was timed yet.
    void showProgress(int percent, const QString& rate);
    void finish();

  signals:
    void cancelRequested();

  private:
    QProgressBar* progress_;
    QLabel* rate_;
    QPushButton* cancel_;
};

}  // namespace tvx::gui

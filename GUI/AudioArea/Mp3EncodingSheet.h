// The MP3 encoding sheet: the file in hand with its bar, the whole run's bar, and Cancel. Escape and
// the close box are its Cancel; the sheet goes when the run has ended.
#pragma once

#include "GUI/ReusableComponents/SheetDialog.h"

class QProgressBar;
class QPushButton;

namespace tvx::gui {

class ElidedLabel;

class Mp3EncodingSheet : public SheetDialog {
    Q_OBJECT
  public:
    // The bars count in thousandths: byte counts pass what a bar's int holds.
    static constexpr int kBarSteps = 1000;

    explicit Mp3EncodingSheet(QWidget* window);

    void begin();
    // Parts of kBarSteps; the file's name when one is known.
    void showProgress(int current, int overall, const QString& fileName);
    void fill();

  signals:
    void cancelRequested();

  private:
    ElidedLabel* fileName_;  // a long name is cut in the middle, never widening the sheet
    QProgressBar* current_;
    QProgressBar* overall_;
    QPushButton* cancel_;
};

}  // namespace tvx::gui

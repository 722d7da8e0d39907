// The burn result sheet: what became of the burn (done, cancelled, failed) on its first line, on the
// second the time it took or what the disc holds, then the error's title and text, and OK. Escape and the
// close box are its OK: the only way out of it ends the attempt.
#pragma once

#include "GUI/ReusableComponents/SheetDialog.h"

class QLabel;
class QPushButton;

namespace tvx::gui {

class BurnResultSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit BurnResultSheet(QWidget* window);

    void showResult(const QString& message, const QString& detail, const QString& errorTitle,
                    const QString& errorText);

  signals:
    // OK, Escape or the close box.
    void dismissed();

  private:
    QLabel* message_;
    QLabel* detail_;
    QLabel* errorTitle_;
    QLabel* errorText_;
    QPushButton* ok_;
};

}  // namespace tvx::gui

// The question after a source-drive speed test that found the source too slow for the chosen speed:
// copy at the speed the source keeps fed, or keep the chosen one. Escape and the close box give the
// copy up, as the options sheet's Cancel would.
#pragma once

#include "GUI/ReusableComponents/SheetDialog.h"

class QLabel;
class QPushButton;

namespace tvx::gui {

class SourceSpeedQuestionSheet : public SheetDialog {
    Q_OBJECT
  public:
    explicit SourceSpeedQuestionSheet(QWidget* window);

    void ask(int recommendedSpeed, int chosenSpeed);

  signals:
    void updateChosen();
    void keepChosen();
    // Escape or the close box.
    void cancelled();

  private:
    QLabel* text_;
    QPushButton* keep_;
    QPushButton* update_;
};

}  // namespace tvx::gui

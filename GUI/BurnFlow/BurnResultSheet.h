// The burn result sheet: what became of the burn (done, cancelled, failed) on its first line, on the
// second the time it took or what the disc holds, then the error's title and text, and OK. Escape and the
// close box are its OK: the only way out of it ends the attempt. After a cancelled or failed image
// burn that left part of an image it also offers to keep it (as "x.iso.part"); OK lets it go. A burn that
// completed with warnings (blocks written as silence) shows the warning icon beside its texts.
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
                    const QString& errorText, bool warning = false);
    // Shows Keep Partial Image beside OK (until the next result) and forgets an earlier press.
    void offerKeepPartial(bool offer);
    // Keep Partial Image ended the sheet.
    bool keepPartialAsked() const { return keepAsked_; }

  signals:
    // OK, Escape or the close box.
    void dismissed();

  private:
    QLabel* icon_;
    QLabel* message_;
    QLabel* detail_;
    QLabel* errorTitle_;
    QLabel* errorText_;
    QPushButton* ok_;
    QPushButton* keep_;
    bool keepAsked_ = false;
};

}  // namespace tvx::gui

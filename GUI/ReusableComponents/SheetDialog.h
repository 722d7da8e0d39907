// A sheet of a window: a window-modal dialog shown with open() on the window it belongs to. Escape,
// the frame's close box and the sheet's own Cancel button all end it the one way its owner names
// (setCancelAction), so a sheet never just hides and leaves its window waiting for it. While a sheet
// is being brought up its buttons are disabled, and enabled again once it is up.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

class QAbstractButton;
class QKeyEvent;

namespace tvx::gui {

class SheetDialog : public QDialog {
    Q_OBJECT
  public:
    // `window`: the window the sheet hangs on. `outlet` names it (objectName); `titleKey` is the
    // GUIMsgs key of its title, also its accessible name.
    SheetDialog(QWidget* window, const char* outlet, const char* titleKey);

    // What Escape, the close box and Cancel do. The action closes the sheet itself when its end has
    // come (dismiss()); a sheet whose action leaves it open stays open (a burn asked to stop).
    // Without an action they close the sheet.
    void setCancelAction(std::function<void()> cancel) { cancel_ = std::move(cancel); }
    // Opens the sheet on its window, hanging from the top of its contents, no wider than the window
    // (its texts wrap there); its buttons are disabled until it is up.
    void present();
    // Closes the sheet because its flow ended (never counts as a cancel).
    void dismiss();

    // Escape, the close box and Cancel come here.
    void reject() override;

  protected:
    // Grows the sheet, shown already, to what its contents need at its width: a wrapped text
    // shown late (a reason, what a stop waits for) is read whole, never cut off.
    void fitContents();
    // Sizes the sheet to its contents and hangs it from the top of its window, centred, no wider
    // than the window: a sheet whose texts changed while it is up takes its place again.
    void placeOnWindow();
    // Return or Enter on a focused button presses it, as Space does (a button that is not the
    // default would otherwise pass the key on to the default one); elsewhere it is the default
    // button's.
    void keyPressEvent(QKeyEvent* event) override;
    // The sheet's buttons, disabled while it is brought up.
    void addGuardedButton(QAbstractButton* button) { guarded_.push_back(button); }

  private:
    std::function<void()> cancel_;
    std::vector<QAbstractButton*> guarded_;
};

}  // namespace tvx::gui

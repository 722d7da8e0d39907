// The toolbox on a screen, through Qt: a frameless strip at the top of the screen holds a menu bar
// built from the model, whose menus are rebuilt from the model each time they open (after the
// opening event's handlers ran). What a person does in them goes to the model's tracking:
//   aboutToShow  -> opening ('1sto')       hovered    -> target item
//   key in menu  -> raw key down            triggered  -> the command (after the blink)
//   aboutToHide  -> closed
// Key equivalents are shown but matched only by the model (no shortcuts of Qt's own). Every key
// event of the application goes to the application object's "sendEvent:" first and reaches its
// widget only when that implementation lets it through. Pop-ups are synchronous (QMenu::exec),
// alerts application-modal message boxes opened with open(); the toolbox's run loop runs inside
// Qt's. Modifiers: command = Ctrl, option = Alt, control = Super, shift = Shift.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/toolbox/Events.h"

class QMenu;
class QMenuBar;
class QWidget;
class QKeyEvent;

namespace tvx::appkit {
class RunLoopBridge;
}

namespace tb::qt {

class Face : public QObject {
    Q_OBJECT
  public:
    // Installs the face on the running QApplication: registers the application object (unless
    // `withApplicationObject` is false, a plain toolbox host), the event filter, the pop-up
    // presenter, the alert box and the run-loop bridge. One face per process.
    explicit Face(bool withApplicationObject = true, QObject* parent = nullptr);
    ~Face() override;

    // Builds (or rebuilds) the strip from the model's menu bar and shows it.
    void showMenuBar();
    QWidget* strip() const;
    QMenuBar* menuBar() const;
    // The menu bar's height (0 before it is shown).
    int menuBarHeight() const;
    // The Qt menu standing for a model menu (made on demand).
    QMenu* qmenuFor(MenuRef menu);

    // The toolbox key-down of a Qt key event (Mac code, modifiers, the unmodified character).
    static EventRef keyDownFromQt(const QKeyEvent& event);

    // Raises the application's windows (what Activate does).
    static void raiseWindows();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace tb::qt

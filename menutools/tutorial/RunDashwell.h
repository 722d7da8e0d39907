// KeystaveTutorial's controller: a practice menu at the end of the menu bar, and one of five texts
// shown at a time as the user opens that menu, moves over its items and presses keys in it.
//   1 start   2 the menu is open   3 over its second item   4 a modified key   5 Delete
// Steps 1 to 3 follow the menu back and forth; once step 4 or 5 was reached only keys change it.
// The practice menu does what the shortcut customiser does to a real one: a modified key gives the
// item under the mouse that shortcut, Delete takes it away, so the item shows what step 4 says.
#pragma once

#include <QObject>
#include <QString>

#include "platform/toolbox/Events.h"

class RunDashwell : public QObject {
    Q_OBJECT
  public:
    RunDashwell();

    // Takes the main screen's height and the menu bar's, which place the text window.
    void awakeFromNib(int menuBarHeight);
    // Adds the practice menu (when its interface file opens) and shows step 1.
    void applicationDidFinishLaunching();

    int step() const { return step_; }
    tb::MenuRef menu() const { return myMenu_; }
    // Where the text windows go (top left, screen coordinates).
    QPoint windowOrigin() const;

  public slots:
    void doTutorialMenuItem();
    void beginTutorial();
    void tutStepTwo();
    void tutStepThree();
    void tutStepFour();
    void tutStepFive();

  private:
    void tutCommon(const QString& name);
    static tb::OSStatus TutorialMenuEventHandler(tb::EventHandlerCallRef, tb::EventRef event, void* self);

    // The practice item's shortcut, from a key pressed over it (none: Delete takes it away).
    void setShortcutOfTargetedItem(std::uint32_t modifiers, const std::string& chars);

    int step_ = 0;
    tb::MenuItemIndex targeted_ = 0;  // the practice menu's item under the mouse
    float screenHeight_ = 0;
    int menuBarHeight_ = 0;
    tb::MenuRef myMenu_ = nullptr;
};

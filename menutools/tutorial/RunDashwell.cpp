/*
 * Runs a tutorial in which the user assigns shortcuts to the items of a sample menu, showing a
 * page of text for each stage. Menu and keyboard events reach TutorialMenuEventHandler, which
 * moves step_ through the tut methods and changes the targeted item's shortcut. tutCommon loads
 * the page for the new step and opens it in a window. awakeFromNib must run before
 * applicationDidFinishLaunching, because it sets the starting step and the menu bar height that
 * places the window.
 */
#include "menutools/tutorial/RunDashwell.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextDocument>
#include <cctype>
#include <cstdio>

#include "menutools/tutorial/TutorialWindow.h"
#include "platform/appkit/RtfReader.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/Menus.h"

namespace {

// Modifier bits that make a key "modified": command, shift, option, control, their right-hand
// variants and the function key. Caps lock and num lock do not count.
constexpr std::uint32_t kModifiedKeyMask = 0x2FB00;
constexpr std::uint32_t kDeleteKey = 51, kForwardDeleteKey = 117;
// The window's top sits this far below the menu bar (the origin 150 + 200 points above the bottom
// of a screen, less the window's own 170).
constexpr int kWindowLeft = 25, kWindowTopBelowMenuBar = 180;

}  // namespace

RunDashwell::RunDashwell() {
    setObjectName(QStringLiteral("RunDashwell"));
}

void RunDashwell::awakeFromNib(int menuBarHeight) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    screenHeight_ = screen ? static_cast<float>(screen->geometry().height()) : 0;
    menuBarHeight_ = menuBarHeight;
    step_ = 0;
}

QPoint RunDashwell::windowOrigin() const {
    return {kWindowLeft, kWindowTopBelowMenuBar + menuBarHeight_};
}

// A menu that cannot be loaded is logged and the first page still appears; myMenu_ is then not set
// here. The handler receives this as a raw pointer, so the object must stay alive as long as the
// menu can send events.
void RunDashwell::applicationDidFinishLaunching() {
    tb::MenuRef menu = nullptr;
    const tb::OSStatus status = tb::CreateMenuFromNib(tb::Bundle::main(), "TutorialMenu", "Menu", &menu);
    if (status != tb::noErr) {
        std::fprintf(stderr, "CreateNibReference() fails: #%d\n", static_cast<int>(status));
    } else if (menu) {
        tb::InsertMenu(menu, 0);
        tb::InstallEventHandler(tb::GetMenuEventTarget(menu), &RunDashwell::TutorialMenuEventHandler,
                                {{tb::kEventClassMenu, tb::kEventMenuOpening},
                                 {tb::kEventClassMenu, tb::kEventMenuClosed},
                                 {tb::kEventClassKeyboard, tb::kEventRawKeyDown},
                                 {tb::kEventClassMenu, tb::kEventMenuTargetItem}},
                                this, nullptr);
        tb::ReleaseMenu(menu);  // the bar keeps it
        myMenu_ = menu;
    }
    beginTutorial();
}

// Key events are applied to the item remembered in targeted_ by the latest target event, so that
// index has to be stored even when the page does not change. A missing key code becomes 0xFFFF,
// which matches neither delete key.
tb::OSStatus RunDashwell::TutorialMenuEventHandler(tb::EventHandlerCallRef, tb::EventRef event, void* self) {
    auto* c = static_cast<RunDashwell*>(self);
    if (event->eventClass() == tb::kEventClassKeyboard) {
        const std::uint32_t code = event->param<std::uint32_t>(tb::kEventParamKeyCode).value_or(0xFFFF);
        const std::uint32_t mods = event->param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
        if (mods & kModifiedKeyMask) {
            // The page changes on any modified key, even when setShortcutOfTargetedItem then
            // rejects the character.
            c->tutStepFour();
            c->setShortcutOfTargetedItem(
                mods, event->param<std::string>(tb::kEventParamKeyMacCharCodes).value_or(""));
        } else if (code == kDeleteKey || code == kForwardDeleteKey) {
            c->tutStepFive();
            c->setShortcutOfTargetedItem(0, {});
        }
    } else if (event->kind() == tb::kEventMenuOpening) {
        c->tutStepTwo();
    } else if (event->kind() == tb::kEventMenuTargetItem) {
        const auto item = event->param<tb::MenuItemIndex>(tb::kEventParamMenuItemIndex).value_or(0);
        c->targeted_ = item;
        if (item == 2)
            c->tutStepThree();
        else
            c->tutStepTwo();
    } else if (event->kind() == tb::kEventMenuClosed) {
        c->beginTutorial();
    }
    return tb::eventNotHandledErr;  // the menu works as usual
}

// An index with no menu item behind it, such as one left from no target, ends here without a
// change. Zero modifiers is the request to clear the shortcut, which is how the delete keys use
// it.
void RunDashwell::setShortcutOfTargetedItem(std::uint32_t modifiers, const std::string& chars) {
    if (!myMenu_ || !tb::GetMenuItem(myMenu_, targeted_)) return;
    if (!(modifiers & kModifiedKeyMask)) {
        tb::SetMenuItemCommandKey(myMenu_, targeted_, false, 0);
        tb::SetMenuItemModifiers(myMenu_, targeted_, tb::kMenuNoModifiers);
        return;
    }
    // A letter or a digit with at least one modifier; the modifier keys alone give nothing yet.
    const unsigned char key = chars.empty() ? 0 : static_cast<unsigned char>(chars[0]);
    if (!std::isalnum(key)) return;
    std::uint8_t itemModifiers = 0;
    if (modifiers & (tb::shiftKey | tb::rightShiftKey)) itemModifiers |= tb::kMenuShiftModifier;
    if (modifiers & (tb::optionKey | tb::rightOptionKey)) itemModifiers |= tb::kMenuOptionModifier;
    if (modifiers & (tb::controlKey | tb::rightControlKey)) itemModifiers |= tb::kMenuControlModifier;
    // Menu items imply Command unless told otherwise, so its absence needs a flag of its own.
    // Command-Shift-k stores 'K' with only the shift bit; Control-k stores 'K' with the control
    // bit and the no-Command bit.
    if (!(modifiers & tb::cmdKey)) itemModifiers |= tb::kMenuNoCommandModifier;
    tb::SetMenuItemCommandKey(myMenu_, targeted_, false, std::uint16_t(std::toupper(key)));
    tb::SetMenuItemModifiers(myMenu_, targeted_, itemModifiers);
}

void RunDashwell::doTutorialMenuItem() {
    beginTutorial();
}

// Asking for the current page again does nothing, so repeated events do not reopen it. Once step_
// has reached 4 or 5 the first three pages are refused, so closing the menu after assigning or
// deleting a shortcut leaves that page up; from step 2 or 3 it returns to page 1.
void RunDashwell::beginTutorial() {
    if (step_ == 1 || step_ > 3) return;
    step_ = 1;
    tutCommon(QStringLiteral("Tutorial_1"));
}

void RunDashwell::tutStepTwo() {
    if (step_ == 2 || step_ > 3) return;
    step_ = 2;
    tutCommon(QStringLiteral("Tutorial_2"));
}

void RunDashwell::tutStepThree() {
    if (step_ == 3 || step_ > 3) return;
    step_ = 3;
    tutCommon(QStringLiteral("Tutorial_3"));
}

// Steps four and five check only for themselves, so the user can switch between assigning and
// deleting as often as they like, and either can follow directly from an earlier step.
void RunDashwell::tutStepFour() {
    if (step_ == 4) return;
    step_ = 4;
    tutCommon(QStringLiteral("Tutorial_4"));
}

void RunDashwell::tutStepFive() {
    if (step_ == 5) return;
    step_ = 5;
    tutCommon(QStringLiteral("Tutorial_5"));
}

// If the page's RTF resource is not found, the document stays empty and the window is still
// requested.
void RunDashwell::tutCommon(const QString& name) {
    QTextDocument text;
    const std::string path = tb::Bundle::main()->resourcePath(name.toStdString(), "rtf");
    if (!path.empty()) tvx::appkit::readRtfFile(QString::fromStdString(path), &text);
    TutorialWindow::createTutorialWindow(text, windowOrigin(), 0);
}

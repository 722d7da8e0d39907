// KeystaveTutorial: walks the user through the shortcut customiser with a practice menu. A toolbox
// host with the Qt face, so modules load into it as into any application. Its console is standard
// error.
#include <QApplication>

#include "menutools/tutorial/RunDashwell.h"
#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/ProgramQuestions.h"
#include "platform/toolbox/bus/Session.h"
#include "platform/toolbox/qt/Face.h"

namespace {

constexpr tb::OSType kRestartCommand = tb::fourCC("rstt");
constexpr tb::OSType kQuitCommand = tb::fourCC("quit");

tb::OSStatus commands(tb::EventHandlerCallRef, tb::EventRef event, void* controller) {
    tb::HICommand c;
    if (event->get(tb::kEventParamDirectObject, &c) != tb::noErr) return tb::eventNotHandledErr;
    if (c.commandID == kRestartCommand) {
        static_cast<RunDashwell*>(controller)->doTutorialMenuItem();
        return tb::noErr;
    }
    if (c.commandID == kQuitCommand) {
        QApplication::quit();
        return tb::noErr;
    }
    return tb::eventNotHandledErr;
}

constexpr const char* kUsage =
    "usage: KeystaveTutorial\n"
    "KeystaveTutorial: a practice menu that walks through customising a menu command's keyboard\n"
    "shortcut. KeystavePane's \"Tutorial\u2026\" button starts it.\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n";

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = tb::AnswerProgramQuestions(argc, argv, "KeystaveTutorial", kUsage);
        answered >= 0)
        return answered;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tb::bus::ConnectSession();
    tb::qt::Face face;
    tb::CreateMenuBarFromNib(tb::Bundle::main(), "MainMenu");
    RunDashwell controller;
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), commands,
                            {{tb::kEventClassCommand, tb::kEventCommandProcess}}, &controller, nullptr);
    grw::GRWLoadModules();
    face.showMenuBar();
    controller.awakeFromNib(face.menuBarHeight());
    tb::EnterMainLoop();
    controller.applicationDidFinishLaunching();
    face.showMenuBar();
    return app.exec();
}

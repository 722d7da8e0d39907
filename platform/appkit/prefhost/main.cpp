// tvx-preferences: the preferences program of the toolbox. A toolbox host with the Qt face and a
// menu bar with an Apple menu (so modules load into it and Halvard finds its menu); shows the pane
// named on its command line, else the installed panes.
//
//   tvx-preferences [<path of a .prefPane>]
#include <QApplication>
#include <cstdio>

#include "platform/appkit/prefhost/PaneHost.h"
#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/ProgramQuestions.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/bus/Session.h"
#include "platform/toolbox/qt/Face.h"

namespace {

constexpr const char* kUsage =
    "usage: tvx-preferences [PANE.prefPane]\n"
    "The preferences program: shows the preference pane given, else the installed panes to choose\n"
    "from. Its Apple menu is Halvard's when Halvard is installed.\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n";

tb::OSStatus quitCommand(tb::EventHandlerCallRef, tb::EventRef event, void*) {
    tb::HICommand c;
    if (event->get(tb::kEventParamDirectObject, &c) != tb::noErr || c.commandID != tb::fourCC("quit"))
        return tb::eventNotHandledErr;
    QApplication::quit();
    return tb::noErr;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = tb::AnswerProgramQuestions(argc, argv, "tvx-preferences", kUsage); answered >= 0)
        return answered;
    QApplication app(argc, argv);
    tb::bus::ConnectSession();
    tb::qt::Face face;
    // The menus come before the modules: Halvard takes the Apple menu as it loads.
    if (tb::CreateMenuBarFromNib(tb::Bundle::main(), "MainMenu") != tb::noErr)
        std::fprintf(stderr, "tvx-preferences: no menu bar (MainMenu.menus)\n");
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), quitCommand,
                            {{tb::kEventClassCommand, tb::kEventCommandProcess}}, nullptr, nullptr);
    // Its Apple menu is on a Linux desktop as halvard-menu's is: what nothing there reads (the
    // Dock's items, a Location without NetworkManager) is left out.
    tb::SetDesktopHost(true);
    grw::GRWLoadModules();
    tb::EnterMainLoop();
    face.showMenuBar();

    tvx::appkit::PaneHostWindow window;
    if (argc > 1) {
        std::string error;
        if (!window.showPane(argv[1], &error)) {
            std::fprintf(stderr, "tvx-preferences: %s\n", error.c_str());
            return 1;
        }
    } else {
        window.showList();
    }
    window.move(40, face.menuBarHeight() + 40);
    window.show();
    return app.exec();
}

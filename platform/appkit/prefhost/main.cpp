// tvx-preferences: the preferences program of the toolbox. A toolbox host with the Qt face (so
// modules load into it); shows the pane named on its command line, else the installed panes.
//
//   tvx-preferences [<path of a .prefPane>]
#include <QApplication>
#include <cstdio>

#include "platform/appkit/prefhost/PaneHost.h"
#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/bus/Session.h"
#include "platform/toolbox/qt/Face.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tb::bus::ConnectSession();
    tb::qt::Face face;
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

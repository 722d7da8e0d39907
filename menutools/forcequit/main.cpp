// tvx-force-quit: the Force Quit window (Halvard's "Force Quit…" starts it).
//   tvx-force-quit [--grace SECONDS]   how long an application has to quit before Force Quit
//                                      asks whether to force it (5 when not given)
#include <QApplication>
#include <cstring>
#include <string>

#include "menutools/forcequit/ForceQuitWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tvx-force-quit"));
    double grace = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--grace") == 0) grace = std::stod(argv[i + 1]);
    forcequit::ForceQuitWindow window(int(grace * 1000));
    window.exec();
    return 0;
}

// tvx-force-quit: the Force Quit window (Halvard's "Force Quit…" starts it).
//   tvx-force-quit [--grace SECONDS]   how long an application has to quit before Force Quit
//                                      asks whether to force it (5 when not given)
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menutools/forcequit/ForceQuitWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tvx-force-quit"));
    double grace = 5;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        if (std::strcmp(argv[i], "--grace") == 0 && i + 1 < argc &&
            (grace = std::strtod(argv[i + 1], &end), end && *end == '\0' && end != argv[i + 1]) &&
            grace >= 0 && grace <= 3600) {
            ++i;
            continue;
        }
        std::fprintf(stderr, "tvx-force-quit: %s is no option (tvx-force-quit [--grace SECONDS])\n", argv[i]);
        return 2;
    }
    forcequit::ForceQuitWindow window(int(grace * 1000));
    window.exec();
    return 0;
}

// tvx-force-quit: the Force Quit window (Halvard's "Force Quit…" starts it).
//   tvx-force-quit [--grace SECONDS]   how long an application has to quit before Force Quit
//                                      asks whether to force it (5 when not given)
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menutools/forcequit/ForceQuitWindow.h"
#include "platform/toolbox/ProgramQuestions.h"

namespace {

constexpr const char* kUsage =
    "usage: tvx-force-quit [--grace SECONDS]\n"
    "The Force Quit window: the applications of the desktop's windows; Force Quit asks the chosen\n"
    "one to quit and, when it has not, asks whether to force it.\n"
    "  --grace SECONDS  how long an application has to quit before that question (0 to 3600;\n"
    "                   5 when not given)\n"
    "  -h, --help       this text\n"
    "  --version        the program's name and version\n";

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = tb::AnswerProgramQuestions(argc, argv, "tvx-force-quit", kUsage); answered >= 0)
        return answered;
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

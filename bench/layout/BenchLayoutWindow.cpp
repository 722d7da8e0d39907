// One open of a layout document in the application's real window (offscreen), as the user opens
// it from a file: prints the seconds until the window is shown with its outline, and until every
// source was looked at and the totals show, then the CPU seconds of every thread so far (a figure a
// loaded machine disturbs less) and the memory the open window holds. bench_layout_open runs it
// beside its own figures.
//
//   bench_layout_window DOCUMENT
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <cstdio>
#include <cstdlib>

#include "GUI/DataArea/DataLayoutModel.h"
#include "bench/layout/ProcessFigures.h"
#include "tests/GUI/WindowHarness.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_layout_window DOCUMENT\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    tvx::simdrive::LoadedDrives machine;
    std::string error;
    auto app = tvx::test::launchOnMachine(TVX_SOURCE_DIR "/platform/simdrive/examples/machine.json", machine,
                                          &error);
    if (!app) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    tvx::gui::LayoutWindow* c = tvx::test::openFile(QString::fromLocal8Bit(argv[1]));
    if (!c) return 2;
    QCoreApplication::processEvents();
    const double shown = double(clock.nsecsElapsed()) / 1e9;
    auto* view = tvx::test::find<QAbstractItemView>(c->window(), "dataLayoutView");
    auto* model = qobject_cast<tvx::gui::DataLayoutModel*>(view->model());
    while (model->checkingSources()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ready = double(clock.nsecsElapsed()) / 1e9;
    std::printf("%.3f %.3f | %s | %s\n", shown, ready, benchlayout::processFigures().c_str(),
                qPrintable(tvx::test::find<QLabel>(c->window(), "totalFilesField")->text()));
    std::fflush(stdout);
    // The process ends here: tearing 100,000 items down is no part of an open.
    std::_Exit(0);
}

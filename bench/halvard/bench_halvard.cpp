// Halvard's file work against the outside programs that do the same job: a scan of a folder of
// 10,000 entries (names, key suffixes, flags) against `find -maxdepth 1`; an items folder of 30,000
// entries built into the Apple menu and the menu opened (the model, then on a screen through the Qt
// face, offscreen), beside `ls -f` of that folder; and a full-fork tree copy against `cp -a`.
// Printed as ratios, never asserted.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "menutools/halvard/Commands.h"
#include "menutools/halvard/FolderMenus.h"
#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/ObjectCopy.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/qt/Face.h"
#include "platform/toolbox/script/Driver.h"

namespace fs = std::filesystem;

namespace {

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The items folder of 30,000 files inline in the Apple menu: its build (at a rebuild, or when the
// folder changed), then opening the menu as a person does, first and again, and after one more file.
void itemsFolder(const fs::path& root) {
    const fs::path items = root / "tb/user/Halvard Items";
    fs::create_directories(items);
    // 29,999 files, the 30,000th comes later (30,000 entries are listed at most).
    for (int i = 0; i < 29999; ++i) std::ofstream(items / ("Item " + std::to_string(i) + ".txt")) << "x";
    ::setenv("TB_ROOT", (root / "tb").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
    std::vector<double> ls;
    for (int r = 0; r < 5; ++r)
        ls.push_back(benchsupport::timed("ls -f '" + items.string() + "' >/dev/null").seconds);

    tb::test::Driver driver(root.string());
    tb::MenuRef apple = nullptr;
    tb::CreateNewMenu(128, 0, &apple);
    tb::InsertMenu(apple, 0);
    tb::SetAppleMenu(apple);
    tb::ReleaseMenu(apple);
    halvard::State().appleMenu = apple;
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), halvard::HandleMenuEvent,
                            {{tb::kEventClassMenu, tb::kEventMenuOpening}}, nullptr, nullptr);
    const auto desc = tb::parsePlistXml(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>Kind</key><string>HalvardItems"
        "</string></dict></array></plist>");
    auto t0 = std::chrono::steady_clock::now();
    halvard::BuildItemsFromDescription(&*desc, apple, nullptr);
    const double build = since(t0);
    auto openModel = [&] {
        const auto t = std::chrono::steady_clock::now();
        tb::TrackOpenMenu(apple);
        tb::TrackCloseMenus();
        return since(t);
    };
    const double modelFirst = openModel(), modelAgain = openModel();

    tb::qt::Face face;
    QMenu* qm = face.qmenuFor(apple);
    auto openOnScreen = [&] {
        const auto t = std::chrono::steady_clock::now();
        qm->popup(QPoint(0, 0));
        QApplication::processEvents();
        const double seconds = since(t);
        qm->hide();
        QApplication::processEvents();
        return seconds;
    };
    const double screenFirst = openOnScreen(), screenAgain = openOnScreen();
    // One file more: the folder's date moves on, the block is listed and built again.
    std::ofstream(items / "Item new.txt") << "x";
    struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
    ::utimensat(AT_FDCWD, items.c_str(), later, 0);
    halvard::CheckItemsFolderTimer(nullptr, nullptr);
    const double screenChanged = openOnScreen();
    const double lsf = benchsupport::median(ls);
    std::printf(
        "items folder of 29999 entries: ls -f %.3f s; build into the Apple menu %.3f s (ratio %.0f); open "
        "(model) %.4f s, again %.4f s; open on a screen %.3f s, again %.3f s, after one more file %.3f s "
        "(%zu items then)\n",
        lsf, build, lsf > 0 ? build / lsf : 0, modelFirst, modelAgain, screenFirst, screenAgain,
        screenChanged, tb::CountMenuItems(apple));
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const fs::path root = fs::temp_directory_path() / ("tvx-bench-halvard-" + std::to_string(::getpid()));
    fs::create_directories(root / "scan");
    for (int i = 0; i < 10000; ++i) {
        std::string name =
            (i % 7 == 0) ? "Item " + std::to_string(i) + "-*[opt+K]*" : "Item " + std::to_string(i);
        std::ofstream(root / "scan" / name) << "x";
    }
    tvx::files::FileRef folder;
    tvx::files::makeRefFromPath((root / "scan").string(), &folder);
    std::vector<double> ours;
    std::size_t listed = 0;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        listed = halvard::ScanFolder(folder.path, folder, false).size();
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::vector<double> theirs;
    for (int r = 0; r < 5; ++r)
        theirs.push_back(benchsupport::timed("find '" + (root / "scan").string() +
                                             "' -maxdepth 1 -printf '%y %f\\n' >/dev/null")
                             .seconds);
    const double scan = benchsupport::median(ours), find = benchsupport::median(theirs);
    std::printf("scan of 10000 entries: %zu listed, %.3f s; find -maxdepth 1: %.3f s; ratio %.1f\n", listed,
                scan, find, find > 0 ? scan / find : 0);

    itemsFolder(root / "items");

    // A tree of 200 files of 1 MiB in 10 folders.
    std::mt19937_64 rng(7);
    for (int d = 0; d < 10; ++d)
        for (int f = 0; f < 20; ++f) {
            fs::create_directories(root / "tree" / ("d" + std::to_string(d)));
            benchsupport::writeRandom(root / "tree" / ("d" + std::to_string(d)) / ("f" + std::to_string(f)),
                                      1 << 20, rng);
        }
    tvx::files::FileRef tree, dest;
    fs::create_directories(root / "ours");
    tvx::files::makeRefFromPath((root / "tree").string(), &tree);
    tvx::files::makeRefFromPath((root / "ours").string(), &dest);
    const auto t0 = std::chrono::steady_clock::now();
    const int st = halvard::CopyObject(tree, dest);
    const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto cp =
        benchsupport::timed("cp -a '" + (root / "tree").string() + "' '" + (root / "theirs").string() + "'");
    std::printf("tree copy of 200 MiB: status %d, %.3f s; cp -a: %.3f s; ratio %.2f\n", st, copy, cp.seconds,
                cp.seconds > 0 ? copy / cp.seconds : 0);
    fs::remove_all(root);
    return 0;
}

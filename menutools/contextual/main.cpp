// tvx-contextual: the contextual items of the menu tools for programs that are no toolbox
// programs (the desktop's file managers). It loads the modules and contextual-menu plug-ins as a
// toolbox program does and runs the same contextual engine and checks on the selection.
//   tvx-contextual --list PATH...              the items offered for these paths
//   tvx-contextual --command TITLE PATH...     chooses the item TITLE (exit 1: not offered)
//   tvx-contextual --install | --uninstall     the entries of Dolphin, Nautilus, Nemo and Thunar for the
//                                              current user (FileManagerMenus.h)
// Relative paths are taken from the current folder (as file managers run scripts there).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "menutools/contextual/FileManagerMenus.h"
#include "platform/desktopnotify/DesktopNotifications.h"
#include "platform/graftwork/ModuleLoader.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/ContextualMenus.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/Menus.h"
#include "platform/toolbox/ProgramQuestions.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/bus/Session.h"

namespace {

constexpr const char* kUsage =
    "usage: tvx-contextual --list PATH... | --command TITLE PATH... | --install | --uninstall\n"
    "The contextual items of the menu tools (Halvard's, the contextual-menu plug-ins') for the\n"
    "desktop's file managers.\n"
    "  --list PATH...           the items offered for these paths\n"
    "  --command TITLE PATH...  chooses the item TITLE for these paths (status 1: not offered, or\n"
    "                           it could not act)\n"
    "  --install                puts the items into the context menus of Dolphin, Nautilus, Nemo\n"
    "                           and Thunar for the current user\n"
    "  --uninstall              takes them out again (and nothing else)\n"
    "  -h, --help               this text\n"
    "  --version                the program's name and version\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

void pump() {
    auto& loop = tvx::RunLoop::current();
    for (int i = 0; i < 100; ++i)
        if (tb::DispatchQueuedEvents() + loop.runOnce() == 0) break;
}

bool choosable(const tb::MenuItem& item) {
    return !(item.attributes &
             (tb::kMenuItemAttrDisabled | tb::kMenuItemAttrSeparator | tb::kMenuItemAttrSectionHeader)) &&
           !item.submenu && !item.title.empty();
}

// The contextual menu for a selection: its choosable items' titles; with `choose`, that item is
// chosen. Answers whether `choose` was offered.
bool runMenu(const std::vector<std::string>& paths, const std::string& choose,
             std::vector<std::string>* titles) {
    tb::AEDesc selection = tb::AECreateList(false);
    for (const auto& p : paths) tb::AEPutDesc(selection, 0, tb::FileDescForPath(p));
    bool found = false;
    tb::SetPopUpPresenter([&](tb::MenuRef menu, tb::Point) -> tb::MenuItemIndex {
        const auto& items = menu->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!choosable(items[i])) continue;
            if (titles) titles->push_back(items[i].title);
            if (!choose.empty() && !found && items[i].title == choose) {
                found = true;
                return tb::MenuItemIndex(i + 1);
            }
        }
        return 0;
    });
    std::uint32_t type = 0;
    std::int16_t id = 0;
    std::uint16_t item = 0;
    ContextualMenuSelect(nullptr, tb::Point{0, 0}, false, 0, nullptr, &selection, &type, &id, &item);
    tb::SetPopUpPresenter(nullptr);
    pump();
    return found;
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// What could not be done is said on standard error and, since a file manager shows neither the
// output nor the status of the items it runs, as a desktop notice too.
void tell(const std::string& summary, const std::string& body) {
    std::fprintf(stderr, "tvx-contextual: %s: %s\n", summary.c_str(), body.c_str());
    tvx::desktop::postNotice(tvx::desktop::Notice{"Halvard", "dialog-warning", "", summary, body, -1});
}

// The plug-ins' items that hand the selection to an application of their own: where it is not
// installed they would open nothing, so the file managers are not given them.
struct ItemNeedingApplication {
    const char* title;
    tb::OSType signature;
    const char* application;
};
constexpr ItemNeedingApplication kItemsNeedingApplications[] = {
    {"Get Info with Vantrel Browser", tb::fourCC("acVT"), "Vantrel Browser"},
    {"Show in Vantrel Browser", tb::fourCC("acVT"), "Vantrel Browser"},
};

// Why an item is left out of the file managers' menus; empty when it goes in.
std::string whyLeftOut(const std::string& title) {
    for (const auto& item : kItemsNeedingApplications) {
        if (title != item.title) continue;
        std::string found;
        if (tb::LSFindApplication(item.signature, "", &found) == tvx::kPlatformOK) return {};
        return std::string("no ") + item.application + " (signature '" + tb::fourCharText(item.signature) +
               "') is installed; run tvx-contextual --install again once one is";
    }
    return {};
}

std::string ownPath() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("tvx-contextual") : p.string();
}

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = tb::AnswerProgramQuestions(argc, argv, "tvx-contextual", kUsage); answered >= 0)
        return answered;
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "--uninstall") {
        bool failed = false;
        for (const auto& line : contextual::RemoveFileManagerMenus()) {
            std::printf("%s\n", line.c_str());
            failed = failed || line.rfind("error", 0) == 0;
        }
        return failed ? 1 : 0;
    }
    std::string title;
    int first = 2;
    if (mode == "--command") {
        if (argc < 4) return usage();
        title = argv[2];
        first = 3;
    } else if (mode != "--list" && mode != "--install") {
        return usage();
    }
    tb::bus::ConnectSession();
    // The menus are searched for the chosen item, never shown: what only a shown menu needs waits.
    tb::SetHostShowsMenus(false);
    // Halvard starts only in a program with an Apple menu (never shown here).
    tb::MenuRef apple = nullptr;
    tb::CreateNewMenu(1, 0, &apple);
    tb::InsertMenu(apple, 0);
    tb::SetAppleMenu(apple);
    tb::ReleaseMenu(apple);
    grw::GRWLoadModules();
    tb::EnterMainLoop();
    pump();

    if (mode == "--install") {
        // The items a file and a folder are offered (a sample of each, made for the purpose).
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tvx-contextual-XXXXXX";
        if (!::mkdtemp(pattern.data())) return 1;
        const std::string folder = pattern;
        const std::string file = folder + "/Document.txt", sub = folder + "/Folder";
        std::ofstream(file) << "x\n";
        std::filesystem::create_directory(sub);
        std::vector<std::string> titles, unique;
        runMenu({file}, "", &titles);
        runMenu({sub}, "", &titles);
        std::filesystem::remove_all(folder);
        for (const auto& t : titles) {
            if (std::find(unique.begin(), unique.end(), t) != unique.end()) continue;
            if (const std::string why = whyLeftOut(t); !why.empty()) {
                std::printf("left out \"%s\": %s\n", t.c_str(), why.c_str());
                continue;
            }
            unique.push_back(t);
        }
        bool failed = false;
        for (const auto& line : contextual::InstallFileManagerMenus(ownPath(), unique)) {
            std::printf("%s\n", line.c_str());
            failed = failed || line.rfind("error", 0) == 0;
        }
        return failed ? 1 : 0;
    }
    std::vector<std::string> paths;
    for (int i = first; i < argc; ++i) paths.push_back(absolute(argv[i]));
    if (paths.empty()) return usage();
    if (mode == "--list") {
        std::vector<std::string> titles;
        runMenu(paths, "", &titles);
        for (const auto& t : titles) std::printf("%s\n", t.c_str());
        return 0;
    }
    // An alert of the chosen command (an item already in Halvard Items) is told, and fails it.
    bool alerted = false;
    tb::SetAlertObserver([&alerted](tb::AlertType, const std::string& summary, const std::string& message) {
        tell(summary, message);
        alerted = true;
    });
    if (!runMenu(paths, title, nullptr)) {
        std::fprintf(stderr, "tvx-contextual: \"%s\" is not offered for this selection\n", title.c_str());
        return 1;
    }
    tb::SetAlertObserver(nullptr);
    // A plug-in's command that could not act says so.
    if (const tb::OSStatus status = tb::LastContextualPlugInStatus(); status != tb::noErr) {
        const char* why = status == -10814 ? "the application it hands the selection to is not installed"
                          : status == -600 ? "the application it hands the selection to did not answer"
                                           : "it failed";
        tell("\"" + title + "\" could not act", std::string(why) + " (" + std::to_string(status) + ")");
        return 1;
    }
    return alerted ? 1 : 0;
}

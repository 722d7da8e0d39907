// tvx-contextual: the contextual items of the menu tools for programs that are no toolbox
// programs (the desktop's file managers). It loads the modules and contextual-menu plug-ins as a
// toolbox program does and runs the same contextual engine and checks on the selection.
//   tvx-contextual --list PATH...              the items offered for these paths
//   tvx-contextual --command TITLE PATH...     chooses the item TITLE, as shown or as the file
//                                              managers name it (exit 1: not offered)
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
    "  --command TITLE PATH...  chooses the item TITLE (as shown, or as the file managers name\n"
    "                           it) for these paths (status 1: not offered, or it could not act)\n"
    "  --install                puts the items into the context menus of Dolphin, Nautilus, Nemo\n"
    "                           and Thunar for the current user, each shown for the selections it\n"
    "                           applies to\n"
    "  --uninstall              takes them out again (and nothing else), and the folders --install\n"
    "                           made, once empty\n"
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

bool offered(const tb::MenuItem& item) {
    return !(item.attributes &
             (tb::kMenuItemAttrDisabled | tb::kMenuItemAttrSeparator | tb::kMenuItemAttrSectionHeader)) &&
           !item.title.empty();
}

// An item with a submenu offers what the submenu holds (a preview, a folder's contents), which no
// file manager's action can hold.
bool choosable(const tb::MenuItem& item) {
    return offered(item) && !item.submenu;
}

// The name an item goes by whatever the selection: a copy of the contextual description's item
// (Halvard's) by the title it has there, before its check named it after the selection ("Use as
// Desktop Picture", not "Use “a.png” as Desktop Picture"); any other item by its own title.
std::string label(const tb::MenuItem& item) {
    tb::MenuRef source = nullptr;
    if (const tb::MenuItemIndex i = tb::FindMenuItemWithIdentity(item.sourceIdentity, &source))
        if (const tb::MenuItem* it = tb::GetMenuItem(source, i); it && !it->title.empty()) return it->title;
    return item.title;
}

// An item of a contextual menu as the file managers are given it.
struct Offer {
    std::string title;
    std::string label;
    bool choosable = false;
    tb::MenuItemID source = 0;  // the contextual description's item it is a copy of, when it is one
};

// The contextual menu for a selection: its items on offer; with `choose`, the choosable item of
// that title or label is chosen. Answers whether `choose` was offered.
bool runMenu(const std::vector<std::string>& paths, const std::string& choose, std::vector<Offer>* offers) {
    tb::AEDesc selection = tb::AECreateList(false);
    for (const auto& p : paths) tb::AEPutDesc(selection, 0, tb::FileDescForPath(p));
    bool found = false;
    tb::SetPopUpPresenter([&](tb::MenuRef menu, tb::Point) -> tb::MenuItemIndex {
        const auto& items = menu->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!offered(items[i])) continue;
            const std::string name = label(items[i]);
            if (offers)
                offers->push_back(Offer{items[i].title, name, choosable(items[i]), items[i].sourceIdentity});
            if (!choose.empty() && !found && choosable(items[i]) &&
                (items[i].title == choose || name == choose)) {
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

// The sample selections of a set, as words.
std::string describeOffers(unsigned offered) {
    static const std::pair<unsigned, const char*> kNames[] = {
        {contextual::kOneFile, "one file"},
        {contextual::kOneImage, "one image"},
        {contextual::kOneFolder, "one folder"},
        {contextual::kTwoFiles, "two files"},
        {contextual::kTwoImages, "two images"},
        {contextual::kTwoFolders, "two folders"},
        {contextual::kFileAndFolder, "a file and a folder"}};
    std::string out;
    for (const auto& [bit, name] : kNames)
        if (offered & bit) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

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

// The items a file manager's selections are offered, and where each applies: the contextual
// menu of each kind of selection the file managers tell apart (samples made for the purpose, in a
// folder of our own), so the checks that decide in a menu decide here too. What cannot be put in
// a file manager's menu is said once, with the reason.
bool entriesForFileManagers(std::vector<contextual::MenuEntry>* entries) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tvx-contextual-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    const std::string folder = pattern;
    // A 1x1 PNG: images are known by what they hold.
    static const unsigned char kPNG[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
        0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const std::string file = folder + "/Document.txt", other = folder + "/Notes.txt";
    const std::string image = folder + "/Picture.png", image2 = folder + "/Photo.png";
    const std::string sub = folder + "/Folder", sub2 = folder + "/Archive";
    for (const std::string& f : {file, other}) std::ofstream(f) << "x\n";
    for (const std::string& f : {image, image2})
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(kPNG), sizeof kPNG);
    std::filesystem::create_directory(sub);
    std::filesystem::create_directory(sub2);
    const std::pair<unsigned, std::vector<std::string>> selections[] = {
        {contextual::kOneFile, {file}},
        {contextual::kOneImage, {image}},
        {contextual::kOneFolder, {sub}},
        {contextual::kTwoFiles, {file, other}},
        {contextual::kTwoImages, {image, image2}},
        {contextual::kTwoFolders, {sub, sub2}},
        {contextual::kFileAndFolder, {file, sub}},
    };
    struct Item {
        std::string label;
        unsigned offered = 0;
        bool choosable = true;
    };
    std::vector<Item> items;  // in the order first offered
    tb::MenuItemID anySource = 0;
    for (const auto& [kind, paths] : selections) {
        std::vector<Offer> offers;
        runMenu(paths, "", &offers);
        for (const Offer& o : offers) {
            auto it =
                std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.label == o.label; });
            if (it == items.end()) it = items.insert(items.end(), Item{o.label});
            it->offered |= kind;
            it->choosable = it->choosable && o.choosable;
            if (o.source) anySource = o.source;
        }
    }
    std::filesystem::remove_all(folder);
    std::vector<std::string> leftOut;
    auto leaveOut = [&](const std::string& title, const std::string& why) {
        if (std::find(leftOut.begin(), leftOut.end(), title) != leftOut.end()) return;
        leftOut.push_back(title);
        std::printf("left out \"%s\": %s\n", title.c_str(), why.c_str());
    };
    for (const Item& item : items) {
        contextual::Applies applies;
        if (const std::string why = whyLeftOut(item.label); !why.empty())
            leaveOut(item.label, why);
        else if (!item.choosable)
            leaveOut(item.label, "what it offers is its submenu, which a file manager's action cannot show");
        else if (!contextual::AppliesFromOffers(item.offered, &applies))
            leaveOut(item.label, "offered for " + describeOffers(item.offered) +
                                     ", which no file manager's conditions can tell apart from the rest");
        else
            entries->push_back(contextual::MenuEntry{item.label, applies});
    }
    // Halvard's items that none of these selections brings (one that asks for the Desktop folder,
    // or for a file on the clipboard): the contextual description holds them all.
    tb::MenuRef description = nullptr;
    if (anySource && tb::FindMenuItemWithIdentity(anySource, &description)) {
        for (const tb::MenuItem& it : description->items()) {
            if (!offered(it)) continue;
            if (std::none_of(items.begin(), items.end(), [&](const Item& i) { return i.label == it.title; }))
                leaveOut(it.title, "offered for none of the selections tried (" + describeOffers(~0u) + ")");
        }
    }
    return true;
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
        std::vector<contextual::MenuEntry> entries;
        if (!entriesForFileManagers(&entries)) return 1;
        bool failed = false;
        for (const auto& line : contextual::InstallFileManagerMenus(ownPath(), entries)) {
            std::printf("%s\n", line.c_str());
            failed = failed || line.rfind("error", 0) == 0;
        }
        return failed ? 1 : 0;
    }
    std::vector<std::string> paths;
    for (int i = first; i < argc; ++i) paths.push_back(absolute(argv[i]));
    if (paths.empty()) return usage();
    if (mode == "--list") {
        std::vector<Offer> offers;
        runMenu(paths, "", &offers);
        for (const Offer& o : offers)
            if (o.choosable) std::printf("%s\n", o.title.c_str());
        return 0;
    }
    // An alert of the chosen command (an item already in Halvard Items) is told, and fails it.
    bool alerted = false;
    tb::SetAlertObserver([&alerted](tb::AlertType, const std::string& summary, const std::string& message) {
        tell(summary, message);
        alerted = true;
    });
    if (!runMenu(paths, title, nullptr)) {
        // Nautilus shows every script for any selection: the person is told why nothing happened.
        tell("\"" + title + "\" is not offered", "it does not apply to this selection");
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

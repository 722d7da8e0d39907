// Halvard's contextual menus: the engine's menu (application items, Halvard's fitting items, the
// plug-ins' commands, tidied), its results, what it leaves behind, the check procedures per
// selection, keys in open menus and press-and-hold.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/ContextualEngine.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/Module.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/ContextualMenus.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/System.h"
#include "platform/toolbox/Volumes.h"
#include "platform/toolbox/bus/LoopbackTransport.h"
#include "platform/toolbox/bus/Session.h"
#include "tests/menutools/halvard/HalvardFixture.h"

namespace halvard::test {

namespace {

namespace fs = std::filesystem;

// Takes the place of the platform's patch hook. It accepts only the address that dlsym finds for
// ContextualMenuSelect and answers null for any other. For that one it writes the replacement into
// the toolbox's patch slot and hands back the slot's former content, so the caller keeps a way to
// the earlier implementation.
void* patchContextual(const void* address, const void* replacement) {
    if (dlsym(RTLD_DEFAULT, "ContextualMenuSelect") != address) return nullptr;
    void** slot = tb::PatchSlot("ContextualMenuSelect");
    void* old = *slot;
    *slot = const_cast<void*>(replacement);
    return old;
}

// A Finder-information companion ("._name") giving a file its type.
void setFileType(const std::string& path, const char type[5]) {
    // The buffer starts as the 26-byte AppleDouble header plus one 12-byte entry descriptor, 38
    // bytes in all. The Finder information is appended behind them, which is why 38 returns below
    // as the entry's offset.
    std::vector<std::uint8_t> b(26 + 12, 0);
    // AppleDouble numbers are big-endian whatever the machine, so the shifts run 24, 16, 8, 0: the
    // offset 38 is stored as 00 00 00 26 in hexadecimal.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    put32(0, 0x00051607);
    put32(4, 0x00020000);
    // The entry count is a 16-bit number at offset 24, high byte first: one entry.
    b[24] = 0;
    b[25] = 1;
    // The single descriptor: entry 9 is the Finder information, found at offset 38 and 32 bytes
    // long.
    put32(26, 9);
    put32(30, 38);
    put32(34, 32);
    // Growing to 70 bytes fills the new ones with zero, so the creator and the flags after the
    // type stay empty.
    b.resize(38 + 32, 0);
    for (int i = 0; i < 4; ++i) b[38 + i] = std::uint8_t(type[i]);
    // The companion lies beside its file with "._" before the name: sel/b.jpg gets sel/._b.jpg.
    const fs::path p(path);
    std::ofstream((p.parent_path() / ("._" + p.filename().string())).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// What one pop-up showed and answered. The outputs start at 99, which no test expects, so an
// expected 0 proves that the engine wrote it and did not just leave the variable alone.
struct Shown {
    std::string dump;
    tb::OSStatus result = 0;
    std::uint32_t type = 99;
    std::int16_t menu = 99;
    std::uint16_t item = 99;
};

// Runs the contextual engine without a screen. SetUp gives it a two-item application menu and a
// test plug-in, describe() sets Halvard's items, popUp() calls the engine with a prepared answer,
// and titles() and calls() turn the menu dump and the plug-in's log into short strings to compare.
// Much of what it touches sits behind State() and in the environment, so a test sets its plug-in
// mode and description before it pops up a menu.
class ContextualTest : public HalvardFixture {
  protected:
    // The base class goes first. The plug-in is copied and its log named before the engine is
    // reset at the end, so the engine starts afresh with both in place.
    void SetUp() override {
        HalvardFixture::SetUp();
        const std::string plugins = dir_.mkdir("tb/user/Contextual Menu Items");
        fs::copy(TESTCM_BUNDLE, plugins + "/TestCM.plugin", fs::copy_options::recursive);
        ::setenv("TB_TESTCM_LOG", dir_.file("calls.log").c_str(), 1);
        ::unsetenv("TB_TESTCM_MODE");
        tb::CreateNewMenu(0, 0, &State().contextualDescMenu);
        // The ID 300 is what a chosen application item must report as its menu.
        tb::CreateNewMenu(300, 0, &app_);
        tb::AppendMenuItemWithText(app_, "Copy", 0, tb::fourCC("copy"));
        tb::AppendMenuItemWithText(app_, "Paste", 0, tb::fourCC("past"));
        bundle_ = makeBundle("<key>AddToHalvardItems</key><string>Add to Halvard Items</string>");
        State().bundle = bundle_;
        State().laterSystem = true;
        ResetContextualEngine();
        ResetMenuKeys();
    }
    void TearDown() override {
        // The presenter left by popUp refers to locals of a call that has returned, so it goes
        // before anything else is taken down.
        tb::SetPopUpPresenter(nullptr);
        tb::ReleaseMenu(app_);
        HalvardFixture::TearDown();
    }

    // Replaces Halvard's items by those of a property-list fragment. The checks of the former
    // description are cleared first, so that none of them stays attached to an item of the new
    // one.
    void describe(const std::string& items) {
        const tb::Plist desc = parse("<array>" + items + "</array>");
        ClearItemCheckProcs();
        tb::MenuRef apple = State().appleMenu;
        // For the length of the build the description menu poses as the Apple menu, so the builder
        // treats it as the main menu it is filling. The real one must be put back, as the other
        // code reads the same state.
        State().appleMenu = State().contextualDescMenu;
        BuildItemsFromDescription(&desc, State().contextualDescMenu, bundle_);
        State().appleMenu = apple;
    }

    // Index 0 appends, so the list keeps the order of the paths. Tests rely on this where the last
    // item of a selection decides.
    tb::AEDesc files(const std::vector<std::string>& paths) {
        tb::AEDesc list = tb::AECreateList(false);
        for (const auto& p : paths) tb::AEPutDesc(list, 0, tb::FileDescForPath(p));
        return list;
    }

    // Calls the engine's replacement directly, without going through the patch slot. The answer is
    // the one-based position in the finished menu, with separators and a Help item counted; 0
    // means that nothing was chosen.
    Shown popUp(const tb::AEDesc* selection, tb::MenuItemIndex answer = 0, std::uint32_t helpType = 0,
                tb::Point where = {10, 10}) {
        Shown s;
        // The dump has to be taken while the menu is up, because the engine takes its additions
        // out of the application's menu again before it returns.
        tb::SetPopUpPresenter([&](tb::MenuRef m, tb::Point) {
            s.dump = dump(m);
            return answer;
        });
        s.result = PatchedContextualMenuSelect(app_, where, false, helpType, nullptr, selection, &s.type,
                                               &s.menu, &s.item);
        return s;
    }

    // The titles shown, separators as "-", submenu items indented.
    static std::string titles(const std::string& dump) {
        std::istringstream in(dump);
        std::string line, out;
        // The first line describes the menu itself and is no item.
        std::getline(in, line);
        while (std::getline(in, line)) {
            // A title lies between the first quote and the quote before cmd=. Searching for that
            // longer ending lets titles contain quotes of their own.
            const std::size_t q = line.find('"');
            const std::size_t e = line.find("\" cmd=");
            // More than four leading blanks mark an item of a submenu.
            const std::string indent = line.find_first_not_of(' ') > 4 ? ">" : "";
            std::string t = line.substr(q + 1, e - q - 1);
            // Takes the backslash out before each quote. The search goes on at the same place,
            // which now holds the bare quote, so no match is found twice: Set \"b.jpg\" becomes
            // Set "b.jpg".
            for (std::size_t at = t.find("\\\""); at != std::string::npos; at = t.find("\\\"", at))
                t.erase(at, 1);
            out += (out.empty() ? "" : "|") + indent + (t.empty() ? "-" : t);
        }
        return out;
    }

    // Answers the plug-in's log and deletes it, so the next call sees only what happened since.
    // Without a log it answers an empty string. A test that wants one pop-up's calls alone calls
    // this once beforehand and drops the result.
    std::string calls() {
        std::ifstream in(dir_.file("calls.log"));
        std::stringstream s;
        s << in.rdbuf();
        fs::remove(dir_.file("calls.log"));
        return s.str();
    }

    // Owned by the fixture: made in SetUp and released in TearDown. The engine adds to it while a
    // menu is up and must leave it with its two items.
    tb::MenuRef app_ = nullptr;
    tb::BundleRef bundle_;
};

// Its title in the menus, "Add to Halvard Items", comes from the bundle's strings. Kinds without
// such a string, like Gather, show their bare name.
constexpr const char* kAddTo = "<dict><key>Kind</key><string>AddToHalvardItems</string></dict>";

TEST_F(ContextualTest, TheMenuTakesApplicationHalvardAndPlugInItemsInThatOrder) {
    const std::string file = dir_.write("docs/a.txt", "a");
    const std::string folder = dir_.mkdir("docs/empty");
    describe(std::string(kAddTo) + "<dict><key>Kind</key><string>SelectedFolderContents</string></dict>");
    // The last one is an empty descriptor, not a null pointer. With it the Add to Halvard Items
    // entry must vanish while the plug-in's commands stay.
    const tb::AEDesc one = files({file}), dir = files({folder}), none;
    struct Case {
        const char* mode;
        const tb::AEDesc* selection;
        std::string shown;
    } cases[] = {
        {"", &one, "Copy|Paste|-|Add to Halvard Items|-|Test Alpha|-|Test Beta|>Sub One"},
        {"", &none, "Copy|Paste|-|Test Alpha|-|Test Beta|>Sub One"},
        {"fail", &one, "Copy|Paste|-|Add to Halvard Items"},
        {"gray", &one, "Copy|Paste|-|Add to Halvard Items"},  // the all-disabled submenu goes with its item
        {"none", &dir, "Copy|Paste|-|Add to Halvard Items|empty"},  // the empty folder submenu stays
    };
    for (const Case& c : cases) {
        ::setenv("TB_TESTCM_MODE", c.mode, 1);
        // Compared after the call, to show that the engine removed its own items and separators
        // from the application's menu.
        const std::string before = dump(app_);
        const Shown s = popUp(c.selection);
        EXPECT_EQ(titles(s.dump), c.shown) << c.mode << "\n" << s.dump;
        EXPECT_EQ(s.result, tb::userCanceledErr);
        EXPECT_EQ(dump(app_), before);
        EXPECT_NE(calls().find("cleanup"), std::string::npos) << c.mode;  // also after a failing examine
    }
    // Amounts to at most one submenu still registered after all the cases.
    EXPECT_TRUE(tb::HierarchicalMenus().empty() || tb::HierarchicalMenus().size() <= 1);
}

// The finished menu is 1 Copy, 2 Paste, 3 separator, 4 Add to Halvard Items, 5 separator, 6 Test
// Alpha. The positions picked below follow from this, and Help with its separator moves them down
// by two.
TEST_F(ContextualTest, ResultsForApplicationItemsHelpAndPlugInCommands) {
    describe(kAddTo);
    const tb::AEDesc one = files({dir_.write("a.txt", "a")});
    Shown s = popUp(&one, 2);
    EXPECT_EQ(s.result, tb::noErr);
    EXPECT_EQ(s.type, tb::kCMMenuItemSelected);
    EXPECT_EQ(s.menu, 300);
    EXPECT_EQ(s.item, 2);
    // A plug-in command: to its plug-in, and the call answers cancelled.
    calls();
    s = popUp(&one, 6);
    EXPECT_EQ(s.result, tb::userCanceledErr);
    EXPECT_EQ(s.type, 0u);
    EXPECT_EQ(s.item, 0);
    // The log was emptied just before, so this is the full order for one pop-up: the plug-in
    // examines the selection, carries out the command, and is told to clean up last.
    EXPECT_EQ(calls(), "examine 1\nselect 1\ncleanup\n");
    // Help first, without text: "Help"; its choice is type 3, the application's item 1 stays 1.
    s = popUp(&one, 1, 2);
    EXPECT_EQ(titles(s.dump).substr(0, 15), "Help|-|Copy|Pas");
    EXPECT_EQ(s.type, tb::kCMShowHelpSelected);
    EXPECT_EQ(s.item, 1);
    // Position 3 is Copy behind Help and its separator, so the application is told item 1, its own
    // numbering.
    s = popUp(&one, 3, 2);
    EXPECT_EQ(s.type, tb::kCMMenuItemSelected);
    EXPECT_EQ(s.item, 1);
    // Halvard's own item answers past the application's items, after its command ran.
    s = popUp(&one, 4);
    EXPECT_EQ(s.type, tb::kCMMenuItemSelected);
    EXPECT_EQ(s.item, 4);
    // Item 4 was answered although the application's menu is back to two items, so the number
    // cannot be mistaken for one of its own.
    EXPECT_EQ(tb::CountMenuItems(app_), 2u);
}

TEST_F(ContextualTest, AMenuNearTheBottomIsLiftedAboveTheAvailableArea) {
    tb::SetMainScreenSetting(tb::Rect{0, 0, 1000, 700}, tb::Rect{0, 0, 1000, 678});
    ::setenv("TB_TESTCM_MODE", "none", 1);
    popUp(nullptr, 0, 0, tb::Point{300, 690});
    // Two rows of 19 and 8 more make 46. There is no selection and the plug-in adds nothing, so
    // just Copy and Paste are shown.
    const double height = 8 + 2 * 19;
    // The click at 690 lies below the available area, which ends at 678, so the menu moves up to
    // 700 - 46 - 20 + 1 = 635. The click at 100 has room and moves by just one point each way.
    EXPECT_EQ(tb::LastPopUpLocation(), (tb::Point{301, 700 - height - 20 + 1}));
    popUp(nullptr, 0, 0, tb::Point{300, 100});
    EXPECT_EQ(tb::LastPopUpLocation(), (tb::Point{301, 101}));
}

TEST_F(ContextualTest, IgnoredEmptySelectionsAndDisabledHostsGoToTheToolboxsManager) {
    // The hook and the preference are in place before the initialisation that follows, which
    // installs the patch. From then on the plain ContextualMenuSelect leads to the engine.
    Hooks().patchCreate = patchContextual;
    AppPrefsSetBoolean(kHalvardDomain, kAppPrefsGlobalID, "CMIgnoreEmptySelection", true);
    InitContextualMenus();
    describe(kAddTo);
    const tb::AEDesc one = files({dir_.write("a.txt", "a")});
    std::string shown;
    tb::SetPopUpPresenter([&](tb::MenuRef m, tb::Point) {
        shown = titles(dump(m));
        return tb::MenuItemIndex(0);
    });
    std::uint32_t type = 0;
    std::int16_t id = 0;
    std::uint16_t item = 0;
    // Three calls to the public function: no selection with empty ones ignored, one file with the
    // engine on, and the same file with the engine off. Halvard's item may appear in the second
    // alone, while the plug-in's commands appear in all three.
    ContextualMenuSelect(app_, {5, 5}, false, 0, nullptr, nullptr, &type, &id, &item);
    EXPECT_EQ(shown, "Copy|Paste|-|Test Alpha|-|Test Beta|>Sub One");
    ContextualMenuSelect(app_, {5, 5}, false, 0, nullptr, &one, &type, &id, &item);
    EXPECT_EQ(shown, "Copy|Paste|-|Add to Halvard Items|-|Test Alpha|-|Test Beta|>Sub One");
    State().settings.contextualEngineOn = false;  // "CMDisabled": one file still gets the plug-ins
    ContextualMenuSelect(app_, {5, 5}, false, 0, nullptr, &one, &type, &id, &item);
    EXPECT_EQ(shown, "Copy|Paste|-|Test Alpha|-|Test Beta|>Sub One");
    // The hook is shared state, so it is cleared for the tests that follow.
    Hooks().patchCreate = nullptr;
}

TEST_F(ContextualTest, ChecksDecidePerSelection) {
    const std::string a = dir_.write("sel/a.txt", "a"), b = dir_.write("sel/b.jpg", "b");
    // One file already lies in the destination, for the case in which moving it there would change
    // nothing.
    const std::string dest = dir_.mkdir("dest"), held = dir_.write("dest/held.txt", "h");
    const std::string pkg = dir_.mkdir("sel/Thing.app/Contents");
    // The file holds a single letter and no picture; its type and name are all that mark it as an
    // image.
    setFileType(b, "JPEG");
    describe(
        "<dict><key>Kind</key><string>SetDesktopPicture</string></dict>"
        "<dict><key>Kind</key><string>MoveTo</string><key>MoveTo</key><string>" +
        dest +
        "</string></dict>"
        "<dict><key>Kind</key><string>Gather</string></dict>"
        "<dict><key>Kind</key><string>SelectedFolderContents</string></dict>");
    ::setenv("TB_TESTCM_MODE", "none", 1);
    struct Case {
        std::vector<std::string> selection;
        std::string shown;
    } cases[] = {
        // A then B: the checks look at B (an image).
        {{a, b}, "Copy|Paste|-|Set \"b.jpg\" As Desktop Picture|MoveTo|Gather"},
        // B then A: A is no image.
        {{b, a}, "Copy|Paste|-|MoveTo|Gather"},
        // One item: no gather; an item already in the destination: no move.
        {{held}, "Copy|Paste"},
        // The destination folder alone: no move; a folder: its contents.
        {{dest}, "Copy|Paste|-|dest"},
        // A package alone gives no folder contents.
        {{dir_.file("sel/Thing.app")}, "Copy|Paste|-|MoveTo"},
    };
    // Each selection pops up the same description, so what differs between the results is the work
    // of the checks.
    for (const Case& c : cases) {
        const tb::AEDesc sel = files(c.selection);
        const Shown s = popUp(&sel);
        EXPECT_EQ(titles(s.dump), c.shown) << c.selection.size() << " " << c.selection.front() << "\n"
                                           << s.dump;
    }
    (void)pkg;
}

TEST_F(ContextualTest, OnlyReferencesUpToTheFirstMovableOneAreAskedForWritability) {
    const std::string ro1 = dir_.mkdir("ro/one"), movable = dir_.write("ro/two.txt", "2"),
                      writable = dir_.write("ro/three.txt", "3");
    ::chmod(movable.c_str(), 0444);
    describe("<dict><key>Kind</key><string>Gather</string></dict>");
    ::setenv("TB_TESTCM_MODE", "none", 1);
    // Selection three, two, one -> references one (the Desktop: not movable), two, three.
    const std::string desktop = dir_.mkdir("Desktop");
    // Makes the test's own folder the Desktop, through the user-dirs file in the private
    // configuration folder.
    dir_.write("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
    ::chmod(desktop.c_str(), 0555);
    tb::AEDesc sel = files({writable, movable, desktop});
    // Root may write anything: writability is shown as a user for whom access rights hold.
    asUnprivilegedUser([&] {
        // The Desktop cannot be moved and is passed over. The next reference, two.txt, is movable
        // but read-only, and that alone rules Gather out.
        EXPECT_EQ(titles(popUp(&sel).dump), "Copy|Paste");  // the writable third is never looked at
        ::chmod(movable.c_str(), 0644);
        // Just the mode of two.txt has changed, and Gather is back.
        EXPECT_EQ(titles(popUp(&sel).dump), "Copy|Paste|-|Gather");
    });
    ::chmod(desktop.c_str(), 0755);
    (void)ro1;
}

TEST_F(ContextualTest, TheDesktopAloneListsTheVolumesOnceAndThePasteAliasNeedsAFileURL) {
    const std::string desktop = dir_.mkdir("Desktop");
    dir_.write("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop + "\"\n");
    // A link to the Desktop must count as the Desktop itself.
    const std::string link = dir_.symlink(desktop, "to-desktop");
    describe(
        "<dict><key>Kind</key><string>MountedVolumes</string></dict>"
        "<dict><key>Kind</key><string>PasteAlias</string></dict>");
    ::setenv("TB_TESTCM_MODE", "none", 1);
    // The volumes depend on the machine, so the expected titles are worked out at run time, with
    // the mount point standing in for an empty display name.
    std::string volumes;
    for (const auto& v : tb::mountedVolumes()) {
        const std::string name = tb::LSCopyDisplayNameForPath(v.mountPoint);
        volumes += "|" + (name.empty() ? v.mountPoint : name);
    }
    ASSERT_FALSE(volumes.empty());
    // An empty scrap keeps PasteAlias out until the file URL is put there below.
    tb::ClearCurrentScrap();
    // The Desktop comes round again at the end, to show that the volumes do not pile up from one
    // pop-up to the next.
    for (const std::string& pick : {desktop, link, desktop}) {
        const tb::AEDesc sel = files({pick});
        const Shown s = popUp(&sel);
        EXPECT_EQ(titles(s.dump), "Copy|Paste|-" + volumes) << pick << "\n" << s.dump;
    }
    // With a second item selected the Desktop is no longer alone, so the volumes go.
    const tb::AEDesc both = files({desktop, dir_.write("x.txt", "x")});
    EXPECT_EQ(titles(popUp(&both).dump), "Copy|Paste");
    const std::string url = "file:///x\n";
    tb::PutScrapFlavor(tb::kScrapFlavorTypeFileURL, std::vector<std::uint8_t>(url.begin(), url.end()));
    EXPECT_EQ(titles(popUp(&both).dump), "Copy|Paste|-|PasteAlias");
    EXPECT_TRUE(tb::HierarchicalMenus().empty());  // the volumes' submenus went with the pop-up
}

// The description: a block of the items folder, then a checked item. Files added to the folder
// grow the block when the menu pops up; the check still decides its own item.
TEST_F(ContextualTest, ACheckedItemAfterTheItemsBlockKeepsItsOwnCheck) {
    const std::string items = dir_.mkdir("tb/user/Halvard Items");
    describe(
        "<dict><key>Kind</key><string>HalvardItems</string></dict>"
        "<dict><key>Kind</key><string>Gather</string></dict>");
    State().contextualItemsBlockMenu = State().itemsBlockMenu;
    ::setenv("TB_TESTCM_MODE", "none", 1);
    const tb::AEDesc one = files({dir_.write("lonely.txt", "l")});  // one item: Gather never fits
    // An empty items folder shows one placeholder, so Gather is the second item of the description
    // here.
    EXPECT_EQ(titles(popUp(&one).dump), "Copy|Paste|-|Empty Folder");
    for (const char* name : {"f1.txt", "f2.txt", "f3.txt"})
        dir_.write("tb/user/Halvard Items/" + std::string(name), "f");
    // The files may be written within the same tick as the folder's last known time. Moving the
    // folder five seconds ahead makes the change certain to show.
    ASSERT_EQ(::system(("touch -d '+5 seconds' '" + items + "'").c_str()), 0);
    const Shown s = popUp(&one);
    // Three files push Gather from second to fourth place. A check that stayed at the second place
    // would take out f2.txt and let Gather through.
    EXPECT_EQ(titles(s.dump), "Copy|Paste|-|f1.txt|f2.txt|f3.txt") << s.dump;
}

// Plays the Finder at the other end of a loopback bus. It writes each Apple event it can decode as
// class/ID; and each request to come to the front as front; into one log, so the order of the two
// can be compared as well.
class FinderPeer : public tb::bus::TransportListener {
  public:
    explicit FinderPeer(std::shared_ptr<tb::bus::LoopbackBus> bus) : transport_(bus->endpoint(4343)) {
        // The record is filled before the transport opens, since the transport is handed this
        // object and can ask for the record through selfRecord.
        record_ = {
            "org.tvx.Toolbox.Process.P4343", 4343, "Finder", "FNDR", "MACS", "", "/Finder.app", false, 1, 0};
        transport_->open(this, nullptr);
    }
    const tb::bus::ProcessRecord& selfRecord() const override { return record_; }
    void notificationArrived(std::string_view, std::string_view, std::span<const std::uint8_t>) override {}
    void moduleMessageArrived(std::string_view, std::span<const std::uint8_t>) override {}
    void activateRequested() override { log += "front;"; }
    tb::bus::Bytes appleEventArrived(std::span<const std::uint8_t> bytes) override {
        const auto e = tb::decodeAEDesc(bytes.data(), bytes.size());
        if (e)
            log += tb::fourCharText(tb::AEEventClass(*e)) + "/" + tb::fourCharText(tb::AEEventID(*e)) + ";";
        // Empty bytes: the events get no reply.
        return {};
    }
    std::string log;

  private:
    std::unique_ptr<tb::bus::Transport> transport_;
    tb::bus::ProcessRecord record_;
};

TEST_F(ContextualTest, KeysInOpenMenusAndTheSmallSubmenuFont) {
    auto bus = tb::bus::LoopbackBus::create();
    FinderPeer finder(bus);
    ASSERT_TRUE(tb::bus::ConnectSession(bus->endpoint(::getpid())));
    // Set before the handlers are installed, as installing them gives a submenu its small font.
    // The Apple menu must keep its own.
    State().settings.smallSubmenus = true;
    tb::MenuRef menu = nullptr, sub = nullptr;
    tb::CreateNewMenu(310, 0, &menu);
    tb::CreateNewMenu(311, 0, &sub);
    InstallMenuHandlers(menu);
    InstallMenuHandlers(sub);
    InstallMenuHandlers(apple_);
    EXPECT_EQ(dump(sub).substr(0, dump(sub).find('\n')), "menu 311 \"\" font=\"Sans\"/11");
    EXPECT_EQ(dump(apple_).find("font="), std::string::npos);
    tvx::files::FileRef root, folder;
    tvx::files::makeRefFromPath("/", &root);
    tvx::files::makeRefFromPath(dir_.mkdir("folder"), &folder);
    tb::AppendMenuItemWithText(menu, "Root", 0, 0);
    tb::AppendMenuItemWithText(menu, "Folder", 0, 0);
    tb::AppendMenuItemWithText(menu, "Plain", 0, 0);
    // The keys act on the file behind an item. Plain gets none, so a key over it must send
    // nothing.
    SetItemFileRef(menu, 1, root);
    SetItemFileRef(menu, 2, folder);
    struct Case {
        tb::MenuItemIndex item;
        const char* key;
        const char* finderSees;
    } cases[] = {
        {1, "e", "fndr/ejct;"}, {2, "E", ""}, {3, "I", ""}, {2, "i", "FNDR/sinf;front;"}, {1, "x", ""}};
    // Ejecting works on the root volume but not on a folder, the case of the letter does not
    // matter, and an unknown key sends nothing. Information sends its event first and then brings
    // the Finder forward.
    for (const Case& c : cases) {
        finder.log.clear();
        driver_->openMenu(menu);
        driver_->hover(c.item);
        driver_->keyInMenu(14, 0, c.key);
        driver_->close();
        // Gives the run loop one short turn to deliver what closing the menu left waiting, before
        // the log is read.
        tvx::RunLoop::current().runOnce(std::chrono::milliseconds(10));
        EXPECT_EQ(finder.log, c.finderSees) << c.key << " on " << c.item;
    }
    // The session ends while the bus and the peer, both locals of this test, still exist.
    tb::bus::DisconnectSession();
    tb::ReleaseMenu(menu);
    tb::ReleaseMenu(sub);
}

std::string gClicks;
// Counts a mouse-down of button 2 with the Control key and no other modifier, which is how
// press-and-hold announces itself. It answers not handled, so the event goes on to the other
// handlers.
tb::OSStatus recordClicks(tb::EventHandlerCallRef, tb::EventRef e, void*) {
    const auto button = e->param<std::uint32_t>(tb::kEventParamMouseButton).value_or(0);
    const auto mods = e->param<std::uint32_t>(tb::kEventParamKeyModifiers).value_or(0);
    if (e->kind() == tb::kEventMouseDown && button == 2 && mods == tb::controlKey)
        gClicks += "control-click;";
    return tb::eventNotHandledErr;
}

TEST_F(ContextualTest, PressAndHoldInTheFinderOpensTheContextualMenu) {
    dir_.write(
        "Finder.app/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundlePackageType</key><string>FNDR"
        "</string><key>CFBundleSignature</key><string>MACS</string></dict></plist>");
    tb::Bundle::setMain(tb::Bundle::open(dir_.file("Finder.app")));
    AppPrefsSetBoolean(kHalvardDomain, kAppPrefsGlobalID, "CMNoHands", true);
    InstallNoHandsHandler();
    ASSERT_TRUE(NoHandsHandlerInstalled());
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), recordClicks,
                            {{tb::kEventClassMouse, tb::kEventMouseDown}}, nullptr, nullptr);
    tb::Window& window = driver_->useWindow("Finder");
    // Covers 400 to 415 across and 0 to 300 down, so the press at 405, 100 falls on it.
    window.addControlArea(tb::kControlKindScrollBar, 400, 0, 15, 300);
    // A delay of 0 stands for one second: 0.99 is too short and 1.0 opens. With 0.5 set, half a
    // second is enough. A drift of one point, a modifier key, a scroll bar or a second click each
    // prevents it.
    struct Case {
        float delay;
        double hold;
        std::uint32_t mods, clicks;
        tb::Point at, drift;
        bool opens;
    } cases[] = {
        {0, 0.99, 0, 1, {200, 200}, {200, 200}, false},
        {0, 1.0, 0, 1, {200, 200}, {200, 200}, true},
        {0.5, 0.5, 0, 1, {200, 200}, {200, 200}, true},
        {0, 1.0, 0, 1, {200, 200}, {201, 200}, false},
        {0, 1.0, tb::optionKey, 1, {200, 200}, {200, 200}, false},
        {0, 1.0, 0, 1, {405, 100}, {405, 100}, false},  // over the scroll bar
        {0, 1.0, 0, 2, {200, 200}, {200, 200}, false},  // the second click of a double click
    };
    for (const Case& c : cases) {
        AppPrefsSetFloat(kHalvardDomain, kAppPrefsGlobalID, "CMNoHandsDelay", c.delay);
        // Installed anew for each case, after the preference is written, so that the new delay
        // takes effect.
        InstallNoHandsHandler();
        gClicks.clear();
        tb::CurrentInputState().modifiers = c.mods;
        driver_->mouseDown(c.at, 1, c.clicks);
        driver_->mouseMove(c.drift);
        driver_->hold(c.hold);
        // Noted before the button is released, so it tells what the hold alone did.
        const bool opened = !gClicks.empty();
        driver_->mouseUp(c.drift);
        // Two more seconds after the release would let a leftover timer fire; the last check would
        // then find an extra click.
        driver_->hold(2);
        tb::CurrentInputState().modifiers = 0;
        EXPECT_EQ(opened, c.opens) << &c - cases << ": " << c.delay << " " << c.hold << " " << c.mods << " "
                                   << c.clicks;
        EXPECT_EQ(gClicks, c.opens ? "control-click;" : "");
    }
}

// The preference is on here as well, so the host's signature, OTHR, is what keeps the handler out.
TEST_F(ContextualTest, OtherHostsGetNoPressAndHoldHandler) {
    dir_.write("Other.app/Contents/Info.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleSignature</key><string>OTHR"
               "</string></dict></plist>");
    tb::Bundle::setMain(tb::Bundle::open(dir_.file("Other.app")));
    AppPrefsSetBoolean(kHalvardDomain, kAppPrefsGlobalID, "CMNoHands", true);
    InstallNoHandsHandler();
    EXPECT_FALSE(NoHandsHandlerInstalled());
}

}  // namespace

}  // namespace halvard::test

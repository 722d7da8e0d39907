// Submenus filled when they open: preference panes and their hardware tests, recent items and
// folders with "Clear Menu", Dock marks and network locations; and the command handler that runs
// them and carries out the commands of their items.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "menutools/appsettings/PrefsDomain.h"
#include "menutools/halvard/Commands.h"
#include "menutools/halvard/DynamicMenus.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/NetworkAddress.h"
#include "menutools/halvard/PopulateRegistry.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/Dock.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/RecentItems.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/System.h"
#include "tests/menutools/halvard/HalvardFixture.h"
#include "tests/support/Commands.h"

namespace {

using namespace halvard;
using halvard::test::HalvardFixture;

// Checks menus whose contents come from the machine's state: each test writes panes, lists or
// preferences into a fixture folder, builds items from a plist description, runs the populators
// and compares the titles, marks and commands that result. Commands go through HandleMenuEvent,
// either installed on the application target or called directly, and launches are recorded rather
// than made. State, the launch record and the environment are shared by the whole process, so the
// order of setting, building and populating matters. The address tests at the end need no menu:
// they parse hand-made netlink messages and fork children that join a network namespace.
class DynamicMenusTest : public HalvardFixture {
  protected:
    void SetUp() override {
        HalvardFixture::SetUp();
        bundle_ = makeBundle();
        State().bundle = bundle_;
        // From here an opened item is added to tb::SimulatedLaunches() and no program starts. The
        // list belongs to the process, so it is emptied both before and after each test; a test
        // that expects exactly one launch depends on that.
        tb::SetSimulatedLaunch(true);
        tb::ClearSimulatedLaunches();
    }
    void TearDown() override {
        tb::SetSimulatedLaunch(false);
        tb::ClearSimulatedLaunches();
        HalvardFixture::TearDown();
    }
    // Takes the dict elements of a description, wraps them in an array and returns the submenu of
    // the item that is then last in apple_. With one dict that is the new item's submenu, or null
    // when the item has none, which is why some callers assert on it.
    tb::MenuRef build(const std::string& kinds) {
        // The description lives only until this method returns, while the submenu is populated
        // later, so nothing the builder leaves in the menu may point into it.
        const tb::Plist desc = parse("<array>" + kinds + "</array>");
        BuildItemsFromDescription(&desc, apple_, bundle_);
        return tb::GetMenuItem(apple_, tb::MenuItemIndex(tb::CountMenuItems(apple_)))->submenu;
    }
    // Separators come out as empty strings. The vector counts from 0 and menu items from 1, so the
    // title at position 6 belongs to item 7.
    std::vector<std::string> titles(tb::MenuRef m) const {
        std::vector<std::string> out;
        for (const auto& item : m->items()) out.push_back(item.title);
        return out;
    }
    // A preference pane whose hardware-test tool is the given shell text.
    std::string pane(const std::string& domain, const std::string& name, const std::string& tool) {
        const std::string p = "tb/" + domain + "/PreferencePanes/" + name + ".prefPane/Contents/";
        // The dict stays open until Info.plist is written below, so that the key for the hardware
        // test can still be added.
        std::string info = "<dict><key>CFBundleName</key><string>" + name +
                           "</string><key>CFBundleExecutable</key><string>" + name + ".so</string>";
        ::chmod(dir_.write(p + "Linux/" + name + ".so", "").c_str(), 0755);
        // Without tool text neither the key nor the script is written, which gives a pane that has
        // no hardware test at all.
        if (!tool.empty()) {
            info += "<key>NSPrefPaneHardwareTest</key><string>test.sh</string>";
            const std::string t = dir_.write(p + "Resources/test.sh", "#!/bin/sh\n" + tool + "\n");
            ::chmod(t.c_str(), 0755);
        }
        dir_.write(p + "Info.plist", plist(info + "</dict>"));
        // The path of the pane's own folder, to which callers add "/Contents/..." when they change
        // one of its files.
        return dir_.file("tb/" + domain + "/PreferencePanes/" + name + ".prefPane");
    }
    tb::BundleRef bundle_;
};

// Of the three exit statuses tried, 1 hides its pane while 0 and 2 leave it listed, so a tool that
// fails in another way does not take the pane away. A pane without a test is listed too. Panes of
// the system, local and user folders end up in one list sorted by name.
TEST_F(DynamicMenusTest, PanesAreListedUnlessTheirHardwareTestSaysNo) {
    pane("system", "Zeta", "exit 0");
    pane("local", "alpha", "exit 1");
    pane("user", "Beta", "exit 2");
    pane("user", "Gamma", "");
    dir_.write("tb/user/PreferencePanes/notes.txt", "not a pane");
    tb::MenuRef sub = build("<dict><key>Kind</key><string>SystemPrefs</string></dict>");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Beta", "Gamma", "Zeta"}));
    EXPECT_EQ(tb::GetMenuItem(sub, 1)->command, kCmdOpenPane);
    EXPECT_EQ(tb::GetMenuItem(apple_, 1)->attributes, 0x104u);

    // A pane added later is listed the next time the submenu opens.
    pane("user", "Delta", "");
    // The folder's time is pushed forward after the pane is added, because two changes close
    // together could leave it with the same modification time. Five whole seconds make the
    // difference plain: 100.7 becomes 105.0.
    struct stat st {};
    ::stat(dir_.file("tb/user/PreferencePanes").c_str(), &st);
    struct timespec t[2] = {{st.st_mtim.tv_sec + 5, 0}, {st.st_mtim.tv_sec + 5, 0}};
    ::utimensat(AT_FDCWD, dir_.file("tb/user/PreferencePanes").c_str(), t, 0);
    // Runs what an opening of the submenu runs, on a menu that is already filled; the old items
    // have to be replaced, not added to.
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Beta", "Delta", "Gamma", "Zeta"}));
}

// A pane passes the checks modules and plug-ins pass, or is left out and its hardware test never
// runs: an executable or a tool others may change, code behind a link out of the bundle, a tool
// outside the pane's Resources.
TEST_F(DynamicMenusTest, APaneFailingTheTrustChecksIsLeftOutAndItsToolNeverRuns) {
    // The tool leaves a file named after its pane, so a run can be seen afterwards. touch ends
    // with 0, which would show the pane: a pane missing from the menu was therefore left out by
    // the checks and not by its tool's answer.
    const auto ran = [this](const std::string& name) { return "touch '" + dir_.file(name + ".ran") + "'"; };
    pane("user", "Fine", ran("Fine"));
    // Only the executable is made writable to others (0757); the test tool keeps 0755. A missing
    // Writable.ran thus shows that a doubt about one file keeps the other from running as well.
    const std::string writable = pane("user", "Writable", ran("Writable"));
    ::chmod((writable + "/Contents/Linux/Writable.so").c_str(), 0757);
    // Here the executable is in order and the tool itself is writable, by its group alone (0775),
    // which is already enough to bar it.
    const std::string openTool = pane("user", "OpenTool", ran("OpenTool"));
    ::chmod((openTool + "/Contents/Resources/test.sh").c_str(), 0775);
    const std::string linked = pane("user", "Linked", ran("Linked"));
    // The executable can still be reached by its old path with its old mode; what changes is that
    // the path now runs through a link to a folder outside the bundle.
    std::filesystem::rename(linked + "/Contents/Linux", dir_.file("elsewhere"));
    std::filesystem::create_directory_symlink(dir_.file("elsewhere"), linked + "/Contents/Linux");
    // pane() can name no tool but test.sh, so its Info.plist is replaced by one whose tool path
    // climbs out of Resources.
    const std::string escaper = pane("user", "Escaper", "");
    dir_.write("tb/user/PreferencePanes/Escaper.prefPane/Contents/Info.plist",
               plist("<dict><key>CFBundleName</key><string>Escaper</string><key>CFBundleExecutable</key>"
                     "<string>Escaper.so</string><key>NSPrefPaneHardwareTest</key>"
                     "<string>../../../../../bin/true</string></dict>"));
    tb::MenuRef sub = build("<dict><key>Kind</key><string>SystemPrefs</string></dict>");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Fine"}));
    // The counterpart of the checks below: the marker does appear when a tool runs, so its absence
    // for the others means something.
    EXPECT_TRUE(std::filesystem::exists(dir_.file("Fine.ran")));
    // Escaper is not in this list because its tool writes no marker; its absence from the titles
    // above is what is checked for it.
    for (const char* name : {"Writable", "OpenTool", "Linked"})
        EXPECT_FALSE(std::filesystem::exists(dir_.file(std::string(name) + ".ran"))) << name;
    (void)escaper;
}

// The limit is shortened here; what matters is that the tool and what it started are gone when the
// answer comes (a program left running keeps the caller's output open).
TEST_F(DynamicMenusTest, AHangingHardwareTestIsCutShortAndThePaneShown) {
    const std::string pidFile = dir_.file("sleeper.pid");
    // The tool starts a background sleep, notes its process number and waits for it. Ending the
    // tool alone would leave the sleep alive with the tool's output still open.
    pane("user", "Slow", "sleep 30 & echo $! > '" + pidFile + "'; wait");
    SetPaneHardwareTestTimeout(1.0);
    const auto start = std::chrono::steady_clock::now();
    // No answer within the limit counts as a pass, so a slow test does not hide its pane.
    EXPECT_TRUE(PaneHardwareTestPasses(dir_.file("tb/user/PreferencePanes/Slow.prefPane")));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Put back before the ASSERT below, which would leave the test early on failure and let the
    // short limit reach later tests.
    SetPaneHardwareTestTimeout(0);
    // The bound lies between the limit of 1 second and the 30 seconds of the sleep: a busy machine
    // still passes, a caller that waits for the child does not.
    EXPECT_LT(waited, 15.0);
    std::string text;
    ASSERT_TRUE(std::getline(std::ifstream(pidFile), text)) << "the tool never started its child";
    // A pidfd stands for the process itself and not just its number. The call fails when the child
    // is already gone and reaped, which is a good result, so a negative fd is no failure here.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(text), 0));
    if (fd >= 0) {  // not yet reaped: it must have ended (a pidfd reads ready once its process ends)
        pollfd p{fd, POLLIN, 0};
        // Being killed and having ended are not the same moment, so the child gets up to 5
        // seconds; poll returns 0 if it is still alive by then.
        EXPECT_EQ(::poll(&p, 1, 5000), 1) << "the tool's child outlived the tool";
        ::close(fd);
    }
}

// In a host that shows no menus (tvx-contextual), a pane's hardware test runs only where its answer
// is needed: the pane chosen (one the test says no to is not opened), or its menu opened (those it
// says no to go); each runs once. Opening a pane puts neither it nor the preferences program among
// the person's recent items.
TEST_F(DynamicMenusTest, AHostShowingNoMenusTestsAPaneOnlyWhenItsAnswerIsNeeded) {
    // Counts the lines the tool has appended, one for each run. A tool that has not run has no
    // file, the stream fails to open and the count is 0.
    const auto runs = [this](const std::string& name) {
        std::ifstream in(dir_.file(name + ".runs"));
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    // Appends instead of touching a file, so that a second run can be told from the first; the
    // status then decides the pane's fate.
    const auto counted = [this](const std::string& name, int status) {
        return "echo run >> '" + dir_.file(name + ".runs") + "'; exit " + std::to_string(status);
    };
    pane("user", "Fails", counted("Fails", 1));
    pane("user", "Other", counted("Other", 0));
    pane("user", "Passes", counted("Passes", 0));
    // Switched off only while the menu is built. The build then lists the panes untested, Fails
    // among them, and the run counts stay at 0.
    tb::SetHostShowsMenus(false);
    tb::MenuRef sub = build("<dict><key>Kind</key><string>SystemPrefs</string></dict>");
    tb::SetHostShowsMenus(true);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Fails", "Other", "Passes"}));
    for (const char* name : {"Fails", "Other", "Passes"}) EXPECT_EQ(runs(name), 0) << name;

    // Puts HandleMenuEvent on the application target, where ProcessHICommand below finds it.
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), HandleMenuEvent,
                            {{tb::kEventClassCommand, tb::kEventCommandProcess}}, nullptr, nullptr);
    // Item 1 is Fails, by the order of the titles checked above; item 3, chosen next, is Passes.
    // Choosing either runs the test of that pane and leaves Other alone.
    tb::ProcessHICommand(tb::HICommand{tb::kHICommandFromMenu, kCmdOpenPane, sub, 1});
    EXPECT_EQ(runs("Fails"), 1);
    EXPECT_TRUE(tb::SimulatedLaunches().empty()) << "a pane its test said no to was opened";
    tb::ProcessHICommand(tb::HICommand{tb::kHICommandFromMenu, kCmdOpenPane, sub, 3});
    EXPECT_EQ(runs("Passes"), 1);
    ASSERT_EQ(tb::SimulatedLaunches().size(), 1u);
    EXPECT_EQ(runs("Other"), 0);
    for (int kind : {tb::kRecentApplications, tb::kRecentDocuments})
        for (const auto& item : tb::LSCopyRecentItems(kind))
            EXPECT_EQ(item.path.find(".prefPane"), std::string::npos) << item.path;

    RunMenuPopulators(sub);  // the menu opens
    // Fails goes because of the answer it gave when it was chosen, and Other is tested now for the
    // first time. The counts of Fails, Other and Passes go from 1, 0, 1 to 1, 1, 1, so the answers
    // already given were kept.
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Other", "Passes"}));
    for (const char* name : {"Fails", "Other", "Passes"}) EXPECT_EQ(runs(name), 1) << name;
}

// Each list has a heading, its entries or "No Items", and a separator. With one line in each, the
// headings are items 1 and 4, the entries 2 and 5, and "Clear Menu" is item 7 both before and
// after something is opened.
TEST_F(DynamicMenusTest, RecentItemsListWhatWasOpenedAndClearMenuKnowsWhenThereIsNothing) {
    // Asks for the "Clear Menu" item and the separator before it; it has to be set before the menu
    // is populated.
    State().settings.clearMenuItem = true;
    tb::MenuRef sub = build("<dict><key>Kind</key><string>RecentItems</string></dict>");
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Applications", "No Items", "", "Documents", "No Items",
                                                     "", "Clear Menu"}));
    EXPECT_FALSE(tb::IsMenuItemEnabled(sub, 7));

    // The least that makes an application here: a plist naming the executable and, below, a file
    // of that name in Contents/Linux.
    const std::string app =
        dir_.write("Tool.app/Contents/Info.plist", plist("<dict><key>CFBundleExecutable</key>"
                                                         "<string>tool</string></dict>"));
    dir_.write("Tool.app/Contents/Linux/tool", "");
    const std::string doc = dir_.write("Letter.txt", "x");
    // One call fills both lists: the application goes to the first and the document it was given
    // to the second. The launch is only simulated, but the recent items are still noted.
    tb::LSOpenApplication(dir_.file("Tool.app"), {doc});
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Applications", "Tool", "", "Documents", "Letter.txt",
                                                     "", "Clear Menu"}));
    EXPECT_TRUE(tb::IsMenuItemEnabled(sub, 7));
    // If item 5 carries no file, value_or yields an empty path and the comparison fails, where
    // value() would throw.
    EXPECT_EQ(GetItemFileRef(sub, 5).value_or(tvx::files::FileRef{}).path, doc);

    // "Clear Menu" empties the lists (the command goes on to the host).
    const tb::HICommand clear{tb::kHICommandFromMenu, kCmdClearRecentItems, sub, 7};
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), HandleMenuEvent,
                            {{tb::kEventClassCommand, tb::kEventCommandProcess}}, nullptr, nullptr);
    // The answer is "not handled" although the handler has done its work; answering noErr would
    // keep the command from the host.
    EXPECT_EQ(tb::ProcessHICommand(clear), tb::eventNotHandledErr);
    RunMenuPopulators(sub);
    EXPECT_FALSE(tb::IsMenuItemEnabled(sub, 7));
    (void)app;
}

// The desktop's recently-used list as another program leaves it, written by GLib: folders,
// documents, an entry of another scheme and one whose folder is gone.
TEST_F(DynamicMenusTest, RecentFoldersComeFromTheDesktopsRecentlyUsedList) {
    // Alpha lies in a folder called zeta, so the expected order, Alpha before Music Folder, holds
    // only if the folder's own name is sorted and not its path.
    const std::string a = dir_.mkdir("zeta/Alpha"), b = dir_.mkdir("Music Folder");
    const std::string doc = dir_.write("Letter.txt", "x");
    GBookmarkFile* list = g_bookmark_file_new();
    // Gives each entry a MIME type and an application that registered it. The type is what sets
    // folders, inode/directory, apart from documents.
    auto add = [&](const std::string& uri, const char* mime) {
        g_bookmark_file_set_mime_type(list, uri.c_str(), mime);
        g_bookmark_file_add_application(list, uri.c_str(), "gedit", "gedit %u");
    };
    // Writes the space as a URI must have it, so "Music Folder" is stored as "Music%20Folder" and
    // has to be decoded for the title. The cut is made at the first space, so the fixture's own
    // path must have none.
    add("file://" + b.substr(0, b.find(' ')) + "%20Folder", "inode/directory");
    add("file://" + a, "inode/directory");
    add("file://" + doc, "text/plain");
    // This entry and the next both claim to be folders; one is not a local file and the other does
    // not exist, so neither may be listed.
    add("http://example.org/x", "inode/directory");
    add("file:///nonexistent", "inode/directory");
    std::filesystem::create_directories(dir_.file("data"));
    ASSERT_TRUE(g_bookmark_file_to_file(list, dir_.file("data/recently-used.xbel").c_str(), nullptr));
    g_bookmark_file_free(list);
    State().settings.clearMenuItem = true;
    tb::MenuRef sub = build("<dict><key>Kind</key><string>RecentFolders</string></dict>");
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Alpha", "Music Folder", "", "Clear Menu"}));
    EXPECT_TRUE(tb::IsMenuItemEnabled(sub, 4));
    // Clear Menu takes the folders out of the list, and only them.
    tb::InstallEventHandler(tb::GetApplicationEventTarget(), HandleMenuEvent,
                            {{tb::kEventClassCommand, tb::kEventCommandProcess}}, nullptr, nullptr);
    tb::ProcessHICommand(tb::HICommand{tb::kHICommandFromMenu, kCmdClearRecentFolders, sub, 4});
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"No Items", "", "Clear Menu"}));
    // Reads the file back through GLib, since the menu alone would not show whether other entries
    // were lost. The http entry has the folder type but was not listed, and clearing leaves it in
    // place.
    list = g_bookmark_file_new();
    ASSERT_TRUE(g_bookmark_file_load_from_file(list, dir_.file("data/recently-used.xbel").c_str(), nullptr));
    EXPECT_TRUE(g_bookmark_file_has_item(list, ("file://" + doc).c_str()));
    EXPECT_TRUE(g_bookmark_file_has_item(list, "http://example.org/x"));
    EXPECT_FALSE(g_bookmark_file_has_item(list, ("file://" + a).c_str()));
    g_bookmark_file_free(list);
}

// Sets are listed by name, not by key: Home (set 7) is item 1 and Office (set 3) is item 2.
// CurrentSet is /Sets/3, so item 2 has the mark and carries the number 3 that a switch would hand
// to the tool.
TEST_F(DynamicMenusTest, LocationsMarkTheCurrentSetAndChoosingItStartsNothing) {
    const std::string prefs = NetworkPreferencesPath();
    std::filesystem::create_directories(std::filesystem::path(prefs).parent_path());
    {
        // The stream is a temporary, so it is closed, and the file complete, at the end of this
        // statement, before a menu reads it.
        std::ofstream(prefs) << plist(
            "<dict><key>CurrentSet</key><string>/Sets/3</string><key>Sets</key><dict>"
            "<key>3</key><dict><key>UserDefinedName</key><string>Office</string></dict>"
            "<key>7</key><dict><key>UserDefinedName</key><string>Home</string></dict></dict></dict>");
    }
    const std::string log = dir_.file("scselect.log");
    const std::string gate = makeGate("gate");
    // Stands in for the switcher: it blocks until the test releases the gate, then logs the set it
    // was given. A command that waited for it would hang here, as the gate opens only after the
    // command has returned.
    const std::string tool =
        dir_.write("bin/tb-scselect", "#!/bin/sh\nread go < '" + gate + "'\necho \"$1\" >> '" + log + "'\n");
    ::chmod(tool.c_str(), 0755);
    ::setenv("TB_SCSELECT", tool.c_str(), 1);
    tb::MenuRef sub = build("<dict><key>Kind</key><string>Location</string></dict>");
    RunMenuPopulators(sub);
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Home", "Office", "", "NetworkPreferences"}));
    EXPECT_EQ(tb::GetMenuItem(sub, 2)->mark, tb::kMenuCheckMark);
    EXPECT_EQ(tb::GetMenuItem(sub, 1)->mark, tb::kMenuNoMark);
    EXPECT_EQ(GetItemUInt32(sub, 2, kPropLocationSet), 3u);

    tb::InstallEventHandler(tb::GetApplicationEventTarget(), HandleMenuEvent,
                            {{tb::kEventClassCommand, tb::kEventCommandProcess}}, nullptr, nullptr);
    // Item 2 is the set already in force, so there is nothing to switch.
    tb::ProcessHICommand(tb::HICommand{tb::kHICommandFromMenu, kCmdSetLocation, sub, 2});
    EXPECT_FALSE(std::filesystem::exists(log));
    // The switch runs while the host goes on.
    tb::ProcessHICommand(tb::HICommand{tb::kHICommandFromMenu, kCmdSetLocation, sub, 1});
    EXPECT_FALSE(std::filesystem::exists(log));
    release(gate);
    EXPECT_TRUE(awaitText(log, "7\n"));
    // The toolbox's own switcher changes the current set.
    ::setenv("TB_SCSELECT", TB_SCSELECT_TOOL, 1);
    tb::ProcessHICommand(tb::HICommand{tb::kHICommandFromMenu, kCmdSetLocation, sub, 1});
    // The switch is made by another process, so the file is watched for the new set. It is then
    // parsed as well, to show that it is still a whole plist and that the value stands under
    // CurrentSet.
    EXPECT_TRUE(awaitText(prefs, "/Sets/7"));
    const auto after = tb::readPlistFile(prefs);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after->findString("CurrentSet"), "/Sets/7");
    RunMenuPopulators(sub);
    EXPECT_EQ(tb::GetMenuItem(sub, 1)->mark, tb::kMenuCheckMark);
    ::unsetenv("TB_SCSELECT");
}

TEST_F(DynamicMenusTest, DockMarksFollowTheDockState) {
    const std::string dockMenu = plist(
        "<array><dict><key>Kind</key><string>DockMagnification</string></dict>"
        "<dict><key>Kind</key><string>DockHiding</string></dict></array>");
    // The Dock submenu takes its items from a description inside the bundle. The bundle has to be
    // replaced before build(), which passes on bundle_ as it is at that moment.
    bundle_ = makeBundle({}, dockMenu);
    tb::MenuRef sub = build("<dict><key>Kind</key><string>DockMenu</string></dict>");
    // The first flag is magnification and the second hiding, in the order of the two items. Here
    // only item 1 is marked; with the flags swapped below, only item 2, so each mark is seen both
    // set and taken away.
    ASSERT_TRUE(tb::SetDockState(tb::DockState{true, false, "left"}));
    RunMenuPopulators(sub);
    EXPECT_EQ(tb::GetMenuItem(sub, 1)->mark, tb::kMenuCheckMark);
    EXPECT_EQ(tb::GetMenuItem(sub, 2)->mark, tb::kMenuNoMark);
    ASSERT_TRUE(tb::SetDockState(tb::DockState{false, true, "left"}));
    RunMenuPopulators(sub);
    EXPECT_EQ(tb::GetMenuItem(sub, 1)->mark, tb::kMenuNoMark);
    EXPECT_EQ(tb::GetMenuItem(sub, 2)->mark, tb::kMenuCheckMark);
    EXPECT_FALSE(CoreDockIsMagnificationEnabled());
    EXPECT_TRUE(CoreDockGetAutoHideEnabled());
}

TEST_F(DynamicMenusTest, TheHandlerPopulatesOnFirstOpeningAndHandsSystemCommandsToTheAppleMenu) {
    // Without "Clear Menu" an empty list of recent documents is the single line "No Items" that
    // the end of the test expects.
    State().settings.clearMenuItem = false;
    const tb::Plist desc = parse(
        "<array><dict><key>Kind</key><string>AboutThisMac</string></dict>"
        "<dict><key>Kind</key><string>Submenu</string><key>Items</key><array>"
        "<dict><key>Kind</key><string>AboutThisMac</string></dict>"
        "<dict><key>Kind</key><string>IPAddress</string></dict></array></dict>"
        "<dict><key>Kind</key><string>RecentDocs</string></dict></array>");
    // A fixed text in the cache keeps the result independent of the network of the machine running
    // the test.
    SetCachedIPAddressText("198.51.100.7");
    BuildItemsFromDescription(&desc, apple_, bundle_);
    // Two kinds of event are needed: commands for the items chosen, and menu openings for the
    // submenu that is filled when it first opens.
    tb::InstallEventHandler(
        tb::GetApplicationEventTarget(), HandleMenuEvent,
        {{tb::kEventClassCommand, tb::kEventCommandProcess}, {tb::kEventClassMenu, tb::kEventMenuOpening}},
        nullptr, nullptr);
    tb::MenuRef sub = tb::GetMenuItem(apple_, 2)->submenu;
    tb::MenuRef recent = tb::GetMenuItem(apple_, 3)->submenu;

    // 'abtm' from the submenu goes to the Apple menu, where the system carries it out.
    driver_->clearLog();
    ASSERT_EQ(driver_->openMenu(apple_), tb::noErr);
    ASSERT_EQ(driver_->hover(2), tb::noErr);
    ASSERT_EQ(driver_->openMenu(sub), tb::noErr);
    ASSERT_EQ(driver_->choose(1), tb::noErr);
    const std::string log = driver_->logText();
    // The code is 'abtm' in hexadecimal, bytes 61 62 74 6D. The first line shows the command sent
    // to menu 128, the second the system carrying it out; either could be missing without the
    // other.
    EXPECT_NE(log.find("event cmds/process target=menu:128 ----=0x6162746D/128/1"), std::string::npos) << log;
    EXPECT_NE(log.find("system-command 0x6162746D/128/1"), std::string::npos) << log;

    // The IP item puts its text on the clipboard.
    tb::ClearCurrentScrap();
    // Item 2 of the submenu is the IP item. The clipboard was emptied just before, so text found
    // there can come only from this command.
    tb::ProcessHICommand(tb::HICommand{tb::kHICommandFromMenu, kCmdCopyIP, sub, 2});
    const auto text = tb::GetScrapFlavor(tb::kScrapFlavorTypeText);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->begin(), text->end()), "198.51.100.7");

    // The first opening of a registered menu fills it.
    EXPECT_EQ(tb::CountMenuItems(recent), 0u);
    ASSERT_EQ(driver_->openMenu(apple_), tb::noErr);
    ASSERT_EQ(driver_->openMenu(recent), tb::noErr);
    driver_->close();
    EXPECT_EQ(titles(recent), std::vector<std::string>{"No Items"});
    // The cache outlives the test, so the made-up address is dropped for those that follow.
    ForgetCachedIPAddressText();
}

TEST_F(DynamicMenusTest, OpenItemsOpenAndCommandClicksReveal) {
    State().laterSystem = true;
    const std::string doc = dir_.write("tb/user/Halvard Items/Doc.txt", "d");
    const tb::Plist desc = parse("<array><dict><key>Kind</key><string>HalvardItems</string></dict></array>");
    BuildItemsFromDescription(&desc, apple_, bundle_);
    // Makes a new event for item 1 on each call, so that the held keys and the way the menu was
    // used can be varied separately.
    auto event = [&](std::uint32_t mods, std::uint32_t context) {
        auto e = tb::CreateEvent(tb::kEventClassCommand, tb::kEventCommandProcess);
        e->set(tb::kEventParamDirectObject, tb::HICommand{tb::kHICommandFromMenu, kCmdOpen, apple_, 1});
        e->set(tb::kEventParamKeyModifiers, mods);
        e->set(tb::kEventParamMenuContext, context);
        return e;
    };
    EXPECT_FALSE(ModifierMeansReveal(*event(0, tb::kMenuContextMenuBarTracking)));
    EXPECT_TRUE(ModifierMeansReveal(*event(tb::cmdKey, tb::kMenuContextMenuBarTracking)));
    // When an item is chosen by its shortcut the command key is part of that shortcut, so it must
    // not also mean "reveal".
    EXPECT_FALSE(ModifierMeansReveal(*event(tb::cmdKey, tb::kMenuContextKeyMatching)));
    EXPECT_EQ(HandleMenuEvent(nullptr, event(0, tb::kMenuContextMenuBarTracking), nullptr), tb::noErr);
    ASSERT_EQ(tb::SimulatedLaunches().size(), 1u);
    EXPECT_EQ(tb::SimulatedLaunches()[0].path, doc);
    // A vanished file refreshes its menu at once.
    std::filesystem::remove(doc);
    // As with the panes, the folder's time is moved well past its last value, so the removal shows
    // as a change.
    struct stat st {};
    ::stat(itemsFolder().c_str(), &st);
    struct timespec t[2] = {{st.st_mtim.tv_sec + 5, 0}, {st.st_mtim.tv_sec + 5, 0}};
    ::utimensat(AT_FDCWD, itemsFolder().c_str(), t, 0);
    // The event still names item 1, whose file is gone. The menu is rebuilt during this call, with
    // no populator run by the test.
    HandleMenuEvent(nullptr, event(0, tb::kMenuContextMenuBarTracking), nullptr);
    EXPECT_EQ(titles(apple_), std::vector<std::string>{"Empty Folder"});
}

TEST(NetworkAddressTest, TheDefaultRoutesInterfaceGivesTheAddress) {
    // A route dump: a default route of the main table through interface 4, then the DONE message.
    std::vector<std::uint8_t> routes;
    // Lowest byte first, which is the order netlink uses on a little-endian machine: 36 becomes 24
    // 00 00 00 in hexadecimal.
    auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
    };
    auto put16 = [](std::vector<std::uint8_t>& v, std::uint16_t x) {
        v.push_back(std::uint8_t(x));
        v.push_back(std::uint8_t(x >> 8));
    };
    // The length counts the whole message: 16 bytes of netlink header, 12 of route data and one
    // attribute of 8, 36 in all. The attribute's own length, 8, likewise includes its 4-byte
    // header.
    put32(routes, 16 + 12 + 8);
    put16(routes, 24);  // RTM_NEWROUTE
    put16(routes, 0);
    put32(routes, 1);
    put32(routes, 0);
    routes.insert(routes.end(), {2, 0, 0, 0, 254, 0, 0, 1, 0, 0, 0, 0});  // AF_INET, dst_len 0, main, unicast
    put16(routes, 8);
    put16(routes, 4);  // RTA_OIF
    put32(routes, 4);
    EXPECT_EQ(DefaultRouteInterface(routes.data(), routes.size()), 4);
    // The header still promises 36 bytes while 35 are handed over. The message must be refused,
    // and 0 means no interface.
    EXPECT_EQ(DefaultRouteInterface(routes.data(), routes.size() - 1), 0);  // cut short: nothing read past it

    std::vector<std::uint8_t> addrs;
    // 16 bytes of header, 8 of address data and one attribute of 8. The address data names
    // interface 4, the one found in the route above.
    put32(addrs, 16 + 8 + 8);
    put16(addrs, 20);  // RTM_NEWADDR
    put16(addrs, 0);
    put32(addrs, 1);
    put32(addrs, 0);
    addrs.insert(addrs.end(), {2, 24, 0, 0});
    put32(addrs, 4);
    put16(addrs, 8);
    put16(addrs, 2);  // IFA_LOCAL
    addrs.insert(addrs.end(), {198, 51, 100, 7});
    EXPECT_EQ(FirstIPv4AddressOf(addrs.data(), addrs.size(), 4), "198.51.100.7");
    // The same message asked about another interface gives an empty string, so an address is not
    // taken just because it comes first.
    EXPECT_EQ(FirstIPv4AddressOf(addrs.data(), addrs.size(), 5), "");
}

// The address as seen from inside a network namespace (a child process joins it).
std::string addressIn(const std::string& ns) {
    int fds[2];
    if (::pipe(fds) != 0) return "<no pipe>";
    // setns moves the process that calls it, so a child does it and the test stays in its own
    // namespace. The child leaves by _exit, which runs none of the exit handlers or buffered
    // output it inherited from the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int nsfd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsfd < 0 || ::setns(nsfd, CLONE_NEWNET) != 0) ::_exit(1);
        const std::string a = CopyPrimaryIPv4Address();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], a.data(), a.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its writing end by now; otherwise read would never report the end. It
    // reads to the end before waiting, so the child cannot be stuck on a full pipe.
    std::string out;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed child gives a text of its own, because an empty string is a valid result: no
    // address.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "<child failed>";
}

// Inside a namespace, the watched address after each command (run there too), one line each.
std::string watchedIn(const std::string& ns, const std::vector<std::string>& commands) {
    int fds[2];
    if (::pipe(fds) != 0) return "<no pipe>";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int nsfd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsfd < 0 || ::setns(nsfd, CLONE_NEWNET) != 0) ::_exit(1);
        StopWatchingNetworkChanges();  // one the parent had is outside the namespace
        // A text that no address can equal: if it turned up in the result, the watch had not
        // replaced it.
        SetCachedIPAddressText("stale");
        WatchNetworkChanges();
        std::string out;
        for (const auto& c : commands) {
            // Taken before the command runs, so a change cannot slip by unnoticed. The wait is at
            // most about 2 seconds, 200 rounds of 10 ms, and then the old text is reported and the
            // comparison fails.
            const std::string before = CachedIPAddressText();
            if (std::system((c + " 2>/dev/null").c_str()) != 0) ::_exit(2);
            // The kernel's message arrives at once; the bound only keeps a broken watch from hanging.
            for (int i = 0; i < 200 && CachedIPAddressText() == before; ++i)
                tvx::RunLoop::current().runOnce(std::chrono::milliseconds(10));
            out += CachedIPAddressText() + "\n";
        }
        [[maybe_unused]] const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "<child failed>";
}

TEST(NetworkAddressTest, TheAddressOfANamespacesDefaultRouteAsIpShowsIt) {
    // The process number keeps runs at the same time from sharing a namespace.
    const std::string ns = "tvxhv" + std::to_string(::getpid());
    if (::geteuid() != 0 || tvx::test::run("ip netns add " + ns + " 2>/dev/null") != 0)
        GTEST_SKIP() << "needs root and ip netns: the address test runs in a network namespace of its own";
    auto in = [&](const std::string& cmd) {
        return tvx::test::run("ip netns exec " + ns + " " + cmd + " 2>/dev/null");
    };
    // The order matters: both ends of the pair must be up for the link to work, and the gateway
    // can be reached only once v0 has an address in its network.
    const bool made = in("ip link add v0 type veth peer name v1") == 0 && in("ip link set v0 up") == 0 &&
                      in("ip link set v1 up") == 0 && in("ip addr add 198.51.100.7/24 dev v0") == 0 &&
                      in("ip route add default via 198.51.100.1 dev v0") == 0;
    // The skip returns from the test at once, so the namespace is removed first.
    if (!made) {
        tvx::test::run("ip netns del " + ns);
        GTEST_SKIP() << "cannot make a veth pair in the namespace";
    }
    const std::string shown = tvx::test::capture("ip netns exec " + ns + " ip -4 -o addr show dev v0");
    EXPECT_NE(shown.find("inet 198.51.100.7/24"), std::string::npos) << shown;
    EXPECT_EQ(addressIn(ns), "198.51.100.7");
    // With its last address gone the kernel also drops the routes through v0, which is why the
    // first watched command adds the default route again along with the address.
    in("ip addr del 198.51.100.7/24 dev v0");
    EXPECT_EQ(addressIn(ns), "");
    // The watch replaces the cached text on every change, so the item shows it at its next opening.
    EXPECT_EQ(
        watchedIn(ns, {"ip addr add 198.51.100.7/24 dev v0 && ip route add default via 198.51.100.1 dev v0",
                       "ip addr del 198.51.100.7/24 dev v0"}),
        "198.51.100.7\nNo IP Address\n");
    // The checks above are EXPECTs, so a failed one does not keep the test from reaching this
    // line; the veth pair goes with the namespace.
    tvx::test::run("ip netns del " + ns);
}

}  // namespace

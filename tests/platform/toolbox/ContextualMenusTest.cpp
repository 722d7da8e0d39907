// The toolbox's contextual menus: plug-in bundles read and loaded only when trusted, command lists
// converted within their caps, and ContextualMenuSelect showing the application's items and the
// plug-ins' commands, routing a chosen command to its plug-in and leaving the menu as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/ContextualMenus.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/PlugIn.h"
#include "platform/toolbox/script/Driver.h"
#include "platform/toolbox/script/Dump.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// One toolbox root per process: plug-ins are loaded once per process, as in a host.
tvx::test::TempFolder& world() {
    // Built on the first call and never deleted, so the folder outlives every test that uses it.
    // TB_ROOT is set in here, which is why the fixture calls world() before it touches the
    // toolbox.
    static auto* w = [] {
        auto* f = new tvx::test::TempFolder("tvx-cm");
        ::setenv("TB_ROOT", f->file("tb").c_str(), 1);
        const std::string folder = f->file("tb/user/Contextual Menu Items");
        fs::create_directories(folder);
        fs::copy(TESTCM_BUNDLE, folder + "/TestCM.plugin", fs::copy_options::recursive);
        ::setenv("TB_TESTCM_LOG", f->file("calls.log").c_str(), 1);
        return f;
    }();
    return *w;
}

// Reading also removes the log, so each call returns only what was written since the last one. If
// there is no log, the result is an empty string.
std::string readLog() {
    std::ifstream in(world().file("calls.log"));
    std::stringstream s;
    s << in.rdbuf();
    fs::remove(world().file("calls.log"));
    return s.str();
}

// Index 0 appends to the list, so the selection holds exactly one file descriptor. The path need
// not exist for this.
tb::AEDesc oneFile(const std::string& path) {
    tb::AEDesc list = tb::AECreateList(false);
    tb::AEPutDesc(list, 0, tb::FileDescForPath(path));
    return list;
}

// Text that does not parse fails the test but still yields an empty dictionary, so the caller has
// a value to go on with.
tb::Plist plist(const std::string& dict) {
    auto p =
        tb::parsePlistXml("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + dict + "</dict></plist>");
    EXPECT_TRUE(p);
    return p ? *p : tb::Plist::dict();
}

class ContextualMenusTest : public ::testing::Test {
  protected:
    // The order matters: world() sets the environment before the driver and the menu exist, the
    // mode left by an earlier test is cleared, and readLog() throws away calls logged before this
    // test.
    void SetUp() override {
        world();
        ::unsetenv("TB_TESTCM_MODE");
        readLog();
        driver_ = std::make_unique<tb::test::Driver>();
        ASSERT_EQ(tb::CreateNewMenu(300, 0, &menu_), tb::noErr);
        tb::AppendMenuItemWithText(menu_, "Copy", 0, tb::fourCC("copy"));
        tb::AppendMenuItemWithText(menu_, "Paste", 0, tb::fourCC("past"));
        selection_ = oneFile(world().file("calls-target"));
    }
    // The presenter goes first because it refers to arguments of a popUp call that has ended. The
    // menu is released while the driver still exists; it is null if SetUp stopped early.
    void TearDown() override {
        tb::SetPopUpPresenter(nullptr);
        if (menu_) tb::ReleaseMenu(menu_);
        driver_.reset();
    }

    // Pops the menu up; the dump shown and the answer given are recorded.
    tb::OSStatus popUp(tb::MenuItemIndex answer, const tb::AEDesc* selection, std::string* shown = nullptr) {
        // Stands in for the user. It runs inside ContextualMenuSelect, so the dump shows the menu
        // with the plug-ins' commands still in it. An answer of 0 means that nothing was chosen.
        tb::SetPopUpPresenter([&](tb::MenuRef m, tb::Point) {
            if (shown) *shown = tb::test::dumpMenu(m);
            return answer;
        });
        return ContextualMenuSelect(menu_, tb::Point{10, 10}, false, 0, nullptr, selection, &type_, &id_,
                                    &item_);
    }

    std::unique_ptr<tb::test::Driver> driver_;
    tb::MenuRef menu_ = nullptr;
    tb::AEDesc selection_;
    // The results start at 99, a value no test expects, so a 0 afterwards proves that the call
    // wrote it.
    std::uint32_t type_ = 99;
    std::int16_t id_ = 99;
    std::uint16_t item_ = 99;
};

TEST(PlugInInfo, FactoriesAndTypesAreReadEntryByEntry) {
    const std::string f1 = "6326788C-3066-11D6-874B-003065ADBAB8",
                      f2 = "6326788C-3066-11D6-874B-003065ADBAB9";
    const std::string type = "2F6522E9-3E66-11D5-80A7-003065B300BC";
    // Of three factory entries only f1 is usable: f2 has a function name with a space and
    // parentheses, and the third key is no UUID. The bad entries are skipped without spoiling the
    // good one.
    const auto info = tb::ReadPlugInInfo(plist(
        "<key>CFPlugInFactories</key><dict><key>" + f1 + "</key><string>Good_Factory</string><key>" + f2 +
        "</key><string>bad name()</string><key>not-a-uuid</key>"
        "<string>Other</string></dict><key>CFPlugInTypes</key><dict><key>" +
        type + "</key><array><string>" + f1 + "</string><string>" + f2 +
        "</string><integer>3</integer></array></dict>"));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->factories.size(), 1u);
    EXPECT_EQ(tb::FormatUUID(info->factories[0].first), f1);
    EXPECT_EQ(info->factories[0].second, "Good_Factory");
    const auto list = info->types.at(*tb::ParseUUID(type));
    ASSERT_EQ(list.size(), 1u);  // f2 has no usable function, the integer is no UUID
    // Types without a factory table give no plug-in information at all.
    EXPECT_FALSE(tb::ReadPlugInInfo(plist("<key>CFPlugInTypes</key><dict/>")));
    // Case makes no difference when a UUID is parsed. The first refused string is one digit short;
    // the second has the right 36 characters but lacks a hyphen, so a check of length alone would
    // let it through.
    EXPECT_EQ(tb::ParseUUID("2f6522e9-3e66-11d5-80a7-003065b300bc"), tb::ParseUUID(type));
    EXPECT_FALSE(tb::ParseUUID("2F6522E9-3E66-11D5-80A7-003065B300B"));
    EXPECT_FALSE(tb::ParseUUID("2F6522E93E66-11D5-80A7-003065B300BCX"));
}

// The same bundle is copied for each case, so only the permissions or the link can decide the
// outcome. The open permission sits on a folder inside the bundle, which means that checking the
// bundle's top folder is not enough.
TEST(PlugInLoading, BundlesWritableByOthersAreRefused) {
    tvx::test::TempFolder root("tvx-cm-trust");
    const std::string folder = root.file("Contextual Menu Items");
    fs::create_directories(folder);
    fs::copy(TESTCM_BUNDLE, folder + "/Open.plugin", fs::copy_options::recursive);
    fs::copy(TESTCM_BUNDLE, folder + "/Shared.plugin", fs::copy_options::recursive);
    ::chmod((folder + "/Shared.plugin/Contents/Linux").c_str(), 0777);
    std::string reason;
    EXPECT_TRUE(tb::PlugInCreate(root.path(), "Contextual Menu Items", "Open.plugin", &reason)) << reason;
    EXPECT_FALSE(tb::PlugInCreate(root.path(), "Contextual Menu Items", "Shared.plugin", &reason));
    EXPECT_NE(reason.find("writable by group or others"), std::string::npos) << reason;
    fs::create_directories(root.file("elsewhere"));
    fs::copy(TESTCM_BUNDLE, root.file("elsewhere/Real.plugin"), fs::copy_options::recursive);
    // The link leads to an ordinary copy of the bundle outside the plug-in folder, and is refused
    // although the copy itself was not opened to others.
    fs::create_directory_symlink(root.file("elsewhere/Real.plugin"), folder + "/Linked.plugin");
    EXPECT_FALSE(tb::PlugInCreate(root.path(), "Contextual Menu Items", "Linked.plugin", &reason));
}

TEST_F(ContextualMenusTest, ApplicationItemsThenCommandsAndTheMenuComesBackAsItWas) {
    const std::string before = tb::test::dumpMenu(menu_);
    std::string shown;
    // Answer 1 is "Copy", an application item, so the caller gets the menu's ID, 300, and the
    // item's index.
    EXPECT_EQ(popUp(1, &selection_, &shown), tb::noErr);
    EXPECT_EQ(type_, tb::kCMMenuItemSelected);
    EXPECT_EQ(id_, 300);
    EXPECT_EQ(item_, 1);
    EXPECT_EQ(tb::test::dumpMenu(menu_), before);
    // Separator, commands, the plug-in's "-" as a separator, a command with its submenu.
    std::istringstream lines(shown);
    std::vector<std::string> titles;
    // Keeps the item lines, dropping the "menu " header, and cuts each before " cmd=". A line
    // without that mark is kept whole.
    for (std::string l; std::getline(lines, l);)
        if (l.find('"') != std::string::npos && l.rfind("menu ", 0) != 0)
            titles.push_back(l.substr(0, l.find(" cmd=")));
    // Copy, Paste, a separator, Test Alpha, a separator, Test Beta and Sub One make seven.
    ASSERT_EQ(titles.size(), 7u) << shown;
    EXPECT_NE(titles[2].find("\"\""), std::string::npos);
    EXPECT_NE(titles[3].find("\"Test Alpha\""), std::string::npos);
    EXPECT_NE(titles[4].find("\"\""), std::string::npos);
    EXPECT_NE(titles[5].find("\"Test Beta\""), std::string::npos);
    EXPECT_NE(titles[6].find("    "), std::string::npos);  // "Sub One" below its parent
    EXPECT_NE(shown.find("props=Qilt/0x13101979:0x0000000100000001"), std::string::npos) << shown;
    // No "select" appears, since the chosen item belongs to the application; the cleanup comes all
    // the same.
    EXPECT_EQ(readLog(), "examine 1\ncleanup\n");
}

TEST_F(ContextualMenusTest, AChosenCommandGoesToItsPlugInAndTheCallAnswersCancelled) {
    const std::string before = tb::test::dumpMenu(menu_);
    // Item 4 is Test Alpha, after Copy, Paste and the separator. The plug-in handles it, so the
    // application is told that the user cancelled and has nothing to do itself.
    EXPECT_EQ(popUp(4, &selection_), tb::userCanceledErr);
    EXPECT_EQ(type_, 0u);
    EXPECT_EQ(id_, 0);
    EXPECT_EQ(item_, 0);
    // The plug-in is asked to clean up only after it has handled the selection.
    EXPECT_EQ(readLog(), "examine 1\nselect 1\ncleanup\n");
    EXPECT_EQ(tb::test::dumpMenu(menu_), before);
    EXPECT_TRUE(tb::HierarchicalMenus().empty());  // the command's submenu went with it
}

TEST_F(ContextualMenusTest, AFailingExamineAddsNothingAndStillCleansUp) {
    ::setenv("TB_TESTCM_MODE", "fail", 1);
    std::string shown;
    EXPECT_EQ(popUp(0, &selection_, &shown), tb::userCanceledErr);
    EXPECT_EQ(shown.find("Never"), std::string::npos) << shown;
    // Three lines also mean that no separator is left behind when a plug-in adds no commands.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 3);  // header and the two items
    EXPECT_EQ(readLog(), "examine 1\ncleanup\n");
}

TEST(PluginCommands, ListsAreConvertedWithinTheirCaps) {
    // Builds one command record. The ID goes into the last of four big-endian bytes, so it must
    // lie between 0 and 255.
    auto record = [](tb::DescType nameType, const std::string& name, std::int32_t id) {
        tb::AEDesc r = tb::AECreateList(true);
        tb::AEPutParamDesc(r, tb::fourCC("pnam"),
                           tb::MakeDesc(nameType, std::vector<std::uint8_t>(name.begin(), name.end())));
        std::vector<std::uint8_t> b{0, 0, 0, std::uint8_t(id)};
        tb::AEPutParamDesc(r, tb::fourCC("cmcd"), tb::MakeDesc(tb::typeSInt32, b));
        return r;
    };
    // Twelve levels of submenus: eight are read.
    tb::AEDesc list = tb::AECreateList(false);
    tb::AEPutDesc(list, 0, record(tb::typeChar, "L12", 12));
    // Nests from the inside out: each pass makes the list so far the submenu of a new record and
    // puts that record in a fresh list. L12 ends up deepest and L1 on top.
    for (int level = 11; level >= 1; --level) {
        tb::AEDesc r = record(tb::typeChar, "L" + std::to_string(level), level);
        tb::AEPutParamDesc(r, tb::fourCC("cmsb"), list);
        list = tb::AECreateList(false);
        tb::AEPutDesc(list, 0, r);
    }
    tb::AEPutDesc(list, 0, record(tb::typeSInt32, "xx", 1));             // a name that is no text
    tb::AEPutDesc(list, 0, record(tb::typeCFStringRef, "Third", 3));     // a string object
    tb::AEPutDesc(list, 0, tb::MakeDesc(tb::typeSInt32, {0, 0, 0, 1}));  // no record
    std::vector<tb::PluginMenuItem> out;
    tb::ConvertPluginItemList(&out, list, 7);
    // L1 and Third remain. An entry that cannot be converted is dropped without ending the
    // conversion, as Third comes after a bad one.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].name, "Third");
    EXPECT_EQ(out[1].interface, 7u);
    int depth = 0;
    // Follows the first entry of each submenu and counts the items visited, until a submenu is
    // absent or empty.
    for (const tb::PluginMenuItem* it = &out[0]; it; ++depth)
        it = it->submenu && !it->submenu->empty() ? &it->submenu->front() : nullptr;
    EXPECT_EQ(depth, tb::kPluginCommandMaxDepth);
    EXPECT_EQ(out[0].commandID, 1);
}

TEST(SelectionCoercion, FilesTravelAsReferencesSpecificationsAndURLs) {
    tvx::test::TempFolder dir("tvx-cm-coerce");
    const std::string path = dir.file("a b%.txt");
    // The temporary stream closes at the end of this statement, so the file is on disk before a
    // reference to it is needed.
    std::ofstream(path) << "x";
    tb::AEDesc url, ref, fss;
    ASSERT_EQ(tb::AECoerceDesc(tb::FileDescForPath(path), tb::typeFileURL, &url), tb::noErr);
    EXPECT_EQ(std::string(url.data.begin(), url.data.end()), tb::FileURLForPath(path));
    EXPECT_NE(tb::FileURLForPath(path).find("a%20b%25.txt"), std::string::npos);
    ASSERT_EQ(tb::AECoerceDesc(url, tb::typeFSRef, &ref), tb::noErr);
    ASSERT_EQ(tb::AECoerceDesc(ref, tb::typeFSS, &fss), tb::noErr);
    // The specification is decoded like a reference and still gives the whole path, after going
    // from URL to reference to specification.
    EXPECT_EQ(tb::decodeMenuFileRef(fss.data.data(), fss.data.size())->path, path);
    // In order: a scheme other than file, another host, an escape cut short, an escaped NUL, and a
    // well-formed URL whose file does not exist.
    for (const std::string bad :
         {"http://x/y", "file://host/etc", "file:///a%2", "file:///a%00b", "file:///no/such/file"}) {
        tb::AEDesc out;
        EXPECT_EQ(
            tb::AECoerceDesc(tb::MakeDesc(tb::typeFileURL, std::vector<std::uint8_t>(bad.begin(), bad.end())),
                             tb::typeFSRef, &out),
            tb::errAECoercionFail)
            << bad;
    }
    tb::AEDesc out;
    EXPECT_EQ(tb::AECoerceDesc(tb::AECreateList(true), tb::typeFSS, &out), tb::errAECoercionFail);
}

}  // namespace

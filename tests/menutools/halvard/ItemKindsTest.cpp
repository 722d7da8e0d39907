// Menu descriptions built into menus: the kind table, titles, keys, submenus, command items, the
// contextual kinds' registration and the populate registry.
#include <gtest/gtest.h>

#include "menutools/halvard/ContextualChecks.h"
#include "menutools/halvard/DynamicMenus.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/PopulateRegistry.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/System.h"
#include "tests/menutools/halvard/HalvardFixture.h"

namespace {

using namespace halvard;
using halvard::test::HalvardFixture;

// Each test hands a small description to BuildItemsFromDescription and reads the menu back through
// dump() or the item calls. The fixture makes apple_ afresh with id 128 and no items. Builds
// append, so a second build in one test continues the numbering of the first.
class ItemKindsTest : public HalvardFixture {};

// Seven entries go in and four items come out: the misspelt kind, the bare string and the
// dictionary without a kind are passed over, and the entries after them are still built.
TEST_F(ItemKindsTest, KindsMatchIgnoringCaseAndUnusableEntriesAddNothing) {
    // The Title of an entry is looked up in this table, so About becomes the longer text, while
    // Nap, which has no entry, is shown as written.
    auto bundle = makeBundle("<key>About</key><string>About This Computer</string>");
    const tb::Plist desc = parse(
        "<array>"
        "<dict><key>Kind</key><string>AboutThisMac</string><key>Title</key><string>About</string></dict>"
        "<dict><key>Kind</key><string>separator</string></dict>"
        "<dict><key>Kind</key><string>Seperator</string></dict>"
        "<string>not a dictionary</string>"
        "<dict><key>Title</key><string>no kind</string></dict>"
        "<dict><key>Kind</key><string>LOGOUT</string><key>Key</key><string>q</string>"
        "<key>KeyModifierShift</key><false/></dict>"
        "<dict><key>Kind</key><string>Sleep</string><key>Title</key><string>Nap</string>"
        "<key>Key</key><string>F16</string><key>KeyModifierOption</key><string>x</string></dict>"
        "</array>");
    // The result counts the entries of the description, not the items added, hence 7 for a menu of
    // four.
    EXPECT_EQ(BuildItemsFromDescription(&desc, apple_, bundle), 7u);
    // LOGOUT has no title and takes the table's spelling, LogOut. A modifier counts by its key
    // being present: a false KeyModifierShift still gives shift, and a string for
    // KeyModifierOption gives opt. F16 leaves the key column empty but keeps its modifier.
    EXPECT_EQ(dump(apple_),
              "menu 128 \"\"\n"
              "  1 \"About This Computer\" cmd=0x6162746D key=- mods=- attrs=0x100 mark=-\n"
              "  2 \"\" cmd=0x00000000 key=- mods=- attrs=0x40 mark=-\n"
              "  3 \"LogOut\" cmd=0x6C6F676F key=q mods=shift attrs=0x100 mark=-\n"
              "  4 \"Nap\" cmd=0x736C6570 key=- mods=opt attrs=0x100 mark=-\n");
    // A null description is allowed and adds nothing.
    EXPECT_EQ(BuildItemsFromDescription(nullptr, apple_, bundle), 0u);
}

TEST_F(ItemKindsTest, TheTableHasEveryKindWithItsCommand) {
    std::size_t n = 0;
    const ItemKind* table = HalvardKindTable(&n);
    // Has to be an ASSERT, because the checks below index the table up to entry 41.
    ASSERT_EQ(n, 42u);
    EXPECT_STREQ(table[0].name, "Separator");
    EXPECT_STREQ(table[41].name, "PreviewImage");
    // Lookup ignores case and gives null for an unknown name. Some commands are four-character
    // codes such as drig, others plain numbers, so both forms are checked.
    EXPECT_EQ(FindItemKind("dockposright")->command, tb::fourCC("drig"));
    EXPECT_EQ(FindItemKind("GATHER")->command, 0xC45F678Au);
    EXPECT_EQ(FindItemKind("RevealHalvardItems")->command, 0xC45F72C4u);
    EXPECT_EQ(FindItemKind("Nope"), nullptr);
}

// Covers two limits: the property-list reader refuses this depth outright, while the builder
// accepts the value and stops adding levels at its own cap.
TEST_F(ItemKindsTest, SubmenusNestAndStopAtTheDepthCap) {
    auto bundle = makeBundle();
    std::string xml;
    const int levels = 200;
    for (int i = 0; i < levels; ++i)
        xml += "<array><dict><key>Kind</key><string>Submenu</string><key>Items</key>";
    xml += "<array/>";
    for (int i = 0; i < levels; ++i) xml += "</dict></array>";
    // Far deeper than the property-list reader takes: built from values instead.
    tb::Plist desc = tb::Plist::array();
    // Works from the inside out: each pass wraps the array so far in a Submenu entry, so after 200
    // passes desc is the outermost array.
    for (int i = 0; i < levels; ++i) {
        tb::Plist entry = tb::Plist::dict({{"Kind", tb::Plist::string("Submenu")}, {"Items", desc}});
        desc = tb::Plist::array({entry});
    }
    EXPECT_FALSE(tb::parsePlistXml(plist(xml)));
    BuildItemsFromDescription(&desc, apple_, bundle);
    int depth = 0;
    // Counts the menus that have an item, starting with apple_ itself as 1, and follows the first
    // item down. A cap of 2 would thus mean apple_ and one filled submenu.
    for (tb::MenuRef m = apple_; m && tb::CountMenuItems(m) > 0; m = tb::GetMenuItem(m, 1)->submenu) ++depth;
    EXPECT_EQ(depth, kMaxDescriptionDepth);
    // A later build starts at the top again.
    const tb::Plist one = parse(
        "<array><dict><key>Kind</key><string>Submenu</string><key>Title</key><string>S</string>"
        "<key>Items</key><array><dict><key>Kind</key><string>DockPrefs</string></dict>"
        "</array></dict></array>");
    // If the capped build left its depth count raised, this two-level description would lose its
    // submenu or the item in it.
    tb::MenuRef fresh = nullptr;
    tb::CreateNewMenu(300, 0, &fresh);
    BuildItemsFromDescription(&one, fresh, bundle);
    const tb::MenuRef sub = tb::GetMenuItem(fresh, 1)->submenu;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tb::GetMenuItem(sub, 1)->command, tb::fourCC("dokp"));
    EXPECT_EQ(tb::GetMenuRetainCount(sub), 2);  // the item and the hierarchical list
    tb::ReleaseMenu(fresh);
}

// Of five entries two survive. Without an Apps list any host will do; with one, the main bundle's
// identifier has to be in it.
TEST_F(ItemKindsTest, MenuCommandsNeedAListedHostAndAShortCommand) {
    auto bundle = makeBundle();
    dir_.write("Host.app/Contents/Info.plist",
               plist("<dict><key>CFBundleIdentifier</key><string>com.x.host</string>"
                     "</dict>"));
    // The main bundle belongs to the whole process, so it is kept here and put back before the
    // expectations.
    auto previous = tb::Bundle::main();
    // The Apps lists are matched against this bundle, so it has to be set before the build.
    tb::Bundle::setMain(tb::Bundle::open(dir_.file("Host.app")));
    const tb::Plist desc = parse(
        "<array>"
        "<dict><key>Kind</key><string>MenuCommand</string><key>Command</key><string>ab</string>"
        "<key>Title</key><string>Short</string></dict>"
        "<dict><key>Kind</key><string>MenuCommand</string><key>Command</key><string>abcde</string></dict>"
        "<dict><key>Kind</key><string>MenuCommand</string><key>Command</key><string>quit</string>"
        "<key>Apps</key><array><string>COM.X.HOST</string></array></dict>"
        "<dict><key>Kind</key><string>MenuCommand</string><key>Command</key><string>quit</string>"
        "<key>Title</key><string>Listed</string><key>Apps</key><array><string>com.x.host</string></array></"
        "dict>"
        "<dict><key>Kind</key><string>MenuCommand</string><key>Title</key><string>None</string></dict>"
        "</array>");
    BuildItemsFromDescription(&desc, apple_, bundle);
    tb::Bundle::setMain(previous);
    // The command ab fills the high bytes and leaves zeros below, giving 0x61620000. Five
    // characters or no command at all give no item. COM.X.HOST does not match com.x.host: unlike
    // kind names, identifiers are compared with case.
    EXPECT_EQ(dump(apple_),
              "menu 128 \"\"\n"
              "  1 \"Short\" cmd=0x61620000 key=- mods=- attrs=0x100 mark=-\n"
              "  2 \"Listed\" cmd=0x71756974 key=- mods=- attrs=0x100 mark=-\n");
}

// A folder's submenu is made at build time but filled only when its populators run, so building a
// menu does not list the folders it names.
TEST_F(ItemKindsTest, FileObjectsResolveTheirAliasAndFoldersGetAFolderMenu) {
    auto bundle = makeBundle();
    dir_.write("stuff/a.txt", "a");
    dir_.write("Tool.app/Contents/Info.plist", plist("<dict/>"));
    // The file has to exist when its alias is made, so each is written above first.
    auto alias = [&](const std::string& rel) {
        auto data = tb::makeAliasData(dir_.file(rel));
        EXPECT_TRUE(data);
        return tb::Plist::data(*data);
    };
    // The alias is made while the file exists and the file is then removed, which leaves a
    // well-formed record that no longer leads anywhere.
    auto gone = tb::makeAliasData(dir_.write("gone.txt", "x"));
    std::filesystem::remove(dir_.file("gone.txt"));
    const tb::Plist desc = tb::Plist::array({
        tb::Plist::dict({{"Kind", tb::Plist::string("FSObject")},
                         {"Title", tb::Plist::string("Stuff")},
                         {"FileAlias", alias("stuff")},
                         {"Key", tb::Plist::string("s")}}),
        tb::Plist::dict({{"Kind", tb::Plist::string("FSObject")},
                         {"Title", tb::Plist::string("Tool")},
                         {"FileAlias", alias("Tool.app")}}),
        tb::Plist::dict({{"Kind", tb::Plist::string("FSObject")},
                         {"Title", tb::Plist::string("Gone")},
                         {"FileAlias", tb::Plist::data(*gone)}}),
        tb::Plist::dict({{"Kind", tb::Plist::string("FSObject")}, {"Title", tb::Plist::string("No alias")}}),
    });
    BuildItemsFromDescription(&desc, apple_, bundle);
    // The entry whose file is gone and the one without an alias add nothing, leaving Stuff and
    // Tool.
    ASSERT_EQ(tb::CountMenuItems(apple_), 2u);
    const tb::MenuRef sub = tb::GetMenuItem(apple_, 1)->submenu;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tb::GetMenuItem(apple_, 2)->submenu, nullptr);  // a package is no folder menu
    EXPECT_EQ(tb::CountMenuItems(sub), 0u);                   // nothing listed before it opens
    // Does by hand what opening the menu would do: the folder is listed now, and true means that a
    // populator was registered for this menu.
    ASSERT_TRUE(RunMenuPopulators(sub));
    // The submenu's id is given out at run time, so it is read back instead of being written into
    // the expected text.
    EXPECT_EQ(dump(sub), "menu " + std::to_string(tb::GetMenuID(sub)) +
                             " \"\"\n"
                             "  1 \"a.txt\" cmd=0xC45F6F70 key=- mods=- attrs=0x104 mark=- "
                             "props=Qilt/fref:<root>/stuff/a.txt\n");
    // The item keeps the title from the description, Stuff, and not the folder's own name, stuff.
    // Its path is stored as a property, as it is on the listed file.
    EXPECT_NE(dump(apple_).find("1 \"Stuff\" cmd=0xC45F6F70 key=s mods=- attrs=0x104 mark=- "
                                "icon=\"<root>/stuff\" props=Qilt/fref:<root>/stuff"),
              std::string::npos)
        << dump(apple_);
}

// The same description is built into two menus, to show that the check records depend on which of
// them is the contextual one.
TEST_F(ItemKindsTest, ContextualKindsCarryTheirPathsAndRegisterTheirChecks) {
    auto bundle = makeBundle();
    tb::MenuRef contextual = nullptr;
    tb::CreateNewMenu(0, 0, &contextual);
    // Has to be set before the build, which compares its target with this menu to decide what the
    // check records hold.
    State().contextualDescMenu = contextual;
    const std::string items =
        "<array>"
        "<dict><key>Kind</key><string>OpenWith</string><key>OpenWith</key><string>/opt/Música.app</string></"
        "dict>"
        "<dict><key>Kind</key><string>OpenWith</string></dict>"
        "<dict><key>Kind</key><string>MoveTo</string><key>MoveTo</key><string>/tmp</string></dict>"
        "<dict><key>Kind</key><string>Gather</string></dict>"
        "<dict><key>Kind</key><string>SelectedFolderContents</string><key>Key</key><string>f</string></dict>"
        "</array>";
    const tb::Plist desc = parse(items);
    BuildItemsFromDescription(&desc, contextual, bundle);
    BuildItemsFromDescription(&desc, apple_, bundle);
    // Five entries give four items, because an OpenWith entry without a path is dropped.
    ASSERT_EQ(tb::CountMenuItems(apple_), 4u);
    // The accented letter shows that a path outside ASCII comes back from the item property
    // unchanged.
    EXPECT_EQ(GetItemPath(apple_, 1, kPropOpenWith).value_or(""), "/opt/Música.app");
    EXPECT_EQ(GetItemPath(apple_, 2, kPropMoveTo).value_or(""), "/tmp");
    EXPECT_EQ(tb::GetMenuItem(apple_, 4)->title, "Folder Contents Stub");
    EXPECT_EQ(tb::GetMenuItem(apple_, 4)->attributes, 0x104u);
    const auto& checks = ItemCheckRecords();
    // Records are appended in build order: 0 to 3 come from the contextual menu, 4 to 7 from
    // apple_.
    ASSERT_EQ(checks.size(), 8u);
    const ItemCheckProc want[] = {CheckAnySelection, CheckMoveToItem, CheckGatherItem,
                                  CheckSelectedFolderContentsItem};
    // Records name an item by its identity, not its position. Menu indexes start at 1, so record i
    // belongs to item i + 1.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(checks[i].menu, 0);  // the contextual description is addressed in its copy
        EXPECT_EQ(checks[i + 4].menu, tb::GetMenuID(apple_));
        EXPECT_EQ(checks[i].item, tb::GetMenuItemIdentity(contextual, tb::MenuItemIndex(i + 1)));
        EXPECT_EQ(checks[i].proc, want[i]);
        EXPECT_EQ(checks[i + 4].proc, want[i]);
    }
    tb::ReleaseMenu(contextual);
}

// The populators below are plain functions with nowhere to keep a log, so this points to the
// running test's vector. It is null outside that test, and calling them then would dereference
// null.
std::vector<std::string>* gRuns = nullptr;
void first(PopulateRecord&, tb::MenuRef) {
    gRuns->push_back("first");
}
// Reads the tag from its own record, which shows that each populator is given the record it was
// registered with. The key has to be there, since the result is dereferenced unchecked.
void second(PopulateRecord& r, tb::MenuRef) {
    gRuns->push_back("second " + *r.keys.findString("tag"));
}

// Follows one menu through the registry's life: nothing registered, two populators, then released.
TEST_F(ItemKindsTest, PopulatorsRunInOrderAndTheRegistryKeepsItsMenusAlive) {
    std::vector<std::string> runs;
    gRuns = &runs;
    tb::MenuRef m = nullptr;
    tb::CreateNewMenu(0, 0, &m);
    EXPECT_FALSE(RunMenuPopulators(m));
    RegisterMenuPopulator(m, PopulateRecord::make(), first);
    RegisterMenuPopulator(m, PopulateRecord::make({{"tag", tb::Plist::string("b")}}), second);
    // One reference is the test's and one the registry's; a second populator on the same menu does
    // not add another.
    EXPECT_EQ(tb::GetMenuRetainCount(m), 2);
    EXPECT_TRUE(RunMenuPopulators(m));
    EXPECT_EQ(runs, (std::vector<std::string>{"first", "second b"}));
    // Drops the registry's reference as well as its records, so the count returns to 1 and the
    // menu has nothing to run.
    ReleasePopulateRegistry();
    EXPECT_EQ(tb::GetMenuRetainCount(m), 1);
    EXPECT_FALSE(RunMenuPopulators(m));
    tb::ReleaseMenu(m);
    // The vector is about to go out of scope, so the pointer must not outlive it.
    gRuns = nullptr;
}

TEST_F(ItemKindsTest, TheAddressItemKeepsNamingItselfWhenItemsAreInsertedBeforeIt) {
    auto bundle = makeBundle();
    // Fixes the text in advance, so the result does not depend on the network of the machine.
    SetCachedIPAddressText("192.0.2.1");
    const tb::Plist desc = parse(
        "<array><dict><key>Kind</key><string>ipaddress</string>"
        "<key>Title</key><string>ignored</string><key>Key</key><string>i</string></dict>"
        "<dict><key>Kind</key><string>AboutThisMac</string></dict></array>");
    BuildItemsFromDescription(&desc, apple_, bundle);
    // The address takes the place of the Title given in the description, while the Key is still
    // used.
    EXPECT_EQ(tb::GetMenuItem(apple_, 1)->title, "192.0.2.1");
    EXPECT_EQ(tb::GetMenuItem(apple_, 1)->command, kCmdCopyIP);
    EXPECT_EQ(tb::GetMenuItem(apple_, 1)->keyChar, 'i');
    // Inserting after position 0 puts an item at the front, so the order becomes Notes, Mail,
    // address, About. A populator that remembered position 1 would now rename Notes.
    tb::InsertMenuItemWithText(apple_, "Mail", 0, 0, kCmdOpen);
    tb::InsertMenuItemWithText(apple_, "Notes", 0, 0, kCmdOpen);
    SetCachedIPAddressText("198.51.100.7");
    RunMenuPopulators(apple_);
    EXPECT_EQ(tb::GetMenuItem(apple_, 1)->title, "Notes");
    EXPECT_EQ(tb::GetMenuItem(apple_, 2)->title, "Mail");
    EXPECT_EQ(tb::GetMenuItem(apple_, 3)->title, "198.51.100.7");
    SetCachedIPAddressText("");
    RunMenuPopulators(apple_);
    EXPECT_EQ(tb::GetMenuItem(apple_, 3)->title, "No IP Address");
    // Drops the made-up text so that it does not outlast this test.
    ForgetCachedIPAddressText();
}

TEST_F(ItemKindsTest, DockMenuComesFromTheBundleAndAnUnreadableOneStaysEmpty) {
    auto bundle = makeBundle({}, plist("<array><dict><key>Kind</key><string>DockMagnification</string></dict>"
                                       "<dict><key>Kind</key><string>DockHiding</string></dict></array>"));
    const tb::Plist desc = parse("<array><dict><key>Kind</key><string>DockMenu</string></dict></array>");
    BuildItemsFromDescription(&desc, apple_, bundle);
    tb::MenuRef sub = tb::GetMenuItem(apple_, 1)->submenu;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tb::CountMenuItems(sub), 2u);
    // One populate record covers the whole submenu, not one for each of its two items.
    EXPECT_EQ(PopulateRecordsOf(sub).size(), 1u);

    // Cuts the resource short under the bundle that is already open; the next build reads it again
    // and meets the broken text.
    dir_.write("Halvard.grwmodule/Contents/Resources/DockMenu.plist", "<plist><array>");
    testing::internal::CaptureStderr();
    BuildItemsFromDescription(&desc, apple_, bundle);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": Cannot create DockMenu ("), std::string::npos) << err;
    // The second build appended its item after the first, so the new one is number 2. It still has
    // a submenu, only an empty one.
    sub = tb::GetMenuItem(apple_, 2)->submenu;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(tb::CountMenuItems(sub), 0u);
    EXPECT_EQ(PopulateRecordsOf(sub).size(), 1u);  // the marks are still registered
}

// On a Linux desktop (halvard-menu) the kinds with nothing behind them are left out: the Dock's
// (no Dock reads its settings), the software update, Location without NetworkManager and System
// Preferences without its application; in any other host they stay.
TEST_F(ItemKindsTest, KindsWithNothingBehindThemAreLeftOutOnTheDesktop) {
    // Gives DockMenu something to show, so its absence on the desktop cannot come from a missing
    // resource.
    auto bundle =
        makeBundle({}, plist("<array><dict><key>Kind</key><string>DockHiding</string></dict></array>"));
    std::string xml = "<array>";
    // No entry has a title, so each item shows its kind's name and the expected strings can list
    // kinds directly.
    for (const char* kind : {"AboutThisMac", "SystemPrefs", "SimpleSystemPrefs", "DockMenu", "DockPrefs",
                             "DockMagnification", "Location", "GetMacOSXSoftware", "ForceQuit"})
        xml += std::string("<dict><key>Kind</key><string>") + kind + "</string></dict>";
    const tb::Plist desc = parse(xml + "</array>");
    // Collects the titles, each followed by a comma, and empties the menu, since the next case
    // would otherwise append to this one's items.
    const auto titles = [&] {
        std::string out;
        for (tb::MenuItemIndex i = 1; i <= tb::CountMenuItems(apple_); ++i)
            out += tb::GetMenuItem(apple_, i)->title + ",";
        tb::DeleteMenuItems(apple_, 1, tb::CountMenuItems(apple_));
        return out;
    };
    // The order matters: the preferences program written for the last case stays on disk, so the
    // cases without it have to come first.
    struct Case {
        const char* name;
        bool desktop;
        bool preferencesInstalled;
        const char* titles;
    } cases[] = {
        {"a toolbox host", false, false,
         "AboutThisMac,SystemPrefs,SimpleSystemPrefs,DockMenu,DockPrefs,DockMagnification,Location,"
         "GetMacOSXSoftware,ForceQuit,"},
        {"the desktop, nothing installed", true, false, "AboutThisMac,ForceQuit,"},
        {"the desktop, the preferences program installed", true, true,
         "AboutThisMac,SystemPrefs,SimpleSystemPrefs,ForceQuit,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.preferencesInstalled)
            dir_.write(
                "tb/user/Applications/Preferences.app/Contents/Info.plist",
                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                "<string>com.apple.systempreferences</string><key>CFBundleSignature</key>"
                "<string>sprf</string><key>CFBundlePackageType</key><string>APPL</string></dict></plist>");
        // The desktop flag is shared by the process, so it is on only during the build and off
        // again before the check.
        tb::SetDesktopHost(c.desktop);
        BuildItemsFromDescription(&desc, apple_, bundle);
        tb::SetDesktopHost(false);
        EXPECT_EQ(titles(), c.titles);
    }
}

}  // namespace

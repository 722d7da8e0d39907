// Halvard's start-up and rebuild: which hosts are left alone, Disabled on the first and on later
// rebuilds, the default description stored at the top level, the two patches, "Refresh" and its
// data, both ways of finding the Apple menu, and the diagnostic lines.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/halvard/Module.h"
#include "platform/toolbox/Exports.h"
#include "platform/toolbox/System.h"
#include "tests/menutools/halvard/HalvardFixture.h"
#include "tests/support/Commands.h"

namespace {

using namespace halvard;
using halvard::test::HalvardFixture;

// The host of this test process, made once (the store learns the host's ID once per process).
tb::BundleRef hostBundle() {
    // Allocated and not deleted, so no destructor removes the folder at exit and the bundle opened
    // from it keeps its files for the whole process.
    static tvx::test::TempFolder* folder = new tvx::test::TempFolder("tvx-halvard-host");
    // The lambda runs on the first call only, so the main bundle is set here just once; every
    // later call merely returns the same reference.
    static tb::BundleRef host = [] {
        folder->write("Writer.app/Contents/Info.plist",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                      "<string>com.x.writer</string></dict></plist>");
        auto b = tb::Bundle::open(folder->file("Writer.app"));
        tb::Bundle::setMain(b);
        return b;
    }();
    return host;
}

// Patching as the module loader does it: the exported function's slot takes the replacement.
void* patchSlot(const void* address, const void* replacement) {
    // Two functions can be patched, the second under the mangled name of UseAppMenuTitleIcon().
    // The caller passes an address, so each name is looked up and compared until one matches. The
    // old slot content is returned for the replacement to chain to; null means that no name
    // matched or that the name has no slot.
    for (const char* name : {"LMGetMenuFlash", "_Z19UseAppMenuTitleIconv"}) {
        if (dlsym(RTLD_DEFAULT, name) != address) continue;
        void** slot = tb::PatchSlot(name);
        if (!slot) return nullptr;
        void* old = *slot;
        *slot = const_cast<void*>(replacement);
        return old;
    }
    return nullptr;
}

// Names passed to the notification hook since SetUp cleared the list, in posting order, so a test
// can count rebuilds by its size.
std::vector<std::string> gPosted;
void recordPost(const std::string& name) {
    gPosted.push_back(name);
}

class ModuleTest : public HalvardFixture {
  protected:
    void SetUp() override {
        // Has to precede the base SetUp: the store keeps the first host ID it learns, so the
        // Writer bundle must already be the main one.
        hostBundle();
        HalvardFixture::SetUp();
        // hostBundle() sets the main bundle only on its first call, so later tests rely on this
        // line to start with the Writer host.
        tb::Bundle::setMain(hostBundle());
        bundle_ = makeBundle("<key>About</key><string>About This Computer</string>");
        // The default description the tests count against: three items for the Apple menu and one
        // for the contextual menu. The title About is a key into the strings given to makeBundle,
        // which is why the menu shows "About This Computer".
        dir_.write(
            "Halvard.grwmodule/Contents/Resources/Halvard.plist",
            plist("<dict><key>MenuDesc</key><array>"
                  "<dict><key>Kind</key><string>AboutThisMac</string><key>Title</key><string>About</string></"
                  "dict>"
                  "<dict><key>Kind</key><string>Separator</string></dict>"
                  "<dict><key>Kind</key><string>SimpleSystemPrefs</string></dict></array>"
                  "<key>ContextualMenuDesc</key><array><dict><key>Kind</key><string>Gather</string></dict>"
                  "</array></dict>"));
        // The host's own item. Its command 'abtm' matters as well as its title, because the 0x1015
        // case finds the Apple menu through an About item.
        tb::AppendMenuItemWithText(apple_, "Host's About", 0, tb::fourCC("abtm"));
        // Saved before the two hooks are replaced, so that TearDown can put the former ones back.
        saved_ = Hooks();
        Hooks().patchCreate = patchSlot;
        Hooks().postNotification = recordPost;
        gPosted.clear();
        // Set for each test, since BothSystemVersionsFindTheAppleMenu leaves another version
        // behind.
        tb::SetSystemVersionSetting(0x1040);
    }
    void TearDown() override {
        // The patches stay in their slots for the rest of the process, as in a host.
        Hooks() = saved_;
        HalvardFixture::TearDown();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& i : apple_->items()) out.push_back(i.title);
        return out;
    }
    ModuleHooks saved_;
    tb::BundleRef bundle_;
};

TEST_F(ModuleTest, TheFirstRebuildReplacesTheAppleMenuAndStoresTheDefault) {
    // The capture spans both start-up and the run loop, so the format check at the end sees the
    // diagnostics of both.
    testing::internal::CaptureStderr();
    HalvardBundleMain(bundle_);
    EXPECT_EQ(titles(), std::vector<std::string>{"Host's About"});  // nothing before the run loop runs
    driver_->enterRunLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    // One title per description entry: About goes through the bundle's strings, the separator has
    // an empty title, and the entry without a Title shows its Kind.
    EXPECT_EQ(titles(), (std::vector<std::string>{"About This Computer", "", "SimpleSystemPrefs"}));
    EXPECT_NE(State().commandHandler, nullptr);
    EXPECT_EQ(gPosted, std::vector<std::string>{kAppMenuTitleChangedNotification});
    EXPECT_EQ(tb::CountMenuItems(State().contextualDescMenu), 1u);
    // The system's own interpreter: its start-up is quick.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // Only this check depends on Python; without it the rest of the test still runs. The stored
    // file is parsed by plistlib, so it must be a real property list with both descriptions at its
    // top level.
    if (tvx::test::onPath(python.c_str())) {
        const std::string out =
            tvx::test::capture(python +
                               " -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                               "print(d['MenuDesc'][0]['Kind'], d['ContextualMenuDesc'][0]['Kind'])\" '" +
                               dir_.file("cfg/torvanex/com.quillet.halvard.plist") + "'");
        EXPECT_EQ(out, "AboutThisMac Gather\n");
    }
    // Every captured line has to begin with digits, a colon and a space.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_search(line, std::regex("^[0-9]+: "))) << line;
}

TEST_F(ModuleTest, HostsLeftAloneStayAsTheyWereAlsoAfterARefresh) {
    struct Case {
        const char* name;
        bool systemUIServer;
        bool excluded;
    } cases[] = {{"system UI server", true, false}, {"excluded", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes each case a first start; otherwise the second would begin with the state the first
        // one left.
        ResetModuleState();
        tvx::test::TempFolder other("tvx-halvard-ui");
        other.write(
            "UI.app/Contents/Info.plist",
            plist("<dict><key>CFBundleIdentifier</key><string>com.apple.systemuiserver</string></dict>"));
        if (c.systemUIServer) tb::Bundle::setMain(tb::Bundle::open(other.file("UI.app")));
        if (c.excluded) AppPrefsExcludeBundle(kHalvardDomain, nullptr, nullptr, false);
        HalvardBundleMain(bundle_);
        driver_->enterRunLoop();
        // Refresh must not be a way around the exclusion, so the menu is checked only after
        // start-up and a Refresh have both had their chance.
        HalvardBundleMessage("Refresh", nullptr);
        EXPECT_EQ(titles(), std::vector<std::string>{"Host's About"});
        EXPECT_EQ(State().commandHandler, nullptr);
        // Restored before the temporary folder goes out of scope, so the main bundle never refers
        // to a removed folder and the next case starts as the Writer host.
        tb::Bundle::setMain(hostBundle());
        if (c.excluded) AppPrefsUnexcludeID(kHalvardDomain, AppPrefsGetBundleID(nullptr));
    }
}

TEST_F(ModuleTest, DisabledHoldsOnlyUntilTheAppleMenuWasReplaced) {
    const ApplicationID host;
    // Set before HalvardBundleMain so that the very first rebuild already finds it.
    AppPrefsSetBoolean(kHalvardDomain, host, "Disabled", true);
    HalvardBundleMain(bundle_);
    driver_->enterRunLoop();
    EXPECT_EQ(titles(), std::vector<std::string>{"Host's About"});
    EXPECT_EQ(State().commandHandler, nullptr);
    EXPECT_EQ(tb::CountMenuItems(State().contextualDescMenu),
              1u);  // the contextual description is still built
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_EQ(titles(), std::vector<std::string>{"Host's About"});

    // With the setting cleared, the next Refresh makes up for the replacement skipped so far, and
    // the three described items appear. From then on the setting no longer has an effect.
    AppPrefsSetBoolean(kHalvardDomain, host, "Disabled", false);
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_EQ(titles().size(), 3u);
    AppPrefsSetBoolean(kHalvardDomain, host, "Disabled", true);
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_EQ(titles().size(), 3u);  // once replaced, it stays replaced
    EXPECT_NE(State().commandHandler, nullptr);
}

TEST_F(ModuleTest, RefreshRebuildsForThisHostOrForEveryHost) {
    HalvardBundleMain(bundle_);
    driver_->enterRunLoop();
    // Taken after the first rebuild, so the counts below are relative to it.
    const int before = RebuildCount();
    // Encodes ASCII text as UTF-16 in two forms: with a byte order mark and low byte first, or
    // without a mark and high byte first. The letter c becomes 63 00 in the first form and 00 63
    // in the second. Other characters would need a real high byte.
    auto utf16 = [](const std::string& s, bool bom) {
        tb::PlistData d;
        if (bom) d = {0xFF, 0xFE};
        for (char c : s) {
            if (bom) {
                d.push_back(std::uint8_t(c));
                d.push_back(0);
            } else {
                d.push_back(0);
                d.push_back(std::uint8_t(c));
            }
        }
        return d;
    };
    const std::string me = AppPrefsGetBundleID(nullptr).str();
    // A single byte cannot form a UTF-16 unit, which makes odd the data that fails to convert.
    const tb::PlistData other = utf16("com.x.other", false), mine = utf16(me, true), odd = {0x00};
    EXPECT_EQ(HalvardBundleMessage("Refresh", &other), 0);
    EXPECT_EQ(RebuildCount(), before);
    // The message name is case-sensitive. An unknown name and another host's ID both return 0
    // without a rebuild, so the return value does not tell whether anything happened.
    EXPECT_EQ(HalvardBundleMessage("refresh", nullptr), 0);
    EXPECT_EQ(RebuildCount(), before);
    HalvardBundleMessage("Refresh", &mine);
    EXPECT_EQ(RebuildCount(), before + 1);
    HalvardBundleMessage("Refresh", &odd);  // data that does not convert counts as none
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_EQ(RebuildCount(), before + 3);
    // One post for the rebuild at start-up and one for each of the three accepted Refresh
    // messages; the ignored ones post nothing.
    EXPECT_EQ(gPosted.size(), 4u);
}

TEST_F(ModuleTest, FadeMenuStopsTheBlinkAndAppMenuIconReachesTheTitle) {
    const ApplicationID host;
    AppPrefsSetBoolean(kHalvardDomain, host, "FadeMenu", true);
    HalvardBundleMain(bundle_);
    driver_->enterRunLoop();
    // Called through the exported function, so this value shows that the replacement in the slot
    // is in effect.
    EXPECT_EQ(tb::MenuFlashCount(), 0);
    AppPrefsSetBoolean(kHalvardDomain, host, "FadeMenu", false);
    HalvardBundleMessage("Refresh", nullptr);
    // The patch stays in its slot, so switching the setting off has to restore the blink count
    // through Refresh alone.
    EXPECT_EQ(tb::MenuFlashCount(), 3);
    EXPECT_FALSE(UseAppMenuTitleIcon());
    AppPrefsSetBoolean(kHalvardDomain, host, "AppMenuIcon", true);
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_TRUE(UseAppMenuTitleIcon());
    AppPrefsSetBoolean(kHalvardDomain, host, "AppMenuIcon", false);
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_FALSE(UseAppMenuTitleIcon());
}

TEST_F(ModuleTest, BothSystemVersionsFindTheAppleMenu) {
    struct Case {
        std::int32_t version;
        // Whether start-up takes an Apple menu at all. The table brackets both limits: 0x100F is
        // too early and 0x1015 starts, while laterSystem turns true between 0x1015 and 0x1020.
        bool starts;
        bool laterSystem;
    } cases[] = {{0x100F, false, false}, {0x1015, true, false}, {0x1020, true, true}, {0x1040, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ResetModuleState();
        tb::SetSystemVersionSetting(c.version);
        HalvardBundleMain(bundle_);
        driver_->enterRunLoop();
        EXPECT_EQ(State().appleMenu != nullptr, c.starts);
        EXPECT_EQ(State().laterSystem, c.laterSystem);
        if (c.starts) {
            EXPECT_EQ(titles().front(), "About This Computer");
        }
        // Empties the menu and puts the host's item back, so the next version meets an untouched
        // host menu with an About item to find.
        DeleteItemsAndSubmenus(apple_, 1, tb::CountMenuItems(apple_));
        tb::AppendMenuItemWithText(apple_, "Host's About", 0, tb::fourCC("abtm"));
    }
    // 10.1 without an About item: the two lines, and the next Refresh tries again.
    ResetModuleState();
    tb::SetSystemVersionSetting(0x1015);
    DeleteItemsAndSubmenus(apple_, 1, tb::CountMenuItems(apple_));
    testing::internal::CaptureStderr();
    HalvardBundleMain(bundle_);
    driver_->enterRunLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    // The pattern wants the two lines directly after each other and in this order; the error
    // number may be anything, negative included.
    EXPECT_TRUE(
        std::regex_search(err, std::regex("^[0-9]+: Cannot find Apple menu \\(err=-?[0-9]+\\)\n"
                                          "[0-9]+: \\[HV\\] Initialize couldnt find the apple menu\n$")))
        << err;
    EXPECT_EQ(State().appleMenu, nullptr);
    // Only the item is put back, with no second start-up: the failed search must not have been
    // remembered as final.
    tb::AppendMenuItemWithText(apple_, "Host's About", 0, tb::fourCC("abtm"));
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_EQ(State().appleMenu, apple_);
}

TEST_F(ModuleTest, OnlyAMenuMarkedAsTheAppleMenuIsTaken) {
    // A program whose bar begins with its own menu (Restart, Quit) has no Apple menu: Halvard
    // leaves that menu as it is and says so.
    tb::SetAppleMenu(nullptr);
    // Drops any menu already remembered, so that start-up has to search and cannot fall back on an
    // earlier result.
    State().appleMenu = nullptr;
    testing::internal::CaptureStderr();
    HalvardBundleMain(bundle_);
    driver_->enterRunLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(titles(), std::vector<std::string>{"Host's About"});
    EXPECT_EQ(State().appleMenu, nullptr);
    // Without a menu no command handler may be installed either, so the host's own commands stay
    // with the host.
    EXPECT_EQ(State().commandHandler, nullptr);
    EXPECT_NE(err.find("[HV] Initialize couldnt find the apple menu"), std::string::npos) << err;
    // Once the program marks its Apple menu, the next Refresh takes that one.
    tb::SetAppleMenu(apple_);
    HalvardBundleMessage("Refresh", nullptr);
    EXPECT_EQ(State().appleMenu, apple_);
    EXPECT_EQ(titles().front(), "About This Computer");
}

}  // namespace

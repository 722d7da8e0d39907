// KeystaveModule in a real host: tb-host loads it from the user's modules folder and a script
// types keys; the action log tells what the menus performed and what the field received.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/graftwork/ModuleLoader.h"
#include "platform/toolbox/Application.h"
#include "platform/toolbox/MenuFile.h"
#include "platform/toolbox/script/Driver.h"
#include "tests/support/Commands.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using tvx::test::capture;

// Both the hosted tests and the in-process test load their menus from this fixture, so the menu
// and item numbers expected below, such as menu=129 item=1, must stay in step with that file.
const std::string kMenus = std::string(TVX_SOURCE_DIR) + "/tests/fixtures/graftwork/host.menus";

// Each test gets a temporary root holding a small application bundle, its own config and data
// folders, and no module. installModule() adds the module, and host() starts a new process for
// every script, so state passes between runs only through files under root_.
class KeystaveHost : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "tb/user");
        root_.write("Host.app/Contents/Info.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                    "<key>CFBundleIdentifier</key><string>org.tvx.test.host</string>"
                    "<key>CFBundleName</key><string>Host</string></dict></plist>");
    }

    // The copy has no overwrite option, so calling this twice without removing the modules folder
    // in between throws on the first file that already exists.
    void installModule() {
        const fs::path modules = root_ / "tb/user/Graftwork Modules";
        fs::create_directories(modules);
        fs::copy(KEYSTAVE_BUNDLE, modules / "KeystaveModule.grwmodule", fs::copy_options::recursive);
    }

    // This text is put in front of a shell command, so the variables reach that child process
    // alone and this process keeps its own. The single quotes keep spaces in a path together.
    std::string env() const {
        return "env TB_ROOT='" + root_ / "tb" + "' XDG_CONFIG_HOME='" + root_ / "config" +
               "' XDG_DATA_HOME='" + root_ / "data" + "' ";
    }

    // The action log of tb-host running `script` (one action a line).
    std::string host(const std::string& script, const std::string& flags = {}) {
        const std::string file = root_.write("keys.script", script);
        return capture(env() + TB_HOST + " --bundle '" + root_ / "Host.app" + "' --menus '" + kMenus + "' " +
                       flags + " '" + file + "'");
    }

    tvx::test::TempFolder root_{"keystave"};
};

struct KeyCase {
    const char* what;
    const char* script;
    const char* flags;
    bool withModule;
    const char* performed;  // the command line expected, or null when nothing may be performed
    const char* field;      // the field's last text line expected, or null when it must not change
};

TEST_F(KeystaveHost, KeysReachTheMenusFirstOnlyWhereTheyShould) {
    // 0x800 is option and 0x100 is command. The Delete cases type an x first so that the two
    // outcomes differ: a plain Delete empties the field, while command-Delete goes to the menu and
    // leaves x as the last text logged.
    const KeyCase cases[] = {
        {"option-D performs its item, the field stays empty", "key kcod=2 kmod=0x800 chars=d", "", true,
         "command dash menu=129 item=1", nullptr},
        {"without the module the field takes option-D", "key kcod=2 kmod=0x800 chars=d", "", false, nullptr,
         "field \"d\""},
        {"plain Delete reaches the field although an item has it", "key kcod=7 chars=x\nkey kcod=51 kmod=0",
         "", true, nullptr, "field \"\""},
        {"command-Delete performs its item", "key kcod=7 chars=x\nkey kcod=51 kmod=0x100", "", true,
         "command clr! menu=129 item=3", "field \"x\""},
        {"a key the main menu declines reaches the field", "key kcod=2 kmod=0x800 chars=d",
         "--decline-key-equivalents", true, nullptr, "field \"d\""},
        {"an unmatched key reaches the field", "key kcod=12 kmod=0x800 chars=q", "", true, nullptr,
         "field \"q\""},
        {"a host without the framework layer is left alone", "key kcod=2 kmod=0x800 chars=d", "--no-appkit",
         true, nullptr, "field \"d\""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withModule) installModule();
        const std::string log = host(c.script, c.flags);
        if (c.performed)
            EXPECT_NE(log.find(c.performed), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("command "), std::string::npos) << log;
        // The field is logged as it changes, so only the last entry gives its final text. When
        // that line has no newline after it, npos minus last is still longer than the rest of the
        // log, and substr takes everything to the end.
        const std::size_t last = log.rfind("field ");
        if (c.field)
            EXPECT_EQ(log.substr(last, log.find('\n', last) - last), c.field) << log;
        else
            EXPECT_EQ(last, std::string::npos) << log;
        // The next case must start without the module, because withModule false only means that
        // nothing is installed, and a later installModule() needs the destination to be free.
        fs::remove_all(root_ / "tb/user/Graftwork Modules");
    }
}

TEST_F(KeystaveHost, TheHookIsInstalledOnlyInFrameworkHostsNotExcluded) {
    installModule();
    EXPECT_NE(host("").find("module KeystaveModule.grwmodule\nslot sendEvent: patched"), std::string::npos);
    EXPECT_NE(host("", "--no-appkit").find("slot sendEvent: unpatched"), std::string::npos);
    // The command runs with the same env() as the host, so the exclusion is kept under this test's
    // own folders. The module stays installed, which leaves the exclusion as the one difference
    // from the first run.
    ASSERT_EQ(tvx::test::run(env() + APPPREFS + " exclude com.quillet.keystave '" + root_ / "Host.app" + "'"),
              0);
    EXPECT_NE(host("").find("slot sendEvent: unpatched"), std::string::npos);
}

// In this process: events the module has nothing to do with reach the application's own handling
// unchanged (the same object), and so does a key down with no toolbox event behind it.
TEST(KeystaveInProcess, OtherEventsPassUnchanged) {
    tvx::test::TempFolder root("keystave-inproc");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    tb::test::Driver driver;
    ASSERT_EQ(tb::CreateMenuBarFromFile(kMenus), tb::noErr);
    std::vector<const tb::objc::EventObject*> delivered;
    // The handler stands for the application's own event handling and keeps addresses only.
    // Comparing addresses proves that the very same object came through, so the event objects
    // below must outlive the comparison.
    tb::app::RegisterApplication([&](tb::objc::EventObject& e) { delivered.push_back(&e); });
    fs::create_directories(root / "user/Graftwork Modules");
    fs::copy(KEYSTAVE_BUNDLE, root / "user/Graftwork Modules/KeystaveModule.grwmodule",
             fs::copy_options::recursive);
    ASSERT_EQ(grw::GRWLoadModulesIn(root / "user", "Graftwork Modules").size(), 1u);
    // Without the patch all events would simply arrive at the handler, and the pass-through half
    // of the test would prove nothing about the module.
    ASSERT_TRUE(tb::app::SendEventIsPatched());

    auto mouse = tb::objc::makeEventObject(1, tb::CreateEvent(tb::kEventClassMouse, tb::kEventMouseDown));
    auto bare = tb::objc::makeEventObject(tb::objc::NSKeyDown, nullptr);
    auto optionD = tb::CreateEvent(tb::kEventClassKeyboard, tb::kEventRawKeyDown);
    optionD->set(tb::kEventParamKeyCode, std::uint32_t(2));
    optionD->set(tb::kEventParamKeyModifiers, std::uint32_t(tb::optionKey));
    optionD->set(tb::kEventParamKeyMacCharCodes, std::string("d"));
    // This shares the option-D event with keyDown and differs only in the object's type, so it
    // shows that a matching key is not enough: the object must be a key down too.
    auto keyUp = tb::objc::makeEventObject(11, optionD);  // a key up carrying a matching key
    auto keyDown = tb::objc::makeEventObject(tb::objc::NSKeyDown, optionD);
    // Four events go in and three are expected back. The missing one is keyDown, and the blink
    // line in the driver's log shows that it was used for item 1 of menu 129 and not merely lost.
    for (auto* e : {mouse.get(), bare.get(), keyUp.get(), keyDown.get()}) tb::app::SendEvent(*e);
    EXPECT_EQ(delivered, (std::vector<const tb::objc::EventObject*>{mouse.get(), bare.get(), keyUp.get()}));
    EXPECT_NE(driver.logText().find("blink menu=129 item=1"), std::string::npos) << driver.logText();
}

}  // namespace

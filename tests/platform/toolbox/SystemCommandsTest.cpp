// The system's own handling of its Apple-menu commands: every command is recorded; About shows
// an alert, the preferences commands open the preferences application, the Dock commands change
// the Dock state; power commands say why when no login manager answers (PowerCommandsTest.cpp
// has one answering).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Dock.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/RecentItems.h"
#include "platform/toolbox/SystemCommands.h"
#include "tests/support/TempFolder.h"

namespace {

using tb::fourCC;

class SystemCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TB_ROOT", dir_.file("tb").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir_.file("cfg").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
        tb::SetSimulatedLaunch(true);
        tb::ClearSimulatedLaunches();
        tb::ClearPerformedSystemCommands();
        tb::SetAlertObserver([this](tb::AlertType, const std::string& title, const std::string&) {
            alerts_.push_back(title);
        });
    }
    void TearDown() override {
        tb::SetAlertObserver(nullptr);
        tb::SetSimulatedLaunch(false);
    }
    void perform(const char* command) {
        tb::PerformSystemCommand(tb::HICommand{0, tb::fourCharCode(command), nullptr, 0});
    }
    tvx::test::TempFolder dir_{"tvx-syscmd"};
    std::vector<std::string> alerts_;
};

// Whether the desktop's recently-used list holds `path`, as an application or a document.
bool recentlyUsed(const std::string& path) {
    for (int kind : {tb::kRecentApplications, tb::kRecentDocuments})
        for (const auto& item : tb::LSCopyRecentItems(kind))
            if (item.path == path) return true;
    return false;
}

TEST_F(SystemCommandsTest, DockCommandsChangeTheDockState) {
    const struct {
        const char* command;
        tb::DockState after;
    } steps[] = {
        {"dokm", {true, false, "bottom"}}, {"dokh", {true, true, "bottom"}},
        {"dlft", {true, true, "left"}},    {"drig", {true, true, "right"}},
        {"dokm", {false, true, "right"}},  {"dbtm", {false, true, "bottom"}},
    };
    for (const auto& s : steps) {
        perform(s.command);
        EXPECT_EQ(tb::CopyDockState(), s.after) << s.command;
    }
    EXPECT_EQ(tb::PerformedSystemCommands().size(), std::size(steps));
}

TEST_F(SystemCommandsTest, AboutAlertsPreferencesAndForceQuitOpenTheirPrograms) {
    perform("abtm");
    EXPECT_EQ(alerts_, std::vector<std::string>{"About This Computer"});
    // No preferences application installed: nothing is launched.
    perform("sysp");
    EXPECT_TRUE(tb::SimulatedLaunches().empty());
    dir_.write("tb/user/Applications/Prefs.app/Contents/Info.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
               "<string>prefs</string><key>CFBundleSignature</key><string>sprf</string></dict></plist>");
    dir_.write("tb/user/Applications/Prefs.app/Contents/Linux/prefs", "");
    for (const char* c : {"sysp", "dokp", "nprf"}) perform(c);
    ASSERT_EQ(tb::SimulatedLaunches().size(), 3u);
    EXPECT_EQ(tb::SimulatedLaunches()[0].path, dir_.file("tb/user/Applications/Prefs.app"));
    // Force Quit… opens the window of the desktop's running applications.
    const std::string program = dir_.write("bin/tvx-force-quit", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    ::setenv("TB_PROGRAM_DIR", dir_.file("bin").c_str(), 1);
    perform("apwn");
    ::unsetenv("TB_PROGRAM_DIR");
    ASSERT_EQ(tb::SimulatedLaunches().size(), 4u);
    EXPECT_EQ(tb::SimulatedLaunches()[3].path, program);
    // The suite's own helpers are none of the person's recent items; what the person opens is.
    EXPECT_FALSE(recentlyUsed(dir_.file("tb/user/Applications/Prefs.app")));
    EXPECT_FALSE(recentlyUsed(program));
    tb::LSOpenApplication(dir_.file("tb/user/Applications/Prefs.app"), {});
    EXPECT_TRUE(recentlyUsed(dir_.file("tb/user/Applications/Prefs.app")));
}

// Where no login manager answers (a system bus of the test's own where nothing listens, never the
// machine's), each power command says so; told to record only, they say nothing.
TEST_F(SystemCommandsTest, PowerCommandsSayWhyWithoutALoginManagerAndOnlyRecordWhenTold) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_.file("no-bus")).c_str(), 1);
    ::setenv("XDG_SESSION_ID", "c7", 1);
    EXPECT_EQ(tb::PowerCommandsSetting(), "");
    for (const char* c : {"slep", "rrst", "rsdn", "rest", "shut", "logo", "rlgo", "swlo", "soft"}) perform(c);
    EXPECT_EQ(tb::PerformedSystemCommands().size(), 9u);
    EXPECT_EQ(alerts_, (std::vector<std::string>{"Sleep is not available", "Restart is not available",
                                                 "Shut Down is not available", "Restart is not available",
                                                 "Shut Down is not available", "Log Out is not available",
                                                 "Log Out is not available", "Log Out is not available"}));
    EXPECT_TRUE(tb::SimulatedLaunches().empty());
    alerts_.clear();
    dir_.write("cfg/torvanex/org.tvx.toolbox.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PowerCommands</key>"
               "<string>record</string></dict></plist>");
    EXPECT_EQ(tb::PowerCommandsSetting(), "record");
    for (const char* c : {"slep", "rsdn", "rlgo"}) perform(c);
    EXPECT_TRUE(alerts_.empty());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::unsetenv("XDG_SESSION_ID");
}

}  // namespace

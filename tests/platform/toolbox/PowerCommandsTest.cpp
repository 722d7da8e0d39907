// The power commands of the Apple menu through the login manager, answered by a stand-in owning
// org.freedesktop.login1 on a bus of the test's own (DBUS_SYSTEM_BUS_ADDRESS points at the
// session bus of dbus-run-session: never the machine's own). The "…" forms ask first and act only
// when the person chose the action; the plain forms and Sleep act at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/SystemCommands.h"
#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

class PowerCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(session) << "run under dbus-run-session";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
        ::setenv("XDG_CONFIG_HOME", dir_.file("cfg").c_str(), 1);
        ::setenv("XDG_SESSION_ID", "c7", 1);
        std::vector<std::string> args{
            "/usr/bin/python3", std::string(TVX_SOURCE_DIR) + "/tests/platform/desktop/desktop-standins.py",
            log(), "logind"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&standin_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(await("\"ready\": true"));
        tb::SetConfirmObserver(
            [this](tb::AlertType, const std::string& title, const std::string&, const std::string& action) {
                asked_.push_back(title + " / " + action);
                return answer_;
            });
    }
    void TearDown() override {
        tb::SetConfirmObserver(nullptr);
        ::kill(standin_, SIGTERM);
        ::waitpid(standin_, nullptr, 0);
    }
    std::string log() const { return dir_.file("calls.log"); }
    std::string logText() const {
        std::ifstream in(log());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool await(const std::string& text) const {
        for (int i = 0; i < 1000; ++i) {
            if (logText().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int calls() const {
        const std::string t = logText();
        int n = 0;
        for (std::size_t at = t.find("\"call\""); at != std::string::npos; at = t.find("\"call\"", at + 1))
            ++n;
        return n;
    }
    static void perform(const char* command) {
        tb::PerformSystemCommand(tb::HICommand{0, tb::fourCharCode(command), nullptr, 0});
    }
    tvx::test::TempFolder dir_{"tvx-power"};
    pid_t standin_ = 0;
    bool answer_ = false;
    std::vector<std::string> asked_;
};

TEST_F(PowerCommandsTest, TheLoginManagerActsAfterTheUsualConfirmation) {
    // Cancelled: nothing is asked of the login manager.
    for (const char* c : {"rsdn", "rrst", "rlgo"}) perform(c);
    EXPECT_EQ(asked_, (std::vector<std::string>{
                          "Are you sure you want to shut down your computer now? / Shut Down",
                          "Are you sure you want to restart your computer now? / Restart",
                          "Are you sure you want to quit all applications and log out now? / Log Out"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls(), 0) << logText();
    // Confirmed: each acts, interactively (the login manager may ask for authorisation).
    answer_ = true;
    perform("rsdn");
    EXPECT_TRUE(await(R"({"call": "PowerOff", "interactive": true, "service": "logind"})")) << logText();
    perform("rrst");
    EXPECT_TRUE(await(R"({"call": "Reboot", "interactive": true, "service": "logind"})")) << logText();
    perform("rlgo");
    EXPECT_TRUE(await(R"({"call": "TerminateSession", "service": "logind", "session": "c7"})")) << logText();
    // The plain forms and Sleep act at once, without asking.
    asked_.clear();
    perform("slep");
    EXPECT_TRUE(await(R"({"call": "Suspend", "interactive": true, "service": "logind"})")) << logText();
    perform("shut");
    EXPECT_TRUE(await(R"({"call": "PowerOff", "interactive": false, "service": "logind"})")) << logText();
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(calls(), 5) << logText();
}

}  // namespace

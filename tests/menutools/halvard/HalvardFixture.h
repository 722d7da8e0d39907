// A private world for Halvard's menu code: its own toolbox root and settings folder, a scripted
// toolbox driver on a fake clock, a host Apple menu and a module bundle made on demand.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemKinds.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Volumes.h"
#include "platform/toolbox/script/Driver.h"
#include "platform/toolbox/script/Dump.h"
#include "tests/support/TempFolder.h"

namespace halvard::test {

// No desktop service of the machine's is ever reached from these tests (set before any test runs):
// the tests that talk to the desktop's services give them buses of their own.
inline const bool kNoMachineBuses = [] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tvx-test-bus", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tvx-test-bus", 1);
    return true;
}();

class HalvardFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir_.file("cfg").c_str(), 1);
        ::setenv("TB_ROOT", dir_.file("tb").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);  // the recently-used list too
        driver_ = std::make_unique<tb::test::Driver>(dir_.path());
        ResetModuleState();
        ClearFolderListingCache();
        tb::SetSimulatedMountInfo(std::nullopt);
        ASSERT_EQ(tb::CreateNewMenu(128, 0, &apple_), tb::noErr);
        tb::InsertMenu(apple_, 0);
        tb::SetAppleMenu(apple_);
        tb::ReleaseMenu(apple_);
        State().appleMenu = apple_;
    }
    void TearDown() override {
        ResetModuleState();
        tb::SetSimulatedMountInfo(std::nullopt);
        driver_.reset();
    }

    // The module bundle, with a strings table and the resources a test gives.
    tb::BundleRef makeBundle(const std::string& strings = {}, const std::string& dockMenu = {}) {
        const std::string b = "Halvard.grwmodule/Contents/";
        dir_.write(b + "Info.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                   "<string>com.quillet.halvard</string></dict></plist>");
        if (!strings.empty())
            dir_.write(b + "Resources/Localizable.strings",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + strings + "</dict></plist>");
        if (!dockMenu.empty()) dir_.write(b + "Resources/DockMenu.plist", dockMenu);
        return tb::Bundle::open(dir_.file("Halvard.grwmodule"));
    }

    std::string dump(tb::MenuRef menu) const { return tb::test::dumpMenu(menu, dir_.path()); }

    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
    }
    static tb::Plist parse(const std::string& body) {
        auto p = tb::parsePlistXml(plist(body));
        EXPECT_TRUE(p) << body;
        return p ? *p : tb::Plist::array();
    }

    std::string itemsFolder() const { return dir_.file("tb/user/Halvard Items"); }

    // Waits (ten seconds at most) until a file holds the text; what another process writes.
    static bool awaitText(const std::string& path, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(path);
            const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (body.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A named pipe a child process reads its go-ahead from: it waits until release() writes.
    std::string makeGate(const std::string& rel) const {
        const std::string p = dir_.file(rel);
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    static void release(const std::string& gate) { std::ofstream(gate) << "go\n"; }

    // Runs `body` as a user without privileges, for whom access rights hold (root may write
    // anything): as root in a child process that hands the test's folder to the user nobody and
    // becomes that user; otherwise right here. What fails in the child fails the test. Where that
    // user cannot reach the test's folder (a TMPDIR private to root), the test is skipped.
    void asUnprivilegedUser(const std::function<void()>& body) {
        if (::geteuid() != 0) {
            body();
            return;
        }
        constexpr uid_t kNobody = 65534;
        constexpr int kUnreachable = 77;
        const auto chownAll = [&](uid_t uid) {
            ::lchown(dir_.path().c_str(), uid, uid);
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
                ::lchown(e.path().c_str(), uid, uid);
        };
        chownAll(kNobody);
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(3);
            if (::access(dir_.path().c_str(), X_OK) != 0) ::_exit(kUnreachable);
            body();
            std::fflush(stdout);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        chownAll(0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kUnreachable)
            GTEST_SKIP() << "the user nobody cannot reach " << dir_.path() << " (a folder above is private)";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the part run as the user nobody failed (wait status " << status << ")";
    }

    tvx::test::TempFolder dir_{"tvx-halvard"};
    std::unique_ptr<tb::test::Driver> driver_;
    tb::MenuRef apple_ = nullptr;
};

}  // namespace halvard::test

// Launching with an Apple event: the event travels in a sealed memory file the child inherits and
// reaches the launched program's Apple-event handler first. The receiving side takes only a
// sealed memory file of bounded size. Runs in a session bus of its own (dbus-run-session).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Launch.h"
#include "platform/toolbox/Menus.h"
#include "tests/support/TempFolder.h"

namespace {

// Launches are remembered in the recently-used list: the whole program runs in a home of its own,
// so no test adds to the user's list (or any other folder of theirs), and it goes at the end.
class PrivateHome : public ::testing::Environment {
  public:
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            ::setenv(name, home_.mkdir(name).c_str(), 1);
    }

  private:
    tvx::test::TempFolder home_{"launch-event-home"};
};
[[maybe_unused]] ::testing::Environment* const privateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (at most ten seconds) until the file holds the text.
std::string awaitText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
        const std::string t = readText(path);
        if (t.find(text) != std::string::npos) return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return readText(path);
}

int memoryFile(std::size_t size, int seals) {
    const int fd = ::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::vector<std::uint8_t> bytes(size, 0x41);
    if (size && ::write(fd, bytes.data(), size) != ssize_t(size)) return -1;
    if (seals) ::fcntl(fd, F_ADD_SEALS, seals);
    return fd;
}

tb::AEDesc revealEvent(const std::string& path) {
    tb::AEDesc event = tb::CreateAppleEvent(tb::fourCC("misc"), tb::fourCC("mvis"), tb::AEDesc{});
    tb::AEPutParamDesc(
        event, tb::keyDirectObject,
        tb::MakeDesc(tb::typeFSRef, tb::encodeMenuFileRef(tb::MenuFileRef{path, 0, 0, false})));
    return event;
}

TEST(LaunchEvent, OnlyASealedMemoryFileOfBoundedSizeIsTaken) {
    constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    tvx::test::TempFolder dir("launch-event");
    const struct {
        const char* what;
        int fd;
        bool taken;
    } cases[] = {
        {"sealed", memoryFile(64, kSealed), true},
        {"sealed at the cap", memoryFile(tb::kAEMaxEventBytes, kSealed), true},
        {"past the cap", memoryFile(tb::kAEMaxEventBytes + 1, kSealed), false},
        {"writable", memoryFile(64, F_SEAL_SHRINK | F_SEAL_GROW), false},
        {"empty", memoryFile(0, kSealed), false},
        {"a plain file", ::open((dir.path() + "/f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600), false},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.fd, 0) << c.what;
        const auto bytes = tb::readLaunchEventFile(c.fd);
        EXPECT_EQ(bytes.has_value(), c.taken) << c.what;
        ::close(c.fd);
    }

    // A variable that names no such file is removed and gives nothing; the descriptor stays open.
    const int stdinCopy = ::dup(0);
    ::setenv(tb::kLaunchEventVariable, std::to_string(stdinCopy).c_str(), 1);
    EXPECT_FALSE(tb::TakeLaunchEventBytes());
    EXPECT_EQ(std::getenv(tb::kLaunchEventVariable), nullptr);
    EXPECT_NE(::fcntl(stdinCopy, F_GETFD), -1) << "the descriptor is not ours to close";
    ::close(stdinCopy);
    for (const char* bad : {"", "3x", "-4", "99999999999"}) {
        ::setenv(tb::kLaunchEventVariable, bad, 1);
        EXPECT_FALSE(tb::TakeLaunchEventBytes()) << bad;
    }
}

TEST(LaunchEvent, TheSimulatedBackEndRecordsTheEvent) {
    const std::string recent = std::string(std::getenv("XDG_DATA_HOME")) + "/recently-used.xbel";
    tb::SetSimulatedLaunch(true);
    tb::ClearSimulatedLaunches();
    ASSERT_EQ(tb::LSOpenApplicationWithEvent(TB_SIMBROWSER_BUNDLE, {}, revealEvent("/tmp")),
              tvx::kPlatformOK);
    ASSERT_EQ(tb::SimulatedLaunches().size(), 1u);
    EXPECT_EQ(tb::SimulatedLaunches()[0].event, "misc/mvis");
    EXPECT_EQ(tb::SimulatedLaunches()[0].how, "bundle");
    // Remembered in the program's own home.
    EXPECT_NE(readText(recent).find("tb-simbrowser.app"), std::string::npos);
    tb::SetSimulatedLaunch(false);
}

TEST(LaunchEvent, TheBrowserLogsItsLaunchEventFirstAndTheCallerDoesNotWait) {
    tvx::test::TempFolder dir("launch-event");
    ::setenv("TB_PEER_LOG_DIR", dir.path().c_str(), 1);
    ::setenv("TB_PEER_QUIT_AFTER", "20", 1);
    const std::string doc = dir.path() + "/a \"quoted\" file.txt";
    std::ofstream(doc) << "x";
    tb::SetSimulatedLaunch(false);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(tb::LSOpenApplicationWithEvent(TB_SIMBROWSER_BUNDLE, {doc}, revealEvent(doc)),
              tvx::kPlatformOK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::string log = awaitText(dir.path() + "/tb-simbrowser.log", "\"launch\":true");
    std::istringstream lines(log);
    std::string ready, first;
    std::getline(lines, ready);
    std::getline(lines, first);
    EXPECT_NE(ready.find("\"ready\":true"), std::string::npos) << log;
    EXPECT_NE(ready.find("\"documents\":[\"" + dir.path() + "/a \\\"quoted\\\" file.txt\"]"),
              std::string::npos)
        << log;
    EXPECT_NE(first.find("\"launch\":true,\"class\":\"misc\",\"id\":\"mvis\""), std::string::npos) << log;
    EXPECT_NE(
        first.find("\"----\":{\"type\":\"fsrf\",\"path\":\"" + dir.path() + "/a \\\"quoted\\\" file.txt\"}"),
        std::string::npos)
        << log;
    // The event's file is closed once taken.
    const auto pidAt = ready.find("\"pid\":");
    ASSERT_NE(pidAt, std::string::npos);
    const int pid = std::atoi(ready.c_str() + pidAt + 6);
    std::error_code ec;
    std::size_t memfds = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(e.path(), ec).string().find("memfd:") != std::string::npos)
            ++memfds;
    EXPECT_EQ(memfds, 0u);
    ::kill(pid, SIGTERM);
}

}  // namespace

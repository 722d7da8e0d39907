// Ending processes as Force Quit does, on children of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/desktop/Processes.h"
#include "platform/desktop/Windows.h"

namespace {

// A child that waits for signals; with `stubborn` it ignores SIGTERM.
pid_t child(bool stubborn) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (stubborn) std::signal(SIGTERM, SIG_IGN);
        (void)!::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
}

bool endsSoon(const tvx::desktop::EndingProcess& p) {
    pollfd fd{p.fd(), POLLIN, 0};
    return ::poll(&fd, 1, 10000) == 1 && p.ended();
}

int reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(EndingProcess, TerminateThenKillOnlyWhatWasListed) {
    using Status = tvx::desktop::EndingProcess::Status;
    const pid_t polite = child(false), stubborn = child(true);
    ASSERT_GT(polite, 0);
    ASSERT_GT(stubborn, 0);
    // A start time that is not the process's: another process holds the number now.
    {
        tvx::desktop::EndingProcess other(polite, tvx::desktop::ProcessStartTime(polite) + 1);
        EXPECT_EQ(other.terminate(), Status::Gone);
        EXPECT_EQ(::kill(polite, 0), 0);
    }
    tvx::desktop::EndingProcess p(polite, tvx::desktop::ProcessStartTime(polite));
    EXPECT_FALSE(p.ended());
    EXPECT_EQ(p.terminate(), Status::Sent);
    EXPECT_TRUE(endsSoon(p));
    EXPECT_EQ(reap(polite), SIGTERM);

    tvx::desktop::EndingProcess s(stubborn, tvx::desktop::ProcessStartTime(stubborn));
    EXPECT_EQ(s.terminate(), Status::Sent);
    pollfd fd{s.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 200), 0);  // ignores it
    EXPECT_EQ(s.kill(), Status::Sent);
    EXPECT_TRUE(endsSoon(s));
    EXPECT_EQ(reap(stubborn), SIGKILL);
    // Gone by now: nothing more is sent, and a new handle finds nothing.
    EXPECT_EQ(s.kill(), Status::Gone);
    EXPECT_EQ(tvx::desktop::EndingProcess(stubborn, 1).terminate(), Status::Gone);
}

TEST(EndingProcess, AnotherUsersProcessIsNotPermitted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        for (;;) ::pause();
    }
    // As nobody ourselves, in a child: the signal is refused.
    const pid_t asker = ::fork();
    if (asker == 0) {
        while (tvx::desktop::ProcessStartTime(pid) == 0) {
        }
        if (::setgid(65533) != 0 || ::setuid(65533) != 0) ::_exit(2);
        tvx::desktop::EndingProcess p(pid, tvx::desktop::ProcessStartTime(pid));
        ::_exit(p.terminate() == tvx::desktop::EndingProcess::Status::NotPermitted ? 0 : 3);
    }
    int status = 0;
    ::waitpid(asker, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(SessionProcess, ThisProcessAndWhatStartedItButNotItsChildren) {
    EXPECT_TRUE(tvx::desktop::IsSessionProcess(::getpid()));
    EXPECT_TRUE(tvx::desktop::IsSessionProcess(::getppid()));
    const pid_t c = child(false);
    EXPECT_FALSE(tvx::desktop::IsSessionProcess(c));
    EXPECT_FALSE(tvx::desktop::IsSessionProcess(1));  // init is no one's to end here
    ::kill(c, SIGKILL);
    ::waitpid(c, nullptr, 0);
}

// A window's _NET_WM_PID is a process of this machine only when its WM_CLIENT_MACHINE names this
// machine: Force Quit never signals a process for a window of another one.
TEST(SessionProcess, OnlyAWindowOfThisMachineNamesAProcessHere) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string self = host;
    const std::string shortName = self.substr(0, self.find('.'));
    struct Case {
        std::string machine;
        bool local;
    } cases[] = {
        {"", true},  // the window does not say
        {self, true},
        {self + std::string(1, '\0'), true},
        {"localhost", true},
        {"far-away.example.invalid", false},
        {"x" + shortName, false},
        {shortName + "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tvx::desktop::IsThisMachine(c.machine), c.local) << c.machine;
    if (self.find('.') == std::string::npos) {
        EXPECT_TRUE(tvx::desktop::IsThisMachine(self + ".example.org"));
    } else {
        EXPECT_TRUE(tvx::desktop::IsThisMachine(shortName));
        EXPECT_FALSE(tvx::desktop::IsThisMachine(shortName + ".other.invalid"));
    }
}

}  // namespace

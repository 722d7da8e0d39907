// Runs the notification-server stand-in (tests/platform/desktopnotify) on the test's session bus
// and reads the notices it was given, one JSON line each. Tests that use it run under
// dbus-run-session, so the bus and the name are theirs alone.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

extern char** environ;

namespace tvx::test {

class NotificationStandIn {
  public:
    static constexpr const char* kProgram =
        TVX_BINARY_DIR "/tests/platform/desktopnotify/tvx-notification-standin";

    NotificationStandIn() {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(kProgram), nullptr};
        if (posix_spawn(&pid_, kProgram, &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
        ready_ = pid_ > 0 && nextLine(std::chrono::seconds(30)) == "ready";
    }
    ~NotificationStandIn() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    NotificationStandIn(const NotificationStandIn&) = delete;
    NotificationStandIn& operator=(const NotificationStandIn&) = delete;

    // It owns org.freedesktop.Notifications.
    bool ready() const { return ready_; }

    // The next notice, as the stand-in printed it; nothing when none came within `wait`.
    std::optional<std::string> nextNotice(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        std::string line = nextLine(wait);
        if (line.empty()) return std::nullopt;
        return line;
    }

  private:
    // Reads up to a newline, waiting for the pipe (not for time) at most `wait` in all.
    std::string nextLine(std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (fd_ < 0 || left.count() <= 0) return {};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return {};
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, std::size_t(n));
        }
    }

    pid_t pid_ = 0;
    int fd_ = -1;
    bool ready_ = false;
    std::string buffer_;
};

}  // namespace tvx::test

// The desktop's running applications as Force Quit shows them: one row per process that has
// application windows on the X display (their _NET_WM_PID), named by its windows' class, and
// ending one: SIGTERM first, SIGKILL only when asked again. A process is reached through a pidfd
// opened while its start time still matches the one listed, so a number the system gave to a new
// process in the meantime is never signalled.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::desktop {

struct RunningApplication {
    pid_t pid = 0;
    std::uint64_t startTime = 0;  // in clock ticks since boot (/proc/<pid>/stat)
    std::string name;             // the windows' class, else the first window's title
    std::string title;            // the first window's title
    bool ofSession = false;       // see IsSessionProcess
};

// The applications of the desktop's windows, in the order the window manager lists them; windows
// that name no process are left out (nothing could end them).
std::vector<RunningApplication> RunningDesktopApplications();

// Whether ending a process may end or cripple the session it runs in: this process, the processes
// that started it (the session manager, the panel, a terminal) and the window manager.
bool IsSessionProcess(pid_t pid);

// A process's start time, 0 when it is gone or unreadable.
std::uint64_t ProcessStartTime(pid_t pid);

// A process being ended. `fd` becomes readable when the process has ended (poll it, or watch it in
// an event loop).
class EndingProcess {
  public:
    enum class Status { Sent, Gone, NotPermitted, Failed };
    EndingProcess(pid_t pid, std::uint64_t startTime);
    ~EndingProcess();
    EndingProcess(const EndingProcess&) = delete;
    EndingProcess& operator=(const EndingProcess&) = delete;

    Status terminate();  // SIGTERM
    Status kill();       // SIGKILL
    bool ended() const;
    int fd() const { return fd_; }

  private:
    Status send(int signal);
    int fd_ = -1;
    Status opened_ = Status::Failed;
};

}  // namespace tvx::desktop

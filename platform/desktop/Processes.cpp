/*
 * Lists the processes behind the desktop's windows and ends one of them.
 * RunningDesktopApplications pairs each process number with its start time from /proc;
 * EndingProcess takes such a pair, opens a descriptor on the process and keeps it only if the
 * start time still agrees. Signals and the test for the end then go through the descriptor, not
 * through the number.
 */
#include "platform/desktop/Processes.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/desktop/Windows.h"

namespace tvx::desktop {

namespace {

// Fields of /proc/<pid>/stat after the command name (which may hold spaces and parentheses).
std::vector<std::string> statFields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    // A command name may hold a parenthesis itself, so only the last one ends it: "42 (a) b) S 7"
    // leaves "S 7", state S and parent 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;  // [0] state, [1] ppid, ... [19] starttime
}

// Gives 0 when the process cannot be read, which ends the ancestor walk in IsSessionProcess.
pid_t parentOf(pid_t pid) {
    const auto f = statFields(pid);
    return f.size() > 1 ? pid_t(std::stol(f[1])) : 0;
}

}  // namespace

std::uint64_t ProcessStartTime(pid_t pid) {
    const auto f = statFields(pid);
    return f.size() > 19 ? std::stoull(f[19]) : 0;
}

bool IsSessionProcess(pid_t pid) {
    if (pid <= 0) return false;
    // Ourselves and our ancestors, up to (not including) init.
    for (pid_t p = ::getpid(); p > 1; p = parentOf(p))
        if (p == pid) return true;
    // WindowManagerProcess gives 0 when it finds none, which cannot match, since pid is positive
    // here.
    return pid == WindowManagerProcess();
}

std::vector<RunningApplication> RunningDesktopApplications() {
    std::vector<RunningApplication> out;
    for (const DesktopWindow& w : ApplicationWindows()) {
        if (w.pid <= 0) continue;
        bool known = false;
        // The first listed window of a process gives its title and name; later ones are passed
        // over.
        for (const auto& a : out) known = known || a.pid == w.pid;
        if (known) continue;
        RunningApplication app;
        app.pid = w.pid;
        app.startTime = ProcessStartTime(w.pid);
        if (!app.startTime) continue;  // not on this machine, or gone
        app.title = w.title;
        app.name = w.className.empty() ? w.title : w.className;
        app.ofSession = IsSessionProcess(w.pid);
        out.push_back(std::move(app));
    }
    return out;
}

EndingProcess::EndingProcess(pid_t pid, std::uint64_t startTime) {
    fd_ = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd_ < 0) {
        opened_ = errno == ESRCH ? Status::Gone : Status::Failed;
        return;
    }
    // Opened after the check would leave a gap; checked after opening, the descriptor is known to
    // hold the process that was listed.
    if (ProcessStartTime(pid) != startTime) {
        ::close(fd_);
        // With -1 the destructor does not close the descriptor a second time, and send answers
        // opened_ instead of signalling.
        fd_ = -1;
        opened_ = Status::Gone;
        return;
    }
    opened_ = Status::Sent;
}

EndingProcess::~EndingProcess() {
    if (fd_ >= 0) ::close(fd_);
}

EndingProcess::Status EndingProcess::send(int signal) {
    if (fd_ < 0) return opened_;
    if (::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0) return Status::Sent;
    if (errno == ESRCH) return Status::Gone;
    return errno == EPERM ? Status::NotPermitted : Status::Failed;
}

EndingProcess::Status EndingProcess::terminate() {
    return send(SIGTERM);
}
EndingProcess::Status EndingProcess::kill() {
    return send(SIGKILL);
}

// A pidfd polls readable once its process has ended, and the zero timeout makes this a test that
// does not wait. Without a descriptor, only a process found gone at opening counts as ended.
bool EndingProcess::ended() const {
    if (fd_ < 0) return opened_ == Status::Gone;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

}  // namespace tvx::desktop

#include "platform/toolbox/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/files/FileCopy.h"
#include "platform/files/Paths.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/RecentItems.h"

extern char** environ;

namespace tb {

namespace {

struct LaunchState {
    bool simulated = [] {
        const char* v = std::getenv("TB_SIMULATED_LAUNCH");
        return v && *v == '1';
    }();
    std::vector<LaunchRecord> records;
};
LaunchState& ls() {
    static auto* s = new LaunchState;
    return *s;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out + "\"";
}

void record(LaunchRecord r) {
    if (const char* log = std::getenv("TB_LAUNCH_LOG"); log && *log == '/') {
        std::string line =
            "{\"how\":" + jsonString(r.how) + ",\"path\":" + jsonString(r.path) + ",\"documents\":[";
        for (std::size_t i = 0; i < r.documents.size(); ++i)
            line += (i ? "," : "") + jsonString(r.documents[i]);
        line += "]";
        if (!r.event.empty()) line += ",\"event\":" + jsonString(r.event);
        line += "}\n";
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    ls().records.push_back(std::move(r));
}

tvx::PlatformStatus spawn(const std::vector<std::string>& argv, const std::string& output, bool wait,
                          int* exitStatus, double timeoutSeconds, const AEDesc* event,
                          std::function<void(int)> ended = nullptr);

int exitStatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string eventName(const AEDesc* event) {
    if (!event) return {};
    return fourCharText(AEEventClass(*event)) + "/" + fourCharText(AEEventID(*event));
}

tvx::PlatformStatus launch(const std::string& how, const std::string& path,
                           const std::vector<std::string>& argv, const std::vector<std::string>& documents,
                           const AEDesc* event, LSLaunchFlags flags) {
    // What was opened or launched is remembered as a recent application or document.
    if ((flags & kLSLaunchDontAddToRecents) == 0) {
        if (how == "open") {
            LSAddRecentItem(kRecentDocuments, path);
        } else {
            LSAddRecentItem(kRecentApplications, path);
            for (const auto& d : documents) LSAddRecentItem(kRecentDocuments, d);
        }
    }
    if (ls().simulated) {
        record(LaunchRecord{how, path, documents, eventName(event)});
        return tvx::kPlatformOK;
    }
    return spawn(argv, {}, false, nullptr, 0, event);
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program the system loads itself: opening one starts it; scripts and other executable files are
// opened as documents (what they run is the user's business, not a double-click's).
bool isProgram(const std::string& path) {
    if (!isExecutableFile(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char magic[4] = {};
    const bool elf = ::read(fd, magic, 4) == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
                     magic[3] == 'F';
    ::close(fd);
    return elf;
}

// The launch event in a sealed memory file (closed on exec; the child gets its own copy of the
// descriptor through the spawn's file actions).
int launchEventFile(const AEDesc& event) {
    const auto bytes = encodeAEDesc(event);
    if (bytes.empty() || bytes.size() > kAEMaxEventBytes) return -1;
    const int fd = ::memfd_create("tb-launch-event", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (!tvx::files::writeAll(fd, bytes.data(), bytes.size()) ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

tvx::PlatformStatus spawn(const std::vector<std::string>& argv, const std::string& output, bool wait,
                          int* exitStatus, double timeoutSeconds, const AEDesc* event,
                          std::function<void(int)> ended) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return kLSBadPath;
    int eventFd = -1;
    std::vector<std::string> environment;
    if (event) {
        eventFd = launchEventFile(*event);
        if (eventFd < 0) return kLSLaunchFailed;
        const std::string prefix = std::string(kLaunchEventVariable) + "=";
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*e);
        environment.push_back(prefix + std::to_string(eventFd));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto itself clears close-on-exec in the child only.
    if (eventFd >= 0) posix_spawn_file_actions_adddup2(&actions, eventFd, eventFd);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    const int r =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), event ? env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (eventFd >= 0) ::close(eventFd);
    if (r != 0) return kLSLaunchFailed;
    if (!wait) {
        // Nobody waits for a launched application: a thread of its own reaps it.
        std::thread([pid, ended = std::move(ended)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (ended) ended(exitStatusOf(status));
        }).detach();
        return tvx::kPlatformOK;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, timeoutSeconds > 0 ? WNOHANG : 0);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return kLSLaunchFailed;
        if (timeoutSeconds > 0 && w == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // The child leads a session of its own: its whole group goes, or a program it
                // started lives on (holding the caller's output open) after it is killed.
                ::kill(-pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return kLSLaunchFailed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (exitStatus) *exitStatus = exitStatusOf(status);
    return tvx::kPlatformOK;
}

}  // namespace

tvx::PlatformStatus SpawnProgram(const std::vector<std::string>& argv, const std::string& output, bool wait,
                                 int* exitStatus, double timeoutSeconds) {
    return spawn(argv, output, wait, exitStatus, timeoutSeconds, nullptr);
}

tvx::PlatformStatus SpawnProgramReporting(const std::vector<std::string>& argv, const std::string& output,
                                          std::function<void(int exitStatus)> ended) {
    return spawn(argv, output, false, nullptr, 0, nullptr, std::move(ended));
}

namespace {

tvx::PlatformStatus openApplication(const std::string& application, const std::vector<std::string>& documents,
                                    const AEDesc* event, LSLaunchFlags flags) {
    if (application.empty() || application[0] != '/') return kLSBadPath;
    if (IsDesktopEntryFile(application)) {
        if (!DesktopEntryTrusted(application)) return kLSUntrustedEntry;
        std::vector<std::string> argv{"/usr/bin/gio", "launch", application};
        argv.insert(argv.end(), documents.begin(), documents.end());
        return launch("desktop", application, argv, documents, event, flags);
    }
    if (auto bundle = Bundle::open(application);
        bundle && !bundle->isBare() && !bundle->executablePath().empty()) {
        std::vector<std::string> argv{bundle->executablePath()};
        argv.insert(argv.end(), documents.begin(), documents.end());
        return launch("bundle", application, argv, documents, event, flags);
    }
    if (isExecutableFile(application)) {
        std::vector<std::string> argv{application};
        argv.insert(argv.end(), documents.begin(), documents.end());
        return launch("exec", application, argv, documents, event, flags);
    }
    return kLSLaunchFailed;
}

}  // namespace

tvx::PlatformStatus LSOpenApplication(const std::string& application,
                                      const std::vector<std::string>& documents, LSLaunchFlags flags) {
    return openApplication(application, documents, nullptr, flags);
}

tvx::PlatformStatus LSOpenApplicationWithEvent(const std::string& application,
                                               const std::vector<std::string>& documents,
                                               const AEDesc& event) {
    return openApplication(application, documents, &event, kLSLaunchDefaults);
}

std::optional<std::vector<std::uint8_t>> readLaunchEventFile(int fd) {
    constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kNeeded) != kNeeded) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        std::uint64_t(st.st_size) > kAEMaxEventBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += std::size_t(n);
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> TakeLaunchEventBytes() {
    const char* v = std::getenv(kLaunchEventVariable);
    if (!v) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(v, &end, 10);
    const bool valid = *v && end && *end == 0 && errno == 0 && fd > 2 && fd < 1 << 20;
    ::unsetenv(kLaunchEventVariable);
    if (!valid) return std::nullopt;
    auto bytes = readLaunchEventFile(int(fd));
    // Only a descriptor that really was our memory file is ours to close.
    if (bytes) ::close(int(fd));
    return bytes;
}

tvx::PlatformStatus LSOpenItem(const std::string& path, LSLaunchFlags flags) {
    if (path.empty() || path[0] != '/') return kLSBadPath;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return kLSNotFound;
    if (S_ISDIR(st.st_mode) && hasBundleExtension(path)) {
        auto bundle = Bundle::open(path);
        if (bundle && !bundle->executablePath().empty()) return LSOpenApplication(path, {}, flags);
    }
    // An entry that is not trusted is never handed on: the desktop's own opener would run it too
    // (it takes one by the MIME database's word, whatever the case of its name).
    if (IsDesktopEntryFile(path))
        return DesktopEntryTrusted(path) ? LSOpenApplication(path, {}, flags) : kLSUntrustedEntry;
    if (S_ISREG(st.st_mode) && isProgram(path)) return LSOpenApplication(path, {}, flags);
    return launch("open", path, {"/usr/bin/xdg-open", path}, {}, nullptr, flags);
}

std::string toolboxProgramPath(const std::string& name) {
    if (const char* dir = std::getenv("TB_PROGRAM_DIR"); dir && *dir == '/')
        return std::string(dir) + "/" + name;
    const std::string installed = InstallPrefix() + "/bin/" + name;
    if (isExecutableFile(installed)) return installed;
    // A program run from the build tree finds its companions beside it.
    if (const std::string exe = tvx::files::runningProgramPath(); !exe.empty()) {
        const std::string beside = exe.substr(0, exe.rfind('/') + 1) + name;
        if (isExecutableFile(beside)) return beside;
    }
    return installed;
}

void SetSimulatedLaunch(bool on) {
    ls().simulated = on;
}
bool IsSimulatedLaunch() {
    return ls().simulated;
}
const std::vector<LaunchRecord>& SimulatedLaunches() {
    return ls().records;
}
void ClearSimulatedLaunches() {
    ls().records.clear();
}

}  // namespace tb

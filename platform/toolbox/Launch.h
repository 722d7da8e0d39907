// Opening items and launching applications. Our bundles start their executable (documents as
// arguments), a trusted desktop entry (IsDesktopEntryFile: ".desktop" in any case, or by its content)
// starts through `gio launch` (an untrusted one is refused), an
// executable file starts directly, anything else goes to `xdg-open`. Children are started with posix_spawn,
// never through a shell, and the caller does not wait for them.
//
// The simulated back-end (tests) starts nothing: it records each launch, in this process and, when
// TB_LAUNCH_LOG names a file, as one JSON line there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Status.h"
#include "platform/toolbox/AppleEvents.h"

namespace tb {

inline constexpr tvx::PlatformStatus kLSLaunchFailed = 0xE0000403;
// A desktop entry that is not trusted (DesktopEntryTrusted): it is neither run nor handed on.
inline constexpr tvx::PlatformStatus kLSUntrustedEntry = 0xE0000409;

struct LaunchRecord {
    std::string how;   // "bundle", "desktop", "exec" or "open"
    std::string path;  // what was started or opened
    std::vector<std::string> documents;
    std::string event;  // "class/id" of the launch event; empty when none
    bool operator==(const LaunchRecord&) const = default;
};

// How a launch goes. What is opened or launched is remembered in the desktop's recently-used list
// (an application, and each document it opens), unless it is one of the suite's own helpers (Force
// Quit, the preferences program, a pane, the tutorial), which the person never chose as an item.
enum LSLaunchFlags : std::uint32_t {
    kLSLaunchDefaults = 0,
    kLSLaunchDontAddToRecents = 0x100,
};

// Opens an item as a double-click would: an application is launched, a document opened by the
// application the desktop prefers.
tvx::PlatformStatus LSOpenItem(const std::string& path, LSLaunchFlags flags = kLSLaunchDefaults);
// Launches an application with documents to open.
tvx::PlatformStatus LSOpenApplication(const std::string& application,
                                      const std::vector<std::string>& documents,
                                      LSLaunchFlags flags = kLSLaunchDefaults);

// Launches an application (as LSOpenApplication does) that receives `event` as its first Apple
// event. The encoded event travels in a sealed memory file the child inherits, named by
// TB_LAUNCH_EVENT_FD in its environment; the caller does not wait.
tvx::PlatformStatus LSOpenApplicationWithEvent(const std::string& application,
                                               const std::vector<std::string>& documents,
                                               const AEDesc& event);

inline constexpr const char* kLaunchEventVariable = "TB_LAUNCH_EVENT_FD";

// In a launched program: the encoded launch event it was given, once (the variable is removed and
// the file closed). Nothing when there is none, or when the descriptor is not a sealed memory file
// of at most 1 MiB.
std::optional<std::vector<std::uint8_t>> TakeLaunchEventBytes();
// The checks on such a file (tests and fuzzing): the bytes of a sealed memory file, nothing when
// it is not one or is too big. Does not close the descriptor.
std::optional<std::vector<std::uint8_t>> readLaunchEventFile(int fd);

// A program of the suite (Force Quit, the toolbox's stand-ins for system tools): TB_PROGRAM_DIR/<name>
// when that is set, else <prefix>/bin/<name> of the prefix the suite runs from (InstallPrefix), else
// the one beside the running program.
std::string toolboxProgramPath(const std::string& name);

// The simulated back-end: on, nothing is started and every launch is recorded. TB_SIMULATED_LAUNCH=1
// in the environment turns it on at start.
void SetSimulatedLaunch(bool on);
bool IsSimulatedLaunch();
const std::vector<LaunchRecord>& SimulatedLaunches();
void ClearSimulatedLaunches();

// Starts a program directly (argv[0] is its path) with standard output and error sent to the file
// `output` (appended; none: inherited). With `wait`, waits for it and answers its exit status
// through *exitStatus; `timeoutSeconds` > 0 bounds the wait, after which the child is killed and
// kLSLaunchFailed answered (the child's whole process group is killed).
tvx::PlatformStatus SpawnProgram(const std::vector<std::string>& argv, const std::string& output, bool wait,
                                 int* exitStatus = nullptr, double timeoutSeconds = 0);
// Starts a program as SpawnProgram does without waiting for it; when it ends, `ended` is called
// with its exit status (128 + the signal when a signal ended it) on a thread of its own, so the
// caller goes on at once.
tvx::PlatformStatus SpawnProgramReporting(const std::vector<std::string>& argv, const std::string& output,
                                          std::function<void(int exitStatus)> ended);

}  // namespace tb

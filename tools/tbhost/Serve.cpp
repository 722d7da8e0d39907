#include "tools/tbhost/Serve.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/core/Signals.h"
#include "platform/runloop/RunLoop.h"
#include "platform/toolbox/bus/Session.h"

namespace tbhost {

namespace {

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// SIGTERM and SIGINT end the run loop (through a descriptor, so nothing runs in a handler). One
// the caller left ignored (a script's background job ignores SIGINT) stays ignored: a blocked signal
// would reach the descriptor even so.
int quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT}) {
        if (tvx::startedIgnoring(s)) continue;
        sigaddset(&set, s);
    }
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_CLOEXEC);
}

}  // namespace

void connectToSession(Host& host) {
    tb::bus::ConnectSession();
    tb::bus::SetActivateHandler([&host] { host.log("activated"); });
    tb::bus::AddDistributedObserver(std::nullopt, std::nullopt,
                                    [&host](const tb::bus::DistributedNotification& n) {
                                        host.log("notification " + n.name + " object=\"" + n.object +
                                                 "\" info=" + std::to_string(n.info.size()));
                                    });
}

int runServe(const Options& options) {
    Host host(options, printLine);
    if (!host.setUp()) return 1;
    connectToSession(host);
    host.loadModules();
    tb::EnterMainLoop();
    auto& loop = tvx::RunLoop::current();
    const int signals = quitSignals();
    loop.addFd(signals, POLLIN, [&loop](short) { loop.stop(); });
    if (options.quitAfter > 0)
        loop.addTimer(
            std::chrono::duration_cast<tvx::Nanos>(std::chrono::duration<double>(options.quitAfter)), false,
            [&loop] { loop.stop(); });
    if (!options.notifyOnStart.empty())
        tb::bus::PostDistributedNotification(options.notifyOnStart, "tb-host");
    host.log("ready " + tb::bus::CurrentProcess().busName);
    loop.run();
    ::close(signals);
    return 0;
}

#ifndef TBHOST_WITH_QT
int runQt(int, char**, const Options&) {
    std::fprintf(stderr, "tb-host: --qt is not available in this build\n");
    return 2;
}
#endif

}  // namespace tbhost

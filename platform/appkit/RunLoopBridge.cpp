#include "platform/appkit/RunLoopBridge.h"

#include <chrono>

#include "platform/runloop/RunLoop.h"

namespace tvx::appkit {

RunLoopBridge::RunLoopBridge(RunLoop& loop, QObject* parent)
    : QObject(parent), loop_(loop), wake_(new QSocketNotifier(loop.wakeFd(), QSocketNotifier::Read, this)) {
    connect(wake_, &QSocketNotifier::activated, this, &RunLoopBridge::pump);
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &RunLoopBridge::pump);
    // The loop's own descriptor sources (the drive monitor) do not signal the wake descriptor;
    // a slow poll lets their events in without a thread of their own.
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &RunLoopBridge::pump);
    poll_.start();
    pump();
}

void RunLoopBridge::pump() {
    loop_.pumpUntilIdle();
    if (auto due = loop_.nextDue()) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due).count();
        due_.start(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)));
    } else {
        due_.stop();
    }
}

}  // namespace tvx::appkit

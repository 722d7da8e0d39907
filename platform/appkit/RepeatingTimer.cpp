/*
 * Wraps a QTimer so that timeouts and direct fireNow() calls reach the callback by one path.
 */
#include "platform/appkit/RepeatingTimer.h"

namespace tvx::appkit {

RepeatingTimer::RepeatingTimer(int intervalMs, std::function<void()> tick, QObject* parent)
    : QObject(parent), tick_(std::move(tick)) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &RepeatingTimer::fireNow);
    timer_.start();
}

void RepeatingTimer::invalidate() {
    timer_.stop();
}

void RepeatingTimer::fireNow() {
    // After invalidate() a direct call does nothing.
    if (timer_.isActive() && tick_) tick_();
}

}  // namespace tvx::appkit

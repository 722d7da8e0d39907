#include "platform/appkit/Worker.h"

#include "platform/appkit/RepeatingTimer.h"

namespace tvx::appkit {

Worker::Worker(QObject* owner, BusyCounter& busy) : QObject(owner), owner_(owner), busy_(busy) {}

Worker::~Worker() {
    if (thread_.joinable()) thread_.join();
    if (running_) busy_.leave();
}

void Worker::start(std::function<void()> work, std::function<void()> done) {
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    busy_.enter();
    thread_ = std::thread([work = std::move(work), done = std::move(done), target = this] {
        work();
        handBack(target, [target, done] {
            target->running_ = false;
            target->busy_.leave();
            if (done && target->owner_) done();
        });
    });
}

}  // namespace tvx::appkit

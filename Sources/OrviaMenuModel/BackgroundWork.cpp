#include "OrviaMenuModel/BackgroundWork.hpp"

#include <QMetaObject>
#include <QThreadPool>

namespace orvia {

QThreadPool& backgroundPool() {
    // Threads past the pool's size would wait, so leave room for a poll, the
    // command worker, the tool worker and a few abandoned Telegram attempts.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(16);
        return made;
    }();
    return *pool;
}

SerialWorker::SerialWorker() : queue_(std::make_shared<Queue>()) {}

void SerialWorker::enqueue(Job job) const {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        if (queue_->draining) return;
        queue_->draining = true;
    }
    backgroundPool().start([queue = queue_] { drain(queue); });
}

void SerialWorker::drain(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        Job job;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->jobs.empty()) {
                queue->draining = false;
                return;
            }
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        job();
    }
}

void MainThreadInbox::post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (receiver_) QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void MainThreadInbox::detach() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

} // namespace orvia

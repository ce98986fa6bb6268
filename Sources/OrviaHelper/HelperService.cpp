/*
 * Connects a Helper to a Unix socket server and a repeating watchdog, and runs every request,
 * restore and watchdog tick on one serial queue. A line read from the socket is queued, answered
 * by the helper there, and the answer is sent back through its reply. `start` restores the
 * defaults before it listens, and the destructor cancels the timer before it stops the server.
 */
#include "OrviaHelper/HelperService.hpp"

namespace orvia {

HelperService::HelperService(std::shared_ptr<Helper> helper, std::shared_ptr<SerialQueue> queue,
                             std::string socketPath)
    : helper_(std::move(helper)), queue_(std::move(queue)) {
    std::weak_ptr<Helper> weak = helper_;
    std::weak_ptr<SerialQueue> weakQueue = queue_;
    server_ = std::make_unique<UnixSocketServer>(
        std::move(socketPath), socketMode, [weak, weakQueue](std::string line, uint32_t uid, SocketReply reply) {
            auto queue = weakQueue.lock();
            if (!queue) return;
            // The reply is kept in a shared pointer so it outlives this callback until the queued
            // task sends it; if the helper is gone by then, no reply is sent.
            auto pending = std::make_shared<SocketReply>(std::move(reply));
            queue->async([weak, line = std::move(line), uid, pending] {
                if (auto helper = weak.lock()) pending->send(helper->respond(line, uid));
            });
        },
        SocketServerLimits{.servedUIDs = helper_->allowedUIDs()});
}

HelperService::~HelperService() {
    timer_.cancel();
    server_->stop();
}

void HelperService::start() {
    helper_->logStart();
    // `sync` makes the restore finish before the server can take its first request.
    queue_->sync([this] { helper_->restoreDefaults("launch"); });
    server_->start();
    std::weak_ptr<Helper> weak = helper_;
    timer_ = queue_->repeating(watchdogInterval, watchdogInterval, [weak] {
        if (auto helper = weak.lock()) helper->watchdog();
    });
}

void HelperService::restoreForSignal() {
    queue_->sync([this] { helper_->restoreDefaults("signal"); });
}

} // namespace orvia

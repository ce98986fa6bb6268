/*
 * Keeps the reachability the monitor last reported under a mutex and passes each change on to the
 * change handler. The handler is called outside the lock.
 */
#include "OrviaPlatform/NetworkSensor.hpp"

namespace orvia {

NetworkSensor::NetworkSensor(std::unique_ptr<NetworkPathMonitor> monitor) : monitor_(std::move(monitor)) {
    if (monitor_) monitor_->start([this](bool satisfied) { pathUpdate(satisfied); });
}

NetworkSensor::~NetworkSensor() {
    monitor_.reset();
}

bool NetworkSensor::isReachable() const {
    std::lock_guard guard(lock_);
    return reachable_;
}

NetworkSensor::ChangeHandler NetworkSensor::onChange() const {
    std::lock_guard guard(lock_);
    return onChange_;
}

void NetworkSensor::setOnChange(ChangeHandler handler) {
    std::lock_guard guard(lock_);
    onChange_ = std::move(handler);
}

void NetworkSensor::pathUpdate(bool satisfied) {
    ChangeHandler handler;
    {
        std::lock_guard guard(lock_);
        // Repeated values are dropped, so a first report of true (the starting value) never
        // reaches the handler.
        if (satisfied == reachable_) return;
        reachable_ = satisfied;
        handler = onChange_;
    }
    // Called after the lock is released, so the handler may call `isReachable` or `setOnChange`
    // without deadlock.
    if (handler) handler(satisfied);
}

} // namespace orvia

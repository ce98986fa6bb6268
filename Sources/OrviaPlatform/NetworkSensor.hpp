#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "OrviaPlatform/NetworkPathMonitor.hpp"

namespace orvia {

/// Network reachability as the path monitor last reported it. The monitor
/// starts with the sensor and stops when the sensor is destroyed; without a
/// monitor the network stays reachable.
class NetworkSensor {
public:
    using ChangeHandler = std::function<void(bool reachable)>;

    explicit NetworkSensor(std::unique_ptr<NetworkPathMonitor> monitor = NetworkPathMonitor::system());
    ~NetworkSensor();
    NetworkSensor(const NetworkSensor&) = delete;
    NetworkSensor& operator=(const NetworkSensor&) = delete;

    /// The last known reachability; true until the monitor says otherwise.
    bool isReachable() const;

    /// Called on the monitor's thread with the new value whenever it changes.
    ChangeHandler onChange() const;
    void setOnChange(ChangeHandler handler);

private:
    void pathUpdate(bool satisfied);

    mutable std::mutex lock_;
    bool reachable_ = true;
    ChangeHandler onChange_;
    // Last, so it is stopped before anything its thread touches goes away.
    std::unique_ptr<NetworkPathMonitor> monitor_;
};

} // namespace orvia

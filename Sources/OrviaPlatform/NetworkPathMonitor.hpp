#pragma once

#include <functional>
#include <memory>

namespace orvia {

/// The machine's network path monitor: it calls its handler with whether
/// the network is usable once soon after `start`, and again whenever the
/// machine's network configuration may have changed, always on its own
/// thread "orvia.network". Destroying it stops that thread, after a handler
/// call under way has returned.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(bool satisfied)>;

    virtual ~NetworkPathMonitor() = default;
    virtual void start(Handler handler) = 0;

    /// This machine's monitor: on Linux a netlink route socket, usable when
    /// the interface, address and route tables say so (NetworkTables::reachable).
    /// A monitor that cannot open its socket never calls the handler.
    static std::unique_ptr<NetworkPathMonitor> system();
};

} // namespace orvia

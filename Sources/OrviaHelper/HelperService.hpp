#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "OrviaHelper/Helper.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/SerialQueue.hpp"
#include "OrviaKit/UnixSocketServer.hpp"

namespace orvia {

/// The helper at work: its socket, its 5-second watchdog and every request,
/// all carried out on its one queue, so the helper needs no lock.
class HelperService {
public:
    static constexpr std::chrono::seconds watchdogInterval{5};
    /// Any local user may connect; the helper checks the peer's uid itself.
    static constexpr uint16_t socketMode = 0666;

    HelperService(std::shared_ptr<Helper> helper, std::shared_ptr<SerialQueue> queue,
                  std::string socketPath = std::string(OrviaPaths::helperSocket));
    HelperService(const HelperService&) = delete;
    HelperService& operator=(const HelperService&) = delete;
    ~HelperService();

    /// Logs the start, restores the defaults (whatever an earlier run left
    /// behind), then listens and starts the watchdog. Throws `SocketError`
    /// when the socket cannot be set up; the defaults are restored by then.
    void start();

    /// Restores the defaults on the queue and waits for it; for a
    /// termination signal, before the process ends.
    void restoreForSignal();

private:
    std::shared_ptr<Helper> helper_;
    std::shared_ptr<SerialQueue> queue_;
    std::unique_ptr<UnixSocketServer> server_;
    SerialQueue::Timer timer_;
};

} // namespace orvia

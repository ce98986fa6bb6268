#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/SocketLink.hpp"
#include "OrviaPlatform/ProcessFreezer.hpp"

namespace orvia {

void Daemon::shutdown(int exitCode) {
    shuttingDown_ = true;
    Log::info("shutting down: releasing holds and thawing agents");
    approvals_.expire(services_.now(), true);
    frozen_.thawAll();
    std::vector<int32_t> paused;
    for (const auto& [key, run] : engine_.runs())
        if (run.status == RunStatus::paused && run.pid) paused.push_back(*run.pid);
    for (int32_t pid : paused) ProcessFreezer::thaw(pid, {}, services_.processes);
    services_.power->restoreDefaults();
    openRuns_.flush();
    for (const auto& channel : channels_) channel->stop();
    if (server_) server_->stop();
    if (!services_.locations.socketLink.empty()) SocketLink::withdraw(services_.locations.socketLink, services_.locations.socket);
    services_.endProcess(exitCode);
}

} // namespace orvia

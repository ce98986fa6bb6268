#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace orvia {

/// The system a freeze acts on: the process table under `root` and the way a
/// signal goes out. The default is this machine; tests put in a fake /proc tree
/// and a recorder.
struct ProcessHost {
    /// Sends `signal` (0 only checks) to `pid`; returns 0 on success, otherwise the errno.
    using SignalSender = std::function<int(int32_t pid, int signal)>;

    std::filesystem::path root = "/";
    SignalSender sendSignal = sendSystemSignal;

    /// kill(2) to one process; ids below 1 are refused (EINVAL), never taken as process groups.
    static int sendSystemSignal(int32_t pid, int signal);
};

} // namespace orvia

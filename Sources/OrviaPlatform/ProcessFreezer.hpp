#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrviaPlatform/ProcessHost.hpp"

namespace orvia {

/// One process as the freezer names it: its id and, when the process table
/// tells it, its start time, which tells it from a later process that is
/// given the same id.
struct ProcessIdentity {
    int32_t pid = 0;
    std::optional<uint64_t> startTime;

    bool operator==(const ProcessIdentity&) const = default;
};

/// Stops and continues whole process trees (SIGSTOP, SIGCONT), and refuses to stop
/// the processes the user's session, terminals and editors depend on. Stateless.
struct ProcessFreezer {
    /// Names never stopped as the root of a freeze, compared with the process name
    /// and with the executable's file name.
    static const std::set<std::string>& neverFreeze();

    /// False for pid 0 and 1, this process and its parent, and never-freeze processes.
    static bool isFreezable(int32_t pid, const ProcessHost& host = {});

    /// Told of processes about to be stopped, before the first stop signal
    /// goes to any of them.
    using Recorder = std::function<void(const std::vector<ProcessIdentity>&)>;

    /// Stops `root` first, then its descendants; returns the pids actually
    /// stopped. `record` first hears of the root and the descendants a scan
    /// finds, and after those are stopped, of the ones a second scan adds,
    /// each time before they are stopped: whoever keeps the record to undo a
    /// freeze after a crash never misses a stopped process.
    static std::vector<int32_t> freeze(int32_t root, const ProcessHost& host = {}, const Recorder& record = {});

    /// Continues `alsoThaw` and the current descendants of `root`, then `root` last.
    static void thaw(int32_t root, const std::vector<int32_t>& alsoThaw, const ProcessHost& host = {});

    /// Continues each listed pid in order (pids left frozen by an earlier service).
    static void thaw(const std::vector<int32_t>& pids, const ProcessHost& host = {});
};

} // namespace orvia

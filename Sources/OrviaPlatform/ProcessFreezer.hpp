#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "OrviaPlatform/ProcessHost.hpp"

namespace orvia {

/// Stops and continues whole process trees (SIGSTOP, SIGCONT), and refuses to stop
/// the processes the user's session, terminals and editors depend on. Stateless.
struct ProcessFreezer {
    /// Names never stopped as the root of a freeze, compared with the process name
    /// and with the executable's file name.
    static const std::set<std::string>& neverFreeze();

    /// False for pid 0 and 1, this process and its parent, and never-freeze processes.
    static bool isFreezable(int32_t pid, const ProcessHost& host = {});

    /// Stops `root` first, then its descendants; returns the pids actually stopped.
    static std::vector<int32_t> freeze(int32_t root, const ProcessHost& host = {});

    /// Continues `alsoThaw` and the current descendants of `root`, then `root` last.
    static void thaw(int32_t root, const std::vector<int32_t>& alsoThaw, const ProcessHost& host = {});

    /// Continues each listed pid in order (pids left frozen by an earlier service).
    static void thaw(const std::vector<int32_t>& pids, const ProcessHost& host = {});
};

} // namespace orvia

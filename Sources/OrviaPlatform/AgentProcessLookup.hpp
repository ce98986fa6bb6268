#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "OrviaAgents/AgentProvider.hpp"

namespace orvia {

/// Which process a hook event reports as its agent's.
struct AgentProcessLookup {
    struct Found {
        std::optional<int32_t> pid;
        /// The agent's process serves several sessions at once, so it gives no pid.
        bool shared = false;

        bool operator==(const Found&) const = default;
    };

    /// The nearest ancestor of the hook process `hook` that `isAgent` finds
    /// to be the agent's (failing that, the nearest that is no shell); no pid
    /// when there is none, or when the one found serves several sessions at
    /// once (`shared`): its pid would make every one of them pause together,
    /// and it never exits with any of them.
    static Found forHook(int32_t hook, const AgentProvider& provider, const std::filesystem::path& root = "/");

    /// Whether `pid` is an agent's process: the one test, used both when a
    /// hook finds its agent and when a run is taken up. By the provider's
    /// process names, matched against its name or its executable's path, or
    /// as node running a script of the provider's package. An executable
    /// removed or replaced since the process started it (an update moved its
    /// package aside and deleted it) is also judged by `startedFrom`, its path
    /// when the run began, if the file name is the same: the folder that
    /// named the agent may be gone.
    static bool isAgent(int32_t pid, const AgentProvider& provider, const std::optional<std::string>& startedFrom,
                        const std::filesystem::path& root = "/");
};

} // namespace orvia

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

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

    /// The agent ancestor of the hook process `hook` by the provider's
    /// process names; no pid when none is found, or when the one found
    /// serves several sessions at once (`shared`): its pid would make every
    /// one of them pause together, and it never exits with any of them.
    static Found forHook(int32_t hook, const AgentProvider& provider, const std::filesystem::path& root = "/");
};

} // namespace orvia

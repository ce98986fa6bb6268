#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "OrviaAgents/AgentProvider.hpp"

namespace orvia {

/// Which process a hook event reports as its agent's.
struct AgentProcessLookup {
    /// The agent ancestor of the hook process `hook` by the provider's
    /// process names; nothing when none is found, or when the one found
    /// serves several sessions at once: its pid would make every one of
    /// them pause together, and it never exits with any of them.
    static std::optional<int32_t> forHook(int32_t hook, const AgentProvider& provider,
                                          const std::filesystem::path& root = "/");
};

} // namespace orvia

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrviaAgents/AgentProvider.hpp"

namespace orvia {

/// The supported agents, in the order Claude Code, Codex, Grok.
struct ProviderRegistry {
    /// Built once on first use and shared read-only; the providers live
    /// until the process ends.
    static const std::vector<const AgentProvider*>& all();

    /// The provider whose kind equals `kind` exactly, or null.
    static const AgentProvider* provider(const AgentKind& kind);

    /// The agent a hook invocation really comes from. Grok also runs the
    /// entries installed for other agents (it announces itself with
    /// GROK_HOOK_EVENT); such an invocation counts as Grok's, or as nobody's
    /// while the system's own Grok hooks file exists, so it is not reported
    /// twice.
    static std::optional<AgentKind> effectiveKind(const AgentKind& declared,
                                                  const std::map<std::string, std::string>& environment,
                                                  const std::filesystem::path& home);
};

} // namespace orvia

#pragma once

#include "OrviaAgents/AgentProvider.hpp"
#include "OrviaAgents/ClaudeStyleHooks.hpp"

namespace orvia {

/// Grok: lifecycle hooks in a file of the system's own, and resume. Grok
/// gives the session id in its environment when the payload lacks one.
class GrokProvider : public AgentProvider {
public:
    ClaudeStyleHooks hooks{AgentKind::grok(), ClaudeStyleHooks::commonFileWriteTools(), "GROK_SESSION_ID"};

    AgentKind kind() const override { return AgentKind::grok(); }
    std::string displayName() const override { return "Grok"; }
    std::vector<std::string> processNames() const override { return {"grok"}; }
    AgentCapabilities capabilities() const override { return {AgentCapabilities::hooks, AgentCapabilities::resume}; }

    std::vector<AgentEvent> normalize(const HookInput& input) const override { return hooks.normalize(input); }

    /// The id joined to its option, so it is that option's value whatever it holds.
    std::string_view resumeWords() const override { return "grok --resume="; }

    HookIntegration integration(const std::filesystem::path& home, const std::string& hookCommand) const override;

    /// ~/.grok/hooks/orvia.json, the system's own Grok hooks file.
    static std::filesystem::path hooksFile(const std::filesystem::path& home) { return home / ".grok/hooks/orvia.json"; }
};

} // namespace orvia

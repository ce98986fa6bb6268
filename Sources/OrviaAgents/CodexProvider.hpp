#pragma once

#include "OrviaAgents/AgentProvider.hpp"
#include "OrviaAgents/ClaudeStyleHooks.hpp"

namespace orvia {

/// Codex: lifecycle hooks and resume; its permission requests stay local.
class CodexProvider : public AgentProvider {
public:
    /// Codex stops an Interrupt or SessionEnd hook after 3 seconds and warns
    /// on every start about an entry that asks for more.
    static constexpr int shortHookTimeout = 3;

    ClaudeStyleHooks hooks{AgentKind::codex(), ClaudeStyleHooks::commonFileWriteTools(), std::nullopt};

    AgentKind kind() const override { return AgentKind::codex(); }
    std::string displayName() const override { return "Codex"; }
    std::vector<std::string> processNames() const override {
        return {"codex", "codex-aarch64-apple-darwin", "codex-x86_64-apple-darwin"};
    }
    AgentCapabilities capabilities() const override { return {AgentCapabilities::hooks, AgentCapabilities::resume}; }

    std::vector<AgentEvent> normalize(const HookInput& input) const override { return hooks.normalize(input); }

    /// Codex reads everything after "--" as arguments, never as options.
    std::string_view resumeWords() const override { return "codex resume -- "; }

    /// An interactive Codex runs the turns, and so the hooks, of all its
    /// sessions in one background process, "codex app-server ...", which
    /// outlives them all.
    bool isSharedProcess(const std::vector<std::string>& commandLine) const override;

    /// ~/.codex/hooks.json; every install also turns on the hooks switch in
    /// ~/.codex/config.toml (under its current name) unless the user switched
    /// it off, and ends by asking the user to trust the new hooks inside Codex.
    HookIntegration integration(const std::filesystem::path& home, const std::string& hookCommand) const override;
};

} // namespace orvia

#include "OrviaAgents/CodexProvider.hpp"

#include "OrviaAgents/CodexFeatureFlag.hpp"

namespace orvia {

HookIntegration CodexProvider::integration(const std::filesystem::path& home, const std::string& hookCommand) const {
    std::vector<HookEventSpec> events;
    for (const char* name : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop", "SessionEnd"})
        events.push_back({name, 10});
    const std::filesystem::path folder = home / ".codex";
    return HookIntegration{
        .agent = kind(),
        .file = folder / "hooks.json",
        .events = std::move(events),
        .command = hookCommand + " --agent codex",
        .agentHome = folder,
        .postInstall = [config = folder / "config.toml"] { CodexFeatureFlag::enable(config); },
    };
}

} // namespace orvia

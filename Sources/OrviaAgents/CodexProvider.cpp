#include "OrviaAgents/CodexProvider.hpp"

#include <algorithm>

#include "OrviaAgents/CodexFeatureFlag.hpp"

namespace orvia {

namespace {

// Codex skips new or changed hooks, silently, until the user trusts them.
// Nothing of ours may trust them on the user's behalf.
constexpr const char* trustStep =
    "Codex runs new or changed hooks only after you trust them in Codex: when it starts with \"Hooks need review\", "
    "choose \"Trust all and continue\", or trust them with /hooks.";

std::string keptOffNotice(const std::filesystem::path& config) {
    return "Codex: hooks are switched off in " + config.string() + " (hooks = false under [features]); Orvia left "
           "that as you set it, so Codex runs no hooks until you switch them on.";
}

} // namespace

bool CodexProvider::isSharedProcess(const std::vector<std::string>& commandLine) const {
    return commandLine.size() > 1 && std::find(commandLine.begin() + 1, commandLine.end(), "app-server") != commandLine.end();
}

HookIntegration CodexProvider::integration(const std::filesystem::path& home, const std::string& hookCommand) const {
    std::vector<HookEventSpec> events;
    for (const char* name : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop", "Interrupt"})
        events.push_back({name, 10});
    events.push_back({"SessionEnd", sessionEndTimeout});
    const std::filesystem::path folder = home / ".codex";
    return HookIntegration{
        .agent = kind(),
        .file = folder / "hooks.json",
        .events = std::move(events),
        .command = hookCommand + " --agent codex",
        .agentHome = folder,
        .postInstall = [config = folder / "config.toml"]() -> std::vector<std::string> {
            if (CodexFeatureFlag::enable(config) == CodexFeatureFlag::Outcome::keptOff) return {keptOffNotice(config)};
            return {};
        },
        .nextStep = trustStep,
    };
}

} // namespace orvia

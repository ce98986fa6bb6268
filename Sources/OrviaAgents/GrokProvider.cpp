/*
 * Builds Grok's hook integration: twelve events, each at a 10-second timeout, written to the
 * system's own file under ~/.grok/hooks, with no post-install step and no next step.
 */
#include "OrviaAgents/GrokProvider.hpp"

namespace orvia {

HookIntegration GrokProvider::integration(const std::filesystem::path& home, const std::string& hookCommand) const {
    std::vector<HookEventSpec> events;
    for (const char* name : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PostToolUseFailure",
                             "Notification", "SubagentStart", "SubagentStop", "PreCompact", "Stop", "StopFailure",
                             "SessionEnd"})
        events.push_back({name, 10});
    // agentHome is ~/.grok, so status reports agentMissing until that folder exists.
    return HookIntegration{
        .agent = kind(),
        .file = hooksFile(home),
        .events = std::move(events),
        .command = hookCommand + " --agent grok",
        .agentHome = home / ".grok",
        .postInstall = {},
        .nextStep = std::nullopt,
    };
}

} // namespace orvia

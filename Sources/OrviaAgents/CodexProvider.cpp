/*
 * Builds Codex's hook integration: seven events in ~/.codex/hooks.json, the last two at the short
 * timeout, and a post-install step that turns the hooks switch on in ~/.codex/config.toml and
 * turns the outcome into notices for the user. It also recognises Codex's shared app-server
 * process by its command line.
 */
#include "OrviaAgents/CodexProvider.hpp"

#include <algorithm>

#include "OrviaAgents/CodexFeatureFlag.hpp"

namespace orvia {

namespace {

// Codex skips new or changed hooks, silently, until the user trusts them.
// Nothing of ours may trust them on the user's behalf.
constexpr const char* trustStep =
    "Codex runs new or changed hooks only after you trust them in Codex: when Codex shows \"Hooks need review\", "
    "choose \"Trust all and continue\", or trust them with /hooks.";

/// What the user should know after the switch was looked at; nothing when it is on.
std::vector<std::string> switchNotices(const std::filesystem::path& config, const CodexFeatureFlag::Edit& edit) {
    using enum CodexFeatureFlag::Outcome;
    // The detail names whichever key the user set to false, which may be the older name
    // codex_hooks rather than hooks.
    if (edit.outcome == keptOff)
        return {"Codex: hooks are switched off in " + config.string() + " (" + edit.detail +
                " under [features]); Orvia left that as you set it, so Codex runs no hooks until you switch them on."};
    // The advice is an imperative clause ("add the line …"), so it reads on directly after "to
    // switch them on, ".
    if (edit.outcome == leftToUser)
        return {"Codex: Orvia could not switch hooks on in " + config.string() +
                " without changing more than that switch, so it left the file as it was; to switch them on, " +
                edit.detail + "."};
    // switchedOn and alreadyOn need no notice; notTOML never gets here, because enable throws for
    // it.
    return {};
}

} // namespace

bool CodexProvider::isSharedProcess(const std::vector<std::string>& commandLine) const {
    // Word 0 is the program itself, so the search starts at word 1; {"codex", "app-server"} is
    // shared, while {"app-server"} alone or an empty command line is not.
    return commandLine.size() > 1 && std::find(commandLine.begin() + 1, commandLine.end(), "app-server") != commandLine.end();
}

HookIntegration CodexProvider::integration(const std::filesystem::path& home, const std::string& hookCommand) const {
    std::vector<HookEventSpec> events;
    for (const char* name : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop"})
        events.push_back({name, 10});
    // Interrupt and SessionEnd stay at Codex's own limit, so Codex does not warn about them on
    // start.
    events.push_back({"Interrupt", shortHookTimeout});
    events.push_back({"SessionEnd", shortHookTimeout});
    const std::filesystem::path folder = home / ".codex";
    return HookIntegration{
        .agent = kind(),
        .file = folder / "hooks.json",
        .events = std::move(events),
        .command = hookCommand + " --agent codex",
        .agentHome = folder,
        .postInstall = [config = folder / "config.toml"] { return switchNotices(config, CodexFeatureFlag::enable(config)); },
        .nextStep = trustStep,
    };
}

} // namespace orvia

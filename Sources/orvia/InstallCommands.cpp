#include "orvia/InstallCommands.hpp"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/ToolLocation.hpp"
#include "orvia/Console.hpp"
#include "orvia/Usage.hpp"

namespace orvia::InstallCommands {

namespace {

constexpr int failureStatus = 1;

/// The command the hooks run: only a tool that passes the trust rule for
/// programs, as the agents run it at every event. Throws, naming each tool
/// passed over with why and where a trusted copy goes.
std::string trustedHookCommand() {
    const auto search = ToolLocation::findTool();
    if (search.program) return ToolLocation::hookCommand(search.program->string());
    std::string message = "will not write hooks: found no orvia tool that only you or root can change";
    for (const auto& skipped : search.skipped) message += "; " + skipped;
    throw std::runtime_error(message + ". Copy orvia into " + OrviaPaths::installDir().string() +
                             " (or another folder only you can write) and run the install from there.");
}

HookIntegration integrationOf(const AgentProvider& provider, const std::string& command = {}) {
    return provider.integration(OrviaPaths::home(), command);
}

/// Runs one install or uninstall; its error text (HookFileError's, or a file
/// error naming the file) goes to standard error.
template <typename Action>
bool perform(Action action) {
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        Console::error(std::string("orvia: ") + error.what() + "\n");
        return false;
    }
}

/// The lines an install of several agents ends with: what the user must
/// still do in each agent, so it is not lost among the other lines.
using NextSteps = std::vector<std::string>;

bool installOne(const AgentProvider& provider, const std::string& command, NextSteps& nextSteps) {
    HookIntegration integration = integrationOf(provider, command);
    std::vector<std::string> notices;
    if (!perform([&] { notices = integration.install(); })) return false;
    Console::out(provider.displayName() + ": hooks installed in " + integration.file.string() + "\n");
    for (const auto& notice : notices) Console::out(notice + "\n");
    if (integration.nextStep) nextSteps.push_back(*integration.nextStep);
    return true;
}

void printNextSteps(const NextSteps& nextSteps) {
    for (const auto& step : nextSteps) Console::out(step + "\n");
}

/// Hooks installed where the service refuses its folders report to no one.
void warnIfTheServiceCannotStart() {
    if (auto why = OrviaPaths::refusedFolder())
        Console::error("orvia: warning: the background service cannot start: " + *why + "\n");
}

const AgentProvider* providerNamed(const std::string& kind) {
    return ProviderRegistry::provider(AgentKind(kind));
}

} // namespace

int installAll() {
    std::vector<const AgentProvider*> found;
    for (const AgentProvider* provider : ProviderRegistry::all()) {
        std::error_code error;
        if (std::filesystem::exists(integrationOf(*provider).agentHome, error)) found.push_back(provider);
    }
    if (found.empty()) Console::out("No agents found; nothing to connect.\n");
    std::string command;
    if (!found.empty() && !perform([&] { command = trustedHookCommand(); })) return failureStatus;
    bool failed = false;
    NextSteps nextSteps;
    for (const AgentProvider* provider : found)
        if (!installOne(*provider, command, nextSteps)) failed = true;
    printNextSteps(nextSteps);
    warnIfTheServiceCannotStart();
    return failed ? failureStatus : 0;
}

int install(const std::string& kind) {
    const AgentProvider* provider = providerNamed(kind);
    if (!provider) return Usage::wrongArguments("unknown agent: " + kind);
    std::string command;
    if (!perform([&] { command = trustedHookCommand(); })) return failureStatus;
    NextSteps nextSteps;
    if (!installOne(*provider, command, nextSteps)) return failureStatus;
    printNextSteps(nextSteps);
    warnIfTheServiceCannotStart();
    return 0;
}

int uninstall(const std::string& kind) {
    const AgentProvider* provider = providerNamed(kind);
    if (!provider) return Usage::wrongArguments("unknown agent: " + kind);
    HookIntegration integration = integrationOf(*provider);
    bool removed = false;
    if (!perform([&] { removed = integration.uninstall(); })) return failureStatus;
    if (removed) Console::out(provider->displayName() + ": hooks removed from " + integration.file.string() + "\n");
    else Console::out(provider->displayName() + ": no Orvia hooks in " + integration.file.string() + "; nothing to remove\n");
    return 0;
}

} // namespace orvia::InstallCommands

#include "orvia/HookCommand.hpp"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string_view>

#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/AgentProcessLookup.hpp"
#include "orvia/Console.hpp"
#include "orvia/HookDeadline.hpp"

extern char** environ;

namespace orvia::HookCommand {

namespace {

/// The agent's event; nothing when it is larger than `maxInputBytes`. The
/// rest is read all the same without being kept, so the agent's write never
/// fails.
std::optional<std::string> readStandardInput() {
    std::string bytes;
    bool tooLarge = false;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (tooLarge) continue;
        if (bytes.size() + static_cast<std::size_t>(n) > maxInputBytes) {
            tooLarge = true;
            std::string().swap(bytes);
            continue;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (tooLarge) return std::nullopt;
    return bytes;
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view pair(*entry);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        // The first definition wins, as for getenv.
        environment.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    }
    return environment;
}

/// The agent's answer to the service's reply: a decision or answers for the
/// provider to write, anything else lets the agent go on by itself.
HookOutput answerFor(const DaemonResponse& reply, const AgentProvider& provider, const HookInput& input) {
    if (auto* approval = std::get_if<DaemonResponse::Approval>(&reply))
        return provider.approvalOutput(approval->decision, approval->reason);
    if (auto* answers = std::get_if<DaemonResponse::Answers>(&reply)) return provider.answersOutput(answers->answers, input);
    return HookOutput::passThrough();
}

HookOutput report(const AgentKind& declared, Date now, HookDeadline& deadline) {
    auto payload = readStandardInput();
    if (!payload) return HookOutput::passThrough();
    HookInput input{std::move(*payload), processEnvironment(), now, std::nullopt};
    // One rule for the hook, so each folder on the way to the service is read once.
    const TrustRule rule = TrustRule().remembering();
    const auto dirs = OrviaPaths::UserDirs::from(input.environment, "/run/user", rule);
    // No kind means another entry reports this invocation already.
    auto kind = ProviderRegistry::effectiveKind(declared, input.environment, dirs.home);
    if (!kind) return HookOutput::passThrough();
    const AgentProvider* provider = ProviderRegistry::provider(*kind);
    if (!provider) return HookOutput::passThrough();

    const auto agent = AgentProcessLookup::forHook(static_cast<int32_t>(::getpid()), *provider);
    input.agentPID = agent.pid;
    input.sharedProcess = agent.shared;
    auto events = provider->normalize(input);
    auto ticket = provider->approvalRequest(input, events);
    if (events.empty() && !ticket) return HookOutput::passThrough();

    const double timeout = ticket ? ticketTimeout : eventTimeout;
    deadline.setSecondsFromStart(timeout);
    DaemonClient client(dirs, rule);
    // No service is the common case when the user has stopped it: a value, not an exception.
    auto reply = client.trySend(DaemonRequest::Hook{std::move(events), std::move(ticket)}, timeout);
    if (!reply) return HookOutput::passThrough();
    return answerFor(*reply, *provider, input);
}

} // namespace

int run(const std::vector<std::string>& arguments, Date now) {
    HookDeadline deadline;
    deadline.setSecondsFromStart(eventTimeout);
    // The agent runs this for every event: a malformed entry must not stop
    // it, so even wrong arguments pass it through.
    if (arguments.size() != 2 || arguments[0] != "--agent") return 0;

    HookOutput output = HookOutput::passThrough();
    try {
        output = report(AgentKind(arguments[1]), now, deadline);
    } catch (...) {
        // No service, a broken reply, a payload that is no event: the agent goes on.
        output = HookOutput::passThrough();
    }
    deadline.setSecondsFromStart(0);
    if (output.stdout) Console::out(*output.stdout);
    return output.exitCode;
}

} // namespace orvia::HookCommand

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaAgents/AgentCapabilities.hpp"
#include "OrviaAgents/HookInput.hpp"
#include "OrviaAgents/HookIntegration.hpp"
#include "OrviaAgents/HookOutput.hpp"
#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCore/ApprovalTicket.hpp"

namespace orvia {

/// Everything the system knows about one coding agent: its names, what it
/// supports, how its hook invocations become events and tickets, what it
/// expects back, and where its hook entries go. Providers hold no state, so
/// one may be used from any thread.
class AgentProvider {
public:
    virtual ~AgentProvider() = default;

    virtual AgentKind kind() const = 0;
    /// The name shown to the user.
    virtual std::string displayName() const = 0;
    /// Executable names by which the agent's processes are recognised.
    virtual std::vector<std::string> processNames() const = 0;
    /// The npm packages that hold the agent as a script node runs: such a
    /// process keeps node's name unless the agent gives itself a title.
    /// None by default.
    virtual std::vector<std::string> packages() const { return {}; }
    virtual AgentCapabilities capabilities() const = 0;

    /// Whether the agent's process with this command line serves several
    /// sessions at once, so that its pid stands for none of them (pausing
    /// it would pause them all). No by default.
    virtual bool isSharedProcess(const std::vector<std::string>& commandLine) const;

    /// The events of one hook invocation (none or one). Fails with HookParseError.
    virtual std::vector<AgentEvent> normalize(const HookInput& input) const = 0;

    /// A ticket for a permission request the user may answer from afar;
    /// nothing by default.
    virtual std::optional<ApprovalTicket> approvalRequest(const HookInput& input, const std::vector<AgentEvent>& events) const;

    /// What the hook answers for a decision; pass-through by default.
    virtual HookOutput approvalOutput(ApprovalDecision decision, const std::optional<std::string>& reason) const;

    /// What the hook answers with the user's answers (question text to answer
    /// text) to the questions of `input`; pass-through by default.
    virtual HookOutput answersOutput(const std::map<std::string, std::string>& answers, const HookInput& input) const;

    /// Whether `session` is of the form this agent gives its session ids.
    /// By default: 1 to 128 letters, digits, "-", "_" and ".", not starting
    /// with "-", which every agent's ids fit; no such id reads as an option.
    virtual bool isSessionID(std::string_view session) const;

    /// A shell command that resumes the session, in `cwd` when one is given;
    /// none for an id not of the agent's form, so no id reaches a command
    /// line as anything but the session's id.
    std::optional<std::string> resumeCommand(const std::string& session, const std::optional<std::string>& cwd) const;

    /// The words that put the agent's program before a session id, ending
    /// its options by the program's own convention ("--resume=" or "-- ").
    virtual std::string_view resumeWords() const = 0;

    /// The agent's hooks file under `home`, with entries running
    /// `hookCommand` followed by " --agent <kind>".
    virtual HookIntegration integration(const std::filesystem::path& home, const std::string& hookCommand) const = 0;
};

/// The one shape of every resume command: "cd -- <dir> && " when a directory
/// is given (even an empty one), then `programWords` and the quoted session id.
std::string resumeCommandLine(std::string_view programWords, std::string_view session, const std::optional<std::string>& cwd);

} // namespace orvia

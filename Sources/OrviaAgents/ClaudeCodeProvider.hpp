#pragma once

#include "OrviaAgents/AgentProvider.hpp"
#include "OrviaAgents/ClaudeStyleHooks.hpp"

namespace orvia {

/// Claude Code: the one agent whose permission requests and questions can be
/// answered from the phone.
class ClaudeCodeProvider : public AgentProvider {
public:
    /// The tool whose calls are questions to the user.
    static constexpr std::string_view questionTool = "AskUserQuestion";
    /// Seconds the permission hook may wait for an answer.
    static constexpr int64_t approvalHookTimeout = 900;

    ClaudeStyleHooks hooks{AgentKind::claude(), ClaudeStyleHooks::commonFileWriteTools(), std::nullopt};

    AgentKind kind() const override { return AgentKind::claude(); }
    std::string displayName() const override { return "Claude Code"; }
    std::vector<std::string> processNames() const override { return {"claude"}; }
    std::vector<std::string> packages() const override { return {"@anthropic-ai/claude-code"}; }
    AgentCapabilities capabilities() const override {
        return {AgentCapabilities::hooks, AgentCapabilities::remoteApproval, AgentCapabilities::resume};
    }

    std::vector<AgentEvent> normalize(const HookInput& input) const override { return hooks.normalize(input); }

    /// A ticket when the first event is a permission request; its id comes
    /// from the operating system's random source.
    std::optional<ApprovalTicket> approvalRequest(const HookInput& input, const std::vector<AgentEvent>& events) const override;

    /// Byte-exact compact JSON with sorted keys, no trailing line break.
    HookOutput approvalOutput(ApprovalDecision decision, const std::optional<std::string>& reason) const override;

    /// Allows the question tool with "answers" set in its input.
    HookOutput answersOutput(const std::map<std::string, std::string>& answers, const HookInput& input) const override;

    /// The id joined to its option, so it is that option's value whatever it holds.
    std::string_view resumeWords() const override { return "claude --resume="; }

    HookIntegration integration(const std::filesystem::path& home, const std::string& hookCommand) const override;

    /// The usable questions of a question tool's input; nothing when none is.
    static std::optional<std::vector<AgentQuestion>> questions(const std::optional<Json>& input);
};

} // namespace orvia

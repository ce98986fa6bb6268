#include "OrviaAgents/ClaudeCodeProvider.hpp"

#include "OrviaAgents/TicketContent.hpp"
#include "OrviaFiles/RandomHex.hpp"

namespace orvia {

namespace {

constexpr std::size_t kTicketIDLength = 10;

std::optional<std::string> textMember(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool isNonEmptyArrayOfObjects(const Json& value) {
    if (!value.is_array() || value.empty()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

std::optional<AgentQuestion> question(const Json& object) {
    auto text = textMember(object, "question");
    auto options = object.find("options");
    if (!text || options == object.end() || !isNonEmptyArrayOfObjects(*options)) return std::nullopt;

    AgentQuestion result;
    result.question = *text;
    result.header = textMember(object, "header");
    for (const auto& option : *options)
        if (auto label = textMember(option, "label")) result.options.push_back({*label, textMember(option, "description")});
    auto multiSelect = object.find("multiSelect");
    result.multiSelect = multiSelect != object.end() && multiSelect->is_boolean() && multiSelect->get<bool>();
    return result;
}

// The event's tool name, whole: the payload holds it uncut where the event
// holds a part of it. Without one, the payload's; else "a tool".
std::string toolName(const AgentEvent& event, const std::optional<ClaudeStyleHooks::Parsed>& parsed) {
    const std::optional<std::string> whole = parsed ? parsed->toolName : std::nullopt;
    if (!event.tool) return whole.value_or("a tool");
    if (whole && whole->starts_with(event.tool->name)) return *whole;
    return event.tool->name;
}

// {"hookSpecificOutput":{"decision":decision,"hookEventName":"PermissionRequest"}}
Json permissionAnswer(Json decision) {
    return {{"hookSpecificOutput", {{"decision", std::move(decision)}, {"hookEventName", "PermissionRequest"}}}};
}

} // namespace

std::optional<ApprovalTicket> ClaudeCodeProvider::approvalRequest(const HookInput& input,
                                                                  const std::vector<AgentEvent>& events) const {
    if (events.empty() || events.front().kind != AgentEvent::Kind::permissionRequested) return std::nullopt;
    const AgentEvent& event = events.front();

    std::optional<ClaudeStyleHooks::Parsed> parsed;
    try {
        parsed = hooks.parse(input);
    } catch (const HookParseError&) {
    }

    ApprovalTicket ticket;
    ticket.id = randomHex(kTicketIDLength);
    ticket.run = event.runKey();
    ticket.form = ApprovalTicket::currentForm;
    ticket.createdAt = input.now;
    TicketContent::fillToolName(ticket, toolName(event, parsed));
    ticket.cwd = event.cwd;
    if (parsed) {
        // The whole call, not the event's cut summary: the phone shows what will run.
        auto asked = ticket.toolName == questionTool ? questions(parsed->toolInput) : std::nullopt;
        if (asked) TicketContent::fillQuestions(ticket, std::move(*asked));
        else TicketContent::fillCall(ticket, parsed->toolInput);
    }
    // With nothing read from the payload, the event's summary is all there
    // is: a part of the call at most, so not the call whole.
    if (ticket.summary.empty() && ticket.fields.empty() && !ticket.questions && event.tool && event.tool->summary) {
        ticket.summary = *event.tool->summary;
        ticket.cut = true;
    }
    return ticket;
}

std::optional<std::vector<AgentQuestion>> ClaudeCodeProvider::questions(const std::optional<Json>& input) {
    if (!input || !input->is_object()) return std::nullopt;
    auto list = input->find("questions");
    if (list == input->end() || !list->is_array()) return std::nullopt;
    for (const auto& element : *list)
        if (!element.is_object()) return std::nullopt;

    std::vector<AgentQuestion> result;
    for (const auto& element : *list)
        if (auto made = question(element)) result.push_back(std::move(*made));
    if (result.empty()) return std::nullopt;
    return result;
}

HookOutput ClaudeCodeProvider::approvalOutput(ApprovalDecision decision, const std::optional<std::string>& reason) const {
    Json answer;
    switch (decision) {
    case ApprovalDecision::allow:
        answer = permissionAnswer({{"behavior", "allow"}});
        break;
    case ApprovalDecision::deny:
        answer = permissionAnswer({{"behavior", "deny"}, {"message", reason.value_or("Denied remotely via Orvia.")}});
        break;
    case ApprovalDecision::noDecision:
        return HookOutput::passThrough();
    }
    std::string text;
    try {
        text = OrviaJSON::encode(answer, false);
    } catch (const JSONError&) {
    }
    return HookOutput{text, 0};
}

HookOutput ClaudeCodeProvider::answersOutput(const std::map<std::string, std::string>& answers, const HookInput& input) const {
    std::optional<ClaudeStyleHooks::Parsed> parsed;
    try {
        parsed = hooks.parse(input);
    } catch (const HookParseError&) {
        return HookOutput::passThrough();
    }
    if (!parsed->toolInput || !parsed->toolInput->is_object()) return HookOutput::passThrough();

    Json updatedInput = *parsed->toolInput;
    updatedInput["answers"] = toJSON(answers);
    try {
        return HookOutput{OrviaJSON::encode(permissionAnswer({{"behavior", "allow"}, {"updatedInput", updatedInput}}), false), 0};
    } catch (const JSONError&) {
        return HookOutput::passThrough();
    }
}

HookIntegration ClaudeCodeProvider::integration(const std::filesystem::path& home, const std::string& hookCommand) const {
    std::vector<HookEventSpec> events;
    for (const char* name : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification"})
        events.push_back({name, 10});
    events.push_back({"PermissionRequest", approvalHookTimeout});
    for (const char* name : {"SubagentStop", "PreCompact", "Stop", "SessionEnd"}) events.push_back({name, 10});

    return HookIntegration{
        .agent = kind(),
        .file = home / ".claude/settings.json",
        .events = std::move(events),
        .command = hookCommand + " --agent claude",
        .agentHome = home / ".claude",
        .postInstall = {},
        .nextStep = std::nullopt,
    };
}

} // namespace orvia

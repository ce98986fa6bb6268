#include "OrviaAgents/ClaudeStyleHooks.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

constexpr std::size_t kSummaryLength = 200;

// A key gives a value only when it holds a text of at least one character;
// anything else passes on to the next key.
std::optional<std::string> text(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const auto& value = it->get_ref<const std::string&>();
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> firstText(const Json& object, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (auto value = text(object, key)) return value;
    return std::nullopt;
}

std::string removingAll(std::string value, char removed) {
    std::erase(value, removed);
    return value;
}

// A notification matters only when it is about a permission the user must give.
bool concernsPermission(const Json& object) {
    std::string type = UnicodeText::lowercased(firstText(object, {"notification_type", "notificationType"}).value_or(""));
    std::string message = UnicodeText::lowercased(text(object, "message").value_or(""));
    if (type.find("permission") != std::string::npos) return true;
    return type.empty() && message.find("permission") != std::string::npos;
}

// The input's bytes for the signature: containers as compact sorted JSON,
// anything else as its plain text (a string without quotes).
std::string signatureText(const Json& input) {
    if (input.is_object() || input.is_array()) {
        try {
            return OrviaJSON::encode(input, false);
        } catch (const JSONError&) {
        }
    }
    if (input.is_string()) return input.get<std::string>();
    return input.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The key's text, or its list of texts joined by blanks.
std::optional<std::string> summaryText(const Json& object, std::string_view key) {
    if (auto value = text(object, key)) return value;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->empty()) return std::nullopt;
    if (!std::all_of(it->begin(), it->end(), [](const Json& element) { return element.is_string(); })) return std::nullopt;
    return joined(it->get<std::vector<std::string>>(), " ");
}

// At most `bytes` bytes, cut between characters.
std::string bounded(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    return UnicodeText::prefixBytes(text, bytes);
}

std::optional<std::string> bounded(std::optional<std::string> text, std::size_t bytes) {
    if (!text) return text;
    return bounded(std::move(*text), bytes);
}

} // namespace

const std::set<std::string>& ClaudeStyleHooks::commonFileWriteTools() {
    static const std::set<std::string> tools{"Edit",          "Write",      "MultiEdit",   "NotebookEdit", "apply_patch",
                                             "search_replace", "write_file", "create_file", "edit_file",    "delete_file"};
    return tools;
}

ClaudeStyleHooks::Parsed ClaudeStyleHooks::parse(const HookInput& input) const {
    Json object;
    try {
        // JavaScript cuts strings inside emoji; such a payload is still the agent's event.
        object = OrviaJSON::parse(input.payload, OrviaJSON::LoneSurrogates::replaced);
    } catch (const JSONError&) {
        throw HookParseError::notJSON();
    }
    if (!object.is_object()) throw HookParseError::notJSON();

    auto event = firstText(object, {"hook_event_name", "hookEventName", "event", "type"});
    if (!event) throw HookParseError::missingEvent();

    auto sessionID = firstText(object, {"session_id", "sessionId", "thread_id", "threadId", "conversation_id"});
    if (!sessionID) {
        auto variable = sessionEnvKey ? input.environment.find(*sessionEnvKey) : input.environment.end();
        if (variable != input.environment.end()) sessionID = variable->second;
        else if (input.agentPID) sessionID = "pid-" + std::to_string(*input.agentPID);
        else sessionID = "unknown";
    }

    std::optional<Json> toolInput;
    if (auto it = object.find("tool_input"); it != object.end()) toolInput = *it;
    else if (auto it = object.find("toolInput"); it != object.end()) toolInput = *it;

    Parsed parsed;
    parsed.event = *event;
    parsed.normalizedEvent = removingAll(removingAll(UnicodeText::lowercased(*event), '_'), '-');
    parsed.sessionID = *sessionID;
    parsed.toolName = firstText(object, {"tool_name", "toolName"});
    parsed.toolInput = std::move(toolInput);
    parsed.object = std::move(object);
    return parsed;
}

std::optional<AgentEvent::Kind> ClaudeStyleHooks::kind(const Parsed& parsed) const {
    using K = AgentEvent::Kind;
    const std::string& name = parsed.normalizedEvent;
    if (name == "sessionstart") return K::sessionStarted;
    if (name == "userpromptsubmit" || name == "beforesubmitprompt") return K::promptSubmitted;
    if (name == "pretooluse") return K::toolStarted;
    if (name == "posttooluse") return K::toolFinished;
    if (name == "posttoolusefailure") return K::toolFailed;
    if (name == "permissionrequest") return K::permissionRequested;
    if (name == "notification") return concernsPermission(parsed.object) ? std::optional(K::needsAttention) : std::nullopt;
    // Codex reports a turn the user broke off (Esc during a tool call) as "Interrupt", never as "Stop".
    if (name == "stop" || name == "stopfailure" || name == "agentturncomplete" || name == "interrupt") return K::turnStopped;
    if (name == "sessionend") return K::sessionEnded;
    if (name == "subagentstart" || name == "subagentstop" || name == "precompact" || name == "postcompact" ||
        name == "permissiondenied")
        return K::activity;
    return std::nullopt;
}

std::vector<AgentEvent> ClaudeStyleHooks::normalize(const HookInput& input) const {
    Parsed parsed = parse(input);
    auto eventKind = kind(parsed);
    if (!eventKind) return {};

    // Every outside text is bounded, so the event always reaches the service.
    AgentEvent event;
    event.agent = agent;
    event.sessionID = bounded(parsed.sessionID, maxTextBytes);
    event.kind = *eventKind;
    event.timestamp = input.now;
    event.cwd = bounded(firstText(parsed.object, {"cwd", "workspaceRoot", "workspace_root"}), maxTextBytes);
    event.pid = input.agentPID;
    event.sharedProcess = input.sharedProcess;
    if (parsed.toolName) {
        const std::string& name = *parsed.toolName;
        event.tool = ToolCall{bounded(name, maxTextBytes), signature(name, parsed.toolInput),
                              fileWriteTools.contains(name), summarize(name, parsed.toolInput)};
    }
    // Whatever an interrupt carries says why the user stopped, not what the agent said.
    if (parsed.normalizedEvent != "interrupt")
        event.message = bounded(
            firstText(parsed.object, {"message", "last_assistant_message", "lastAssistantMessage", "error", "reason"}),
            maxMessageBytes);
    event.transcriptPath = bounded(firstText(parsed.object, {"transcript_path", "transcriptPath"}), maxTextBytes);
    return {std::move(event)};
}

std::string ClaudeStyleHooks::signature(std::string_view name, const std::optional<Json>& input) {
    std::string bytes(name);
    if (input) bytes += signatureText(*input);

    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }

    static constexpr char hex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), hex[hash & 0xf]);
        hash >>= 4;
    } while (hash != 0);
    return digits;
}

std::optional<std::string> ClaudeStyleHooks::summarize(std::string_view, const std::optional<Json>& input) {
    if (!input || !input->is_object()) return std::nullopt;
    std::optional<std::string> whole;
    for (std::string_view key : mainTextKeys)
        if ((whole = summaryText(*input, key))) break;
    if (!whole) whole = summaryText(*input, "description");
    if (!whole) return std::nullopt;
    return bounded(UnicodeText::prefix(*whole, kSummaryLength), maxTextBytes);
}

std::optional<ClaudeStyleHooks::MainText> ClaudeStyleHooks::mainText(const std::optional<Json>& input) {
    if (!input || !input->is_object()) return std::nullopt;
    for (std::string_view key : mainTextKeys)
        if (auto value = text(*input, key)) return MainText{std::string(key), std::move(*value)};
    return std::nullopt;
}

} // namespace orvia

#include "OrviaCore/ApprovalTicket.hpp"

#include <string_view>

namespace orvia {

Json JSONCoder<AgentQuestion::Option>::encode(const AgentQuestion::Option& option) {
    return JSONWriter().add("label", option.label).add("description", option.description).json();
}

AgentQuestion::Option JSONCoder<AgentQuestion::Option>::decode(const Json& value) {
    JSONReader reader(value);
    return {reader.required<std::string>("label"), reader.optional<std::string>("description")};
}

Json JSONCoder<AgentQuestion>::encode(const AgentQuestion& question) {
    return JSONWriter()
        .add("question", question.question)
        .add("header", question.header)
        .add("options", question.options)
        .add("multiSelect", question.multiSelect)
        .json();
}

AgentQuestion JSONCoder<AgentQuestion>::decode(const Json& value) {
    JSONReader reader(value);
    return {reader.required<std::string>("question"), reader.optional<std::string>("header"),
            reader.required<std::vector<AgentQuestion::Option>>("options"), reader.required<bool>("multiSelect")};
}

Json JSONCoder<CallField>::encode(const CallField& field) {
    return JSONWriter().add("name", field.name).add("value", field.value).json();
}

CallField JSONCoder<CallField>::decode(const Json& value) {
    JSONReader reader(value);
    return {reader.required<std::string>("name"), reader.required<std::string>("value")};
}

Json JSONCoder<ApprovalTicket>::encode(const ApprovalTicket& ticket) {
    return JSONWriter()
        .add("id", ticket.id)
        .add("run", ticket.run)
        .add("toolName", ticket.toolName)
        .add("summary", ticket.summary)
        .add("cwd", ticket.cwd)
        .add("questions", ticket.questions)
        .add("fields", ticket.fields.empty() ? std::nullopt : std::optional(ticket.fields))
        .add("cut", ticket.cut ? std::optional(true) : std::nullopt)
        .add("form", ticket.form)
        // Seconds since 1970 with their fraction: requests a moment apart keep their order.
        .add("createdAt", ticket.createdAt ? std::optional(secondsSince1970(*ticket.createdAt)) : std::nullopt)
        .json();
}

ApprovalTicket JSONCoder<ApprovalTicket>::decode(const Json& value) {
    JSONReader reader(value);
    const auto created = reader.optional<double>("createdAt");
    return {reader.required<std::string>("id"),
            reader.required<RunKey>("run"),
            reader.required<std::string>("toolName"),
            reader.required<std::string>("summary"),
            reader.optional<std::string>("cwd"),
            reader.optional<std::vector<AgentQuestion>>("questions"),
            reader.optional<std::vector<CallField>>("fields").value_or(std::vector<CallField>{}),
            reader.optional<bool>("cut").value_or(false),
            reader.optional<int64_t>("form"),
            created ? std::optional(dateFromSeconds(*created)) : std::nullopt};
}

namespace {

/// A field in which the agent says what the call is for, not what it does:
/// it is read after the call, never in its place.
bool holdsAgentsOwnWords(std::string_view name) {
    for (std::string_view words : {std::string_view("description"), std::string_view("justification")}) {
        if (!name.starts_with(words)) continue;
        const std::string_view rest = name.substr(words.size());
        if (rest.empty() || rest.front() == '.' || rest.front() == '[') return true;
    }
    return false;
}

} // namespace

std::vector<std::string> ApprovalTicket::callLines() const {
    std::vector<std::string> lines;
    if (!summary.empty()) lines.push_back(summary);
    for (bool agentsWords : {false, true})
        for (const auto& field : fields)
            if (holdsAgentsOwnWords(field.name) == agentsWords) lines.push_back(field.name + ": " + field.value);
    return lines;
}

} // namespace orvia

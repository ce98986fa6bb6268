#include "OrviaCore/AgentEvent.hpp"

namespace orvia {

Json JSONCoder<AgentEvent>::encode(const AgentEvent& event) {
    return JSONWriter()
        .add("agent", event.agent)
        .add("sessionID", event.sessionID)
        .add("kind", event.kind)
        .add("timestamp", event.timestamp)
        .add("cwd", event.cwd)
        .add("pid", event.pid)
        .add("tool", event.tool)
        .add("message", event.message)
        .add("transcriptPath", event.transcriptPath)
        // Written only when true, so events of every other process read as before.
        .add("sharedProcess", event.sharedProcess ? std::optional<bool>(true) : std::nullopt)
        .json();
}

AgentEvent JSONCoder<AgentEvent>::decode(const Json& value) {
    JSONReader reader(value);
    return AgentEvent{
        reader.required<AgentKind>("agent"),
        reader.required<std::string>("sessionID"),
        reader.required<AgentEvent::Kind>("kind"),
        reader.required<Date>("timestamp"),
        reader.optional<std::string>("cwd"),
        reader.optional<int32_t>("pid"),
        reader.optional<ToolCall>("tool"),
        reader.optional<std::string>("message"),
        reader.optional<std::string>("transcriptPath"),
        reader.optional<bool>("sharedProcess").value_or(false),
    };
}

} // namespace orvia

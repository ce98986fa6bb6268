#include "OrviaCore/Alert.hpp"

namespace orvia {

Json JSONCoder<AlertAction>::encode(const AlertAction& action) {
    return JSONWriter().add("label", action.label).add("command", action.command).json();
}

AlertAction JSONCoder<AlertAction>::decode(const Json& value) {
    JSONReader reader(value);
    return AlertAction{reader.required<std::string>("label"), reader.required<std::string>("command")};
}

Json JSONCoder<Alert>::encode(const Alert& alert) {
    return JSONWriter()
        .add("id", alert.id)
        .add("title", alert.title)
        .add("body", alert.body)
        .add("level", alert.level)
        .add("category", alert.category)
        .add("run", alert.run)
        .add("actions", alert.actions)
        .add("workSeconds", alert.workSeconds)
        .json();
}

Alert JSONCoder<Alert>::decode(const Json& value) {
    JSONReader reader(value);
    return Alert{
        .id = reader.required<std::string>("id"),
        .title = reader.required<std::string>("title"),
        .body = reader.required<std::string>("body"),
        .level = reader.required<Alert::Level>("level"),
        .category = reader.required<Alert::Category>("category"),
        .run = reader.optional<RunKey>("run"),
        .actions = reader.required<std::vector<AlertAction>>("actions"),
        .workSeconds = reader.optional<TimeInterval>("workSeconds"),
    };
}

} // namespace orvia

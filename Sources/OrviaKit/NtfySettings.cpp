#include "OrviaKit/NtfySettings.hpp"

namespace orvia {

Json JSONCoder<NtfySettings>::encode(const NtfySettings& settings) {
    return JSONWriter()
        .add("enabled", settings.enabled)
        .add("server", settings.server)
        .add("topic", settings.topic)
        .json();
}

NtfySettings JSONCoder<NtfySettings>::decode(const Json& value) {
    JSONReader reader(value);
    return NtfySettings{
        .enabled = reader.required<bool>("enabled"),
        .server = reader.required<std::string>("server"),
        .topic = reader.required<std::string>("topic"),
    };
}

} // namespace orvia

#include "OrviaCore/ToolCall.hpp"

namespace orvia {

Json JSONCoder<ToolCall>::encode(const ToolCall& call) {
    return JSONWriter()
        .add("name", call.name)
        .add("signature", call.signature)
        .add("isFileWrite", call.isFileWrite)
        .add("summary", call.summary)
        .json();
}

ToolCall JSONCoder<ToolCall>::decode(const Json& value) {
    JSONReader reader(value);
    return ToolCall{reader.required<std::string>("name"), reader.required<std::string>("signature"),
                    reader.required<bool>("isFileWrite"), reader.optional<std::string>("summary")};
}

} // namespace orvia

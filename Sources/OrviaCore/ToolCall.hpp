#pragma once

#include <optional>
#include <string>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// One tool use an agent reported.
struct ToolCall {
    std::string name;
    /// A fingerprint of the tool and its input; repeats mean a run may be stuck.
    std::string signature;
    /// One of the agent's file-writing tools: progress when it finishes.
    bool isFileWrite = false;
    std::optional<std::string> summary{};

    bool operator==(const ToolCall&) const = default;
};

template <>
struct JSONCoder<ToolCall> {
    static Json encode(const ToolCall& call);
    static ToolCall decode(const Json& value);
};

} // namespace orvia

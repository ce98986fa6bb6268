#pragma once

#include <compare>
#include <functional>
#include <string>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// Names an agent. The set is open: any text is a kind, carried unchanged.
struct AgentKind {
    std::string rawValue;

    AgentKind() = default;
    explicit AgentKind(std::string name) : rawValue(std::move(name)) {}

    static AgentKind claude() { return AgentKind("claude"); }
    static AgentKind codex() { return AgentKind("codex"); }
    static AgentKind grok() { return AgentKind("grok"); }

    const std::string& description() const { return rawValue; }

    bool operator==(const AgentKind&) const = default;
    /// Text order by code point.
    std::strong_ordering operator<=>(const AgentKind& other) const { return rawValue <=> other.rawValue; }
};

/// A bare JSON string; any string reads.
template <>
struct JSONCoder<AgentKind> {
    static Json encode(const AgentKind& kind) { return kind.rawValue; }
    static AgentKind decode(const Json& value) { return AgentKind(fromJSON<std::string>(value)); }
};

} // namespace orvia

template <>
struct std::hash<orvia::AgentKind> {
    std::size_t operator()(const orvia::AgentKind& kind) const noexcept { return std::hash<std::string>{}(kind.rawValue); }
};

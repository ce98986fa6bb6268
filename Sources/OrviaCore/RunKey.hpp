#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/AgentKind.hpp"

namespace orvia {

/// One run (an agent session): the agent and its own session id.
struct RunKey {
    AgentKind agent;
    std::string session;

    /// The key of "agent:session", split at the first ":"; nothing without one.
    static std::optional<RunKey> parsing(std::string_view text);

    /// "agent:session"; the id of a run everywhere it is named.
    std::string description() const { return agent.rawValue + ":" + session; }

    /// The first 8 characters of the session.
    std::string shortSession() const;

    bool operator==(const RunKey&) const = default;
    /// Keys order by their text form, so the ":" takes part ("a-b:x" < "a:x").
    std::strong_ordering operator<=>(const RunKey& other) const { return description() <=> other.description(); }
};

template <>
struct JSONCoder<RunKey> {
    static Json encode(const RunKey& key);
    static RunKey decode(const Json& value);
};

} // namespace orvia

template <>
struct std::hash<orvia::RunKey> {
    std::size_t operator()(const orvia::RunKey& key) const noexcept {
        std::size_t h = std::hash<std::string>{}(key.agent.rawValue);
        return h ^ (std::hash<std::string>{}(key.session) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OrviaCore/RunKey.hpp"
#include "OrviaCore/ToolCall.hpp"

namespace orvia {

/// One normalised hook event.
struct AgentEvent {
    enum class Kind {
        sessionStarted,
        promptSubmitted,
        toolStarted,
        toolFinished,
        toolFailed,
        permissionRequested,
        needsAttention,
        turnStopped,
        sessionEnded,
        activity,
    };

    AgentKind agent;
    std::string sessionID;
    Kind kind = Kind::activity;
    Date timestamp;
    std::optional<std::string> cwd{};
    std::optional<int32_t> pid{};
    std::optional<ToolCall> tool{};
    std::optional<std::string> message{};
    std::optional<std::string> transcriptPath{};
    /// The agent's process serves other sessions too (Codex's background
    /// process), so the event carries no pid and never will.
    bool sharedProcess = false;

    RunKey runKey() const { return RunKey{agent, sessionID}; }

    bool operator==(const AgentEvent&) const = default;
};

template <>
struct EnumCases<AgentEvent::Kind> {
    using K = AgentEvent::Kind;
    static constexpr std::array cases{
        std::pair{K::sessionStarted, std::string_view("sessionStarted")},
        std::pair{K::promptSubmitted, std::string_view("promptSubmitted")},
        std::pair{K::toolStarted, std::string_view("toolStarted")},
        std::pair{K::toolFinished, std::string_view("toolFinished")},
        std::pair{K::toolFailed, std::string_view("toolFailed")},
        std::pair{K::permissionRequested, std::string_view("permissionRequested")},
        std::pair{K::needsAttention, std::string_view("needsAttention")},
        std::pair{K::turnStopped, std::string_view("turnStopped")},
        std::pair{K::sessionEnded, std::string_view("sessionEnded")},
        std::pair{K::activity, std::string_view("activity")},
    };
};

template <>
struct JSONCoder<AgentEvent> {
    static Json encode(const AgentEvent& event);
    static AgentEvent decode(const Json& value);
};

} // namespace orvia

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// One hook invocation as the command-line tool received it.
struct HookInput {
    /// The hook's standard input: the agent's JSON document for this event.
    std::string payload;
    /// The hook process's environment variables.
    std::map<std::string, std::string> environment;
    /// The moment of the invocation; every event made from it carries it.
    Date now;
    /// The agent's process id, when the caller found it.
    std::optional<int32_t> agentPID;
    /// The agent's process serves several sessions at once, so it gave no pid.
    bool sharedProcess = false;

    bool operator==(const HookInput&) const = default;
};

} // namespace orvia

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvia {

/// What the hook process writes to its standard output and exits with.
struct HookOutput {
    /// Absent writes nothing, which differs from writing the empty text.
    std::optional<std::string> stdout;
    int32_t exitCode = 0;

    /// No text and exit status 0: the agent goes on as if no hook ran.
    static HookOutput passThrough() { return HookOutput{}; }

    bool operator==(const HookOutput&) const = default;
};

} // namespace orvia

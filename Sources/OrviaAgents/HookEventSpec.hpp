#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvia {

/// One event the system hooks in an agent's file.
struct HookEventSpec {
    /// The agent's event name, the key in the file's "hooks" object.
    std::string name;
    /// Seconds written as the entry's "timeout"; absent writes none.
    std::optional<int64_t> timeout;

    bool operator==(const HookEventSpec&) const = default;
};

} // namespace orvia

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// What actually holds the computer awake while the plan keeps it from
/// sleeping on idle, as the service last saw it.
struct AwakeHold {
    /// The locks and inhibitors held, in people's words and a fixed order.
    std::vector<std::string> holders;
    /// Why the computer may still sleep on idle, when it may; absent while
    /// what was asked for holds (or is still being asked for).
    std::optional<std::string> problem{};

    bool operator==(const AwakeHold&) const = default;
};

template <> struct JSONCoder<AwakeHold> {
    static Json encode(const AwakeHold& hold);
    static AwakeHold decode(const Json& value);
};

} // namespace orvia

#pragma once

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// What the root helper is asked to hold. The service fills it from the two
/// flags of the same names in its power plan.
struct HelperPlan {
    bool disableLidSleep = false;
    bool deferOSUpdates = false;

    /// Holds nothing.
    static constexpr HelperPlan released() { return HelperPlan{}; }

    bool operator==(const HelperPlan&) const = default;
};

/// Both flags are written, and both are required (as booleans) when reading.
template <>
struct JSONCoder<HelperPlan> {
    static Json encode(const HelperPlan& plan);
    static HelperPlan decode(const Json& value);
};

} // namespace orvia

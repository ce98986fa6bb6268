#pragma once

#include <vector>

#include "OrviaCore/Alert.hpp"
#include "OrviaCore/Effect.hpp"
#include "OrviaCore/PowerPlan.hpp"

namespace orvia {

/// The engine's answer to one input: the plan to hold after it, and the
/// effects to carry out in list order.
struct Decision {
    PowerPlan plan;
    std::vector<Effect> effects;

    /// The alerts among the effects, in effect order.
    std::vector<Alert> alerts() const;

    bool operator==(const Decision&) const = default;
};

} // namespace orvia

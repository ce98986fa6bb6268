#include "OrviaCore/Decision.hpp"

namespace orvia {

std::vector<Alert> Decision::alerts() const {
    std::vector<Alert> result;
    for (const auto& effect : effects)
        if (const auto* raise = std::get_if<Effect::RaiseAlert>(&effect)) result.push_back(raise->alert);
    return result;
}

} // namespace orvia

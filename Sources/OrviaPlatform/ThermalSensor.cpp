#include "OrviaPlatform/ThermalSensor.hpp"

namespace orvia::ThermalSensor {

ThermalLevel level(const std::filesystem::path& root) {
    return levelFromState(state(root));
}

ThermalLevel levelFromState(int64_t state) {
    return thermalLevelFromRawValue(state).value_or(ThermalLevel::serious);
}

} // namespace orvia::ThermalSensor

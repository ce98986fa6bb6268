#include "OrviaCore/PowerPlan.hpp"

namespace orvia {

Json JSONCoder<PowerPlan>::encode(const PowerPlan& plan) {
    return JSONWriter()
        .add("preventIdleSleep", plan.preventIdleSleep)
        .add("disableLidSleep", plan.disableLidSleep)
        .add("deferOSUpdates", plan.deferOSUpdates)
        .add("reasons", plan.reasons)
        .json();
}

PowerPlan JSONCoder<PowerPlan>::decode(const Json& value) {
    JSONReader reader(value);
    return PowerPlan{
        .preventIdleSleep = reader.required<bool>("preventIdleSleep"),
        .disableLidSleep = reader.required<bool>("disableLidSleep"),
        .deferOSUpdates = reader.required<bool>("deferOSUpdates"),
        .reasons = reader.required<std::vector<std::string>>("reasons"),
    };
}

} // namespace orvia

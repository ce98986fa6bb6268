#include "OrviaKit/HelperPlan.hpp"

namespace orvia {

Json JSONCoder<HelperPlan>::encode(const HelperPlan& plan) {
    return JSONWriter().add("disableLidSleep", plan.disableLidSleep).add("deferOSUpdates", plan.deferOSUpdates).json();
}

HelperPlan JSONCoder<HelperPlan>::decode(const Json& value) {
    JSONReader reader(value);
    return HelperPlan{
        .disableLidSleep = reader.required<bool>("disableLidSleep"),
        .deferOSUpdates = reader.required<bool>("deferOSUpdates"),
    };
}

} // namespace orvia

#include "OrviaKit/HelperStatus.hpp"

namespace orvia {

Json JSONCoder<HelperStatus>::encode(const HelperStatus& status) {
    return JSONWriter()
        .add("version", status.version)
        .add("plan", status.plan)
        .add("watchdogSeconds", status.watchdogSeconds)
        .add("lastHeartbeat", status.lastHeartbeat)
        .json();
}

HelperStatus JSONCoder<HelperStatus>::decode(const Json& value) {
    JSONReader reader(value);
    return HelperStatus{
        .version = reader.required<std::string>("version"),
        .plan = reader.required<HelperPlan>("plan"),
        .watchdogSeconds = reader.required<TimeInterval>("watchdogSeconds"),
        .lastHeartbeat = reader.optional<Date>("lastHeartbeat"),
    };
}

} // namespace orvia

#include "OrviaKit/HelperRequest.hpp"

namespace orvia {

namespace {

struct EncodeHelperRequest {
    Json operator()(const HelperRequest::Heartbeat&) const { return OrviaJSON::taggedCase("heartbeat"); }
    Json operator()(const HelperRequest::Apply& c) const {
        return OrviaJSON::taggedCase("apply", JSONWriter().add("_0", c.plan).json());
    }
    Json operator()(const HelperRequest::SleepNow&) const { return OrviaJSON::taggedCase("sleepNow"); }
    Json operator()(const HelperRequest::RestoreDefaults&) const { return OrviaJSON::taggedCase("restoreDefaults"); }
};

} // namespace

Json JSONCoder<HelperRequest>::encode(const HelperRequest& request) {
    return std::visit(EncodeHelperRequest{}, request);
}

HelperRequest JSONCoder<HelperRequest>::decode(const Json& value) {
    auto [name, payload] = OrviaJSON::readTaggedCase(value, {"heartbeat", "apply", "sleepNow", "restoreDefaults"});
    if (name == "heartbeat") return HelperRequest::Heartbeat{};
    if (name == "apply") return HelperRequest::Apply{payload.required<HelperPlan>("_0")};
    if (name == "sleepNow") return HelperRequest::SleepNow{};
    return HelperRequest::RestoreDefaults{};
}

} // namespace orvia

#include "OrviaKit/OrviaConfig.hpp"

namespace orvia {

Json JSONCoder<OrviaConfig>::encode(const OrviaConfig& config) {
    return JSONWriter()
        .add("policy", config.policy)
        .add("remote", config.remote)
        .add("localNotifications", config.localNotifications)
        .json();
}

OrviaConfig JSONCoder<OrviaConfig>::decode(const Json& value) {
    JSONReader reader(value);
    return OrviaConfig{
        .policy = reader.required<PolicySettings>("policy"),
        .remote = reader.required<RemoteSettings>("remote"),
        .localNotifications = reader.required<bool>("localNotifications"),
    };
}

} // namespace orvia

#pragma once

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PolicySettings.hpp"
#include "OrviaKit/RemoteSettings.hpp"

namespace orvia {

/// Every user setting: the configuration file's root, and the payload of the
/// service's configuration request and reply. A default-built record holds
/// the defaults.
struct OrviaConfig {
    PolicySettings policy;
    RemoteSettings remote;
    /// The service also shows alerts as desktop notifications.
    bool localNotifications = true;

    bool operator==(const OrviaConfig&) const = default;
};

template <>
struct JSONCoder<OrviaConfig> {
    static Json encode(const OrviaConfig& config);
    static OrviaConfig decode(const Json& value);
};

} // namespace orvia

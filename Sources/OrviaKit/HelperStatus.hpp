#pragma once

#include <optional>
#include <string>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/HelperPlan.hpp"

namespace orvia {

/// The helper's state after it handled a request.
struct HelperStatus {
    std::string version;
    /// May hold less than was asked when the helper refuses for safety.
    HelperPlan plan;
    /// A plan that holds anything is given up after this long without a request.
    TimeInterval watchdogSeconds = 0;
    /// When the last request arrived.
    std::optional<Date> lastHeartbeat{};

    bool operator==(const HelperStatus&) const = default;
};

/// "lastHeartbeat" is left out when absent and may be missing or null on reading.
template <>
struct JSONCoder<HelperStatus> {
    static Json encode(const HelperStatus& status);
    static HelperStatus decode(const Json& value);
};

} // namespace orvia

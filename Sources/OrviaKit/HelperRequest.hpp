#pragma once

#include <variant>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/HelperPlan.hpp"

namespace orvia {

/// The cases of `HelperRequest`; name them as `HelperRequest::Apply` and so on.
namespace HelperRequestCase {

/// "heartbeat": only refreshes the helper's heartbeat.
struct Heartbeat {
    bool operator==(const Heartbeat&) const = default;
};

/// "apply": hold exactly this plan from now on.
struct Apply {
    HelperPlan plan;
    bool operator==(const Apply&) const = default;
};

/// "sleepNow": release the plan and sleep at once.
struct SleepNow {
    bool operator==(const SleepNow&) const = default;
};

/// "restoreDefaults": undo everything the helper changed.
struct RestoreDefaults {
    bool operator==(const RestoreDefaults&) const = default;
};

} // namespace HelperRequestCase

/// What the service asks of the root helper.
struct HelperRequest : std::variant<HelperRequestCase::Heartbeat, HelperRequestCase::Apply, HelperRequestCase::SleepNow,
                                    HelperRequestCase::RestoreDefaults> {
    using Heartbeat = HelperRequestCase::Heartbeat;
    using Apply = HelperRequestCase::Apply;
    using SleepNow = HelperRequestCase::SleepNow;
    using RestoreDefaults = HelperRequestCase::RestoreDefaults;

    using variant::variant;

    bool operator==(const HelperRequest&) const = default;
};

/// {"heartbeat":{}}, {"apply":{"_0":plan}}, {"sleepNow":{}}, {"restoreDefaults":{}}.
template <>
struct JSONCoder<HelperRequest> {
    static Json encode(const HelperRequest& request);
    static HelperRequest decode(const Json& value);
};

} // namespace orvia

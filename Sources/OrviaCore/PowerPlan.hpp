#pragma once

#include <string>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// What the engine wants held, and why the machine is kept awake.
struct PowerPlan {
    bool preventIdleSleep = false;
    bool disableLidSleep = false;
    bool deferOSUpdates = false;
    /// In the order the engine found them.
    std::vector<std::string> reasons{};

    /// Holds nothing; the engine starts with it.
    static PowerPlan released() { return PowerPlan{}; }

    /// Only the flags count: reasons alone hold nothing.
    bool holdsAnything() const { return preventIdleSleep || disableLidSleep || deferOSUpdates; }

    bool operator==(const PowerPlan&) const = default;
};

template <>
struct JSONCoder<PowerPlan> {
    static Json encode(const PowerPlan& plan);
    static PowerPlan decode(const Json& value);
};

} // namespace orvia

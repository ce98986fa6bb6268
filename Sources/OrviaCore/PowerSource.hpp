#pragma once

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// Where the machine's power comes from.
enum class PowerSource { ac, battery, unknown };

template <>
struct EnumCases<PowerSource> {
    static constexpr std::array cases{
        std::pair{PowerSource::ac, std::string_view("ac")},
        std::pair{PowerSource::battery, std::string_view("battery")},
        std::pair{PowerSource::unknown, std::string_view("unknown")},
    };
};

} // namespace orvia

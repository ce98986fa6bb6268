#pragma once

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// The state of the system's entries in one agent's hooks file.
enum class IntegrationStatus { installed, partial, notInstalled, agentMissing };

template <>
struct EnumCases<IntegrationStatus> {
    static constexpr std::array cases{
        std::pair{IntegrationStatus::installed, std::string_view("installed")},
        std::pair{IntegrationStatus::partial, std::string_view("partial")},
        std::pair{IntegrationStatus::notInstalled, std::string_view("notInstalled")},
        std::pair{IntegrationStatus::agentMissing, std::string_view("agentMissing")},
    };
};

} // namespace orvia

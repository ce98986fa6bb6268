#pragma once

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// What a run is doing now.
enum class RunStatus { working, waiting, idle, paused };

template <>
struct EnumCases<RunStatus> {
    static constexpr std::array cases{
        std::pair{RunStatus::working, std::string_view("working")},
        std::pair{RunStatus::waiting, std::string_view("waiting")},
        std::pair{RunStatus::idle, std::string_view("idle")},
        std::pair{RunStatus::paused, std::string_view("paused")},
    };
};

} // namespace orvia

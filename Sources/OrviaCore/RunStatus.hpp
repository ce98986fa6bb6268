#pragma once

#include <cstdint>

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

/// How many runs are in each status, as status texts summarise them.
struct RunStatusCounts {
    int64_t working = 0;
    int64_t waiting = 0;
    int64_t idle = 0;
    int64_t paused = 0;

    void add(RunStatus status) {
        switch (status) {
        case RunStatus::working: ++working; break;
        case RunStatus::waiting: ++waiting; break;
        case RunStatus::idle: ++idle; break;
        case RunStatus::paused: ++paused; break;
        }
    }
};

} // namespace orvia

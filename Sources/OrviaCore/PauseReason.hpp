#pragma once

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// Why a run was paused. `user` covers every pause command, from the menu or
/// the phone; nothing produces `remote`, but it reads.
enum class PauseReason { thermal, network, stuck, user, remote };

template <>
struct EnumCases<PauseReason> {
    static constexpr std::array cases{
        std::pair{PauseReason::thermal, std::string_view("thermal")},
        std::pair{PauseReason::network, std::string_view("network")},
        std::pair{PauseReason::stuck, std::string_view("stuck")},
        std::pair{PauseReason::user, std::string_view("user")},
        std::pair{PauseReason::remote, std::string_view("remote")},
    };
};

/// The engine watches heat and network itself, so those pauses end on their
/// own; the others wait for a resume or for the run to show life.
constexpr bool autoResumes(PauseReason reason) {
    return reason == PauseReason::thermal || reason == PauseReason::network;
}

} // namespace orvia

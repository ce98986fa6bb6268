#pragma once

#include <string>
#include <vector>

#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/SystemSnapshot.hpp"

namespace orvia::StatusLine {

/// The one-line status: what the runs (any order) do, how the machine is
/// held, its charge, its warmth and whether it is offline, joined by " · ".
/// "Orvia off" whenever the policy is disabled. `nothingHolds`: the plan
/// wants the machine held but no lock or inhibitor is in effect, so the line
/// says "not held awake" rather than how the plan would hold it.
std::string render(const std::vector<Run>& runs, const SystemSnapshot& system, const PowerPlan& plan, bool enabled,
                   bool nothingHolds);

} // namespace orvia::StatusLine

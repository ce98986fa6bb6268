#pragma once

#include <string>
#include <vector>

#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/SystemSnapshot.hpp"

namespace orvia::StatusLine {

/// The one-line status: what the runs (any order) do, how the machine is
/// held, its charge, its warmth and whether it is offline, joined by " · ".
/// "Orvia off" whenever the policy is disabled.
std::string render(const std::vector<Run>& runs, const SystemSnapshot& system, const PowerPlan& plan, bool enabled);

} // namespace orvia::StatusLine

#pragma once

#include <array>
#include <optional>
#include <string>

#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaConfig.hpp"
#include "OrviaMenuModel/Tint.hpp"

namespace orvia {

/// The texts at the top of the menu: the summary line, the master switch
/// and the four status tiles with their tooltips.
namespace MenuHeaderText {

/// The status counts only while live: the service answered with a status.
/// A plan that cannot be held says so before anything else, and a plan
/// nothing holds is never called staying awake.
std::string subtitle(bool daemonReachable, const std::optional<DaemonStatus>& status);

/// The master switch shows the service's setting when there is a status,
/// else the configuration's.
bool switchIsOn(const std::optional<DaemonStatus>& status, const OrviaConfig& config);

inline constexpr std::string_view switchHelp = "Keep the computer awake while agents work";

struct Tile {
    std::string symbol;
    std::string title;
    /// `none` for the primary colour.
    Tint tint;
    std::string help;
    bool operator==(const Tile&) const = default;
};

/// Power, heat, lid, network, in this order. The battery floor is the
/// application's configuration, not the status.
std::array<Tile, 4> tiles(const DaemonStatus& status, const OrviaConfig& config);

/// Why the machine is held awake, and why closing the lid would still sleep it.
std::string lidHelp(const DaemonStatus& status);

} // namespace MenuHeaderText

} // namespace orvia

#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaKit/TrustRule.hpp"

namespace orvia {

/// How a start of the background service `orviad` ends when it cannot
/// succeed, and how the tool finds out afterwards.
namespace DaemonStart {

/// Exit statuses of a start that cannot succeed, so that trying again a
/// second later would end the same way; the unit restarts none of them,
/// while any other end (a crash, a hang) is restarted.
inline constexpr int wrongArguments = 64;
/// Another copy of the service holds the instance lock.
inline constexpr int alreadyRunning = 69;
/// A folder or file the trust rule refuses.
inline constexpr int refused = 78;
inline constexpr std::array<int, 3> notRestarted{wrongArguments, alreadyRunning, refused};

/// The log's last words of a start that cannot succeed, after which the
/// process ends.
inline constexpr std::string_view alreadyRunningLine = "orviad is already running";
inline constexpr std::string_view failurePrefix = "orviad failed to start: ";

/// The last line of the service's log at `log` when it tells of a start
/// that did not succeed; why the log is refused when `rule` refuses it;
/// nothing otherwise (no log, or a last line of a service that started).
/// Reads the log's last 4 KiB at most.
std::optional<std::string> lastFailure(const std::filesystem::path& log, const TrustRule& rule = TrustRule());

} // namespace DaemonStart

} // namespace orvia

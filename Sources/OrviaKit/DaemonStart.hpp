#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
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
/// A cause that lasts until the user acts: a folder or file the trust rule
/// refuses, a lock file that cannot be opened, a socket path too long.
inline constexpr int refused = 78;
inline constexpr std::array<int, 3> notRestarted{wrongArguments, alreadyRunning, refused};

/// Any other failure ends the process with 1 after this rest when systemd
/// started it, so that its restarts come a few times a minute at most.
inline constexpr std::chrono::seconds failureRest{20};
/// How often a start that waits for a folder not there yet looks again.
inline constexpr std::chrono::seconds folderRetry{5};

/// What a start says, once, while it waits for `link` to lead to a folder.
std::string awaitingLine(const std::filesystem::path& link);

/// The log's last words of a start that cannot succeed, after which the
/// process ends.
inline constexpr std::string_view alreadyRunningLine = "orviad is already running";
inline constexpr std::string_view failurePrefix = "orviad failed to start: ";

/// The last line of the service's log at `log` when it tells of a start
/// that did not succeed; why the log is refused when `rule` refuses it;
/// nothing otherwise (no log, or a last line of a service that started).
/// Reads the log's last 4 KiB at most.
std::optional<std::string> lastFailure(const std::filesystem::path& log, const TrustRule& rule = TrustRule());

/// Where `recordFailure` leaves its line, in the order tried: the runtime
/// folder's orvia folder (when `dirs` has a runtime folder), which the log's
/// troubles leave alone, then beside the log.
std::vector<std::filesystem::path> failureRecords(const OrviaPaths::UserDirs& dirs);

/// Leaves `line`, the last words of a start that did not succeed, where
/// `orvia status` finds it even when the log cannot be written: the first of
/// `failureRecords` that can be written, in a folder that `rule` trusts
/// (made owner-only when missing), owner-only, replacing a link rather than
/// writing through it. Nothing is left where no such folder can be had.
void recordFailure(const OrviaPaths::UserDirs& dirs, std::string_view line, const TrustRule& rule = TrustRule()) noexcept;
/// A start succeeded: what an earlier one left is over.
void clearFailure(const OrviaPaths::UserDirs& dirs) noexcept;
/// The line `recordFailure` left, from the first of `failureRecords` there;
/// nothing when none is, or when `rule` refuses its folder or the file (a
/// link, another's file, one others can read or write).
std::optional<std::string> recordedFailure(const OrviaPaths::UserDirs& dirs, const TrustRule& rule = TrustRule());

} // namespace DaemonStart

} // namespace orvia

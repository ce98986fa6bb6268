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
/// refuses, a lock file that cannot be opened, a socket path too long, a
/// runtime folder or state disk that is read-only.
inline constexpr int refused = 78;
inline constexpr std::array<int, 3> notRestarted{wrongArguments, alreadyRunning, refused};

/// Any other failure ends the process with 1 after this rest when systemd
/// started it, so that its restarts come a few times a minute at most. A
/// start that ended before the program ran rests as long, before the next.
inline constexpr std::chrono::seconds failureRest{20};

/// The mark the unit leaves in the user's runtime folder when its program
/// ended before it ran: a line with the exit status and, while a rest is
/// owed, the restart count (systemd's NRestarts) that systemd's automatic
/// restart after it will have. Only that start rests; a start asked for
/// counts from 0 again or keeps the count. The next start keeps the status
/// alone, until the program ends again, so the status can tell why the
/// service is not running all through the rest.
inline constexpr std::string_view restMarkName = "orviad.rest";
/// Where the mark is for `dirs`; empty when they have no runtime folder.
std::filesystem::path restMark(const OrviaPaths::UserDirs& dirs);
/// A start the user asks for goes on at once, and what its end leaves is its
/// own: the mark is taken away (a missing mark is the usual case).
void skipRest(const OrviaPaths::UserDirs& dirs) noexcept;
/// The exit status the mark holds: the unit's program ended with it before
/// it ran, and has not run since. Nothing when there is no mark, or it is no
/// file of this user's holding a status.
std::optional<int> restStatus(const OrviaPaths::UserDirs& dirs);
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

/// What the user runs once the cause of a failed start is mended, after it.
inline constexpr std::string_view thenRestart = ", then run `orvia daemon restart`";

/// Where the cause of a failed start lies: a file whose use failed with the
/// error number `code`.
struct FailedFile {
    std::filesystem::path file;
    int code = 0;
};

/// The words of a start whose use of `at.file` failed, after
/// `failurePrefix`: "cannot use <file>: ", the cause found there with what
/// to run (`FileRemedy::cause`), and `thenRestart`.
std::string fileFailure(const FailedFile& at);

/// Leaves `line`, the last words of a start that did not succeed, where
/// `orvia status` finds it even when the log cannot be written: the first of
/// `failureRecords` that can be written, in a folder that `rule` trusts
/// (made owner-only when missing), owner-only, replacing a link rather than
/// writing through it. Nothing is left where no such folder can be had.
/// With `at`, the line is `fileFailure(*at)` after `failurePrefix`, and is
/// believed only while that cause is still found there.
void recordFailure(const OrviaPaths::UserDirs& dirs, std::string_view line, const TrustRule& rule = TrustRule(),
                   const std::optional<FailedFile>& at = std::nullopt) noexcept;
/// Whether any of `failureRecords` is there, believed or not.
bool failureRecorded(const OrviaPaths::UserDirs& dirs) noexcept;
/// A start succeeded: what an earlier one left is over.
void clearFailure(const OrviaPaths::UserDirs& dirs) noexcept;
/// The line `recordFailure` left, from the first of `failureRecords` there;
/// nothing when none is, when `rule` refuses its folder or the file (a
/// link, another's file, one others can read or write), or when it names a
/// cause at a file that is no longer found there (the user has mended it).
std::optional<std::string> recordedFailure(const OrviaPaths::UserDirs& dirs, const TrustRule& rule = TrustRule());

} // namespace DaemonStart

} // namespace orvia

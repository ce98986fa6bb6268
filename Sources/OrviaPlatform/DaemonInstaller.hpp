#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/SystemdUnit.hpp"

namespace orvia {

/// Puts the background service `orviad` under the user's systemd manager, as
/// the unit `orviad.service`, without any privileges. Every operation blocks
/// while `systemctl` runs (at most 30 seconds each). Where no systemd user
/// manager runs (a log-in over SSH without lingering, a container), the unit
/// is written all the same, for the next log-in, and the service is started
/// here, detached and without supervision.
namespace DaemonInstaller {

/// Whose service, and the `systemctl` that manages it; tests use a
/// temporary home and a stand-in.
struct Options {
    OrviaPaths::UserDirs dirs = OrviaPaths::UserDirs::current();
    std::string systemctl = "/usr/bin/systemctl";
};

/// How the service runs after an install or a restart.
enum class Outcome {
    /// The user's systemd manager started it and restarts it.
    underSystemd,
    /// No systemd user manager could be reached: started here, unsupervised.
    startedAlone,
    /// No systemd user manager could be reached, and a service answered
    /// already; it runs on as it is.
    foundRunning,
};

/// The unit's name: the file name of `OrviaPaths::daemonUnitFile`.
std::string unitName(const OrviaPaths::UserDirs& dirs);

/// The link `systemctl --user enable` makes for the unit:
/// default.target.wants/orviad.service beside the unit file, pointing to it.
std::filesystem::path wantsLink(const OrviaPaths::UserDirs& dirs);

/// The service's unit: `daemonBinary` (made absolute) started at log-in and
/// kept alive, restarted a second after it ends unless it ended with one of
/// `DaemonStart::notRestarted`; when it ended before the program ran
/// (systemd's statuses 200 to 245, the loader's 126 and 127) it leaves
/// `DaemonStart::restMark`, and systemd's automatic restart after it rests
/// `DaemonStart::failureRest` first, while a start asked for does not; its
/// output sent to the manager's journal (the service writes "orviad.log"
/// itself).
SystemdUnit unit(const std::filesystem::path& daemonBinary);

/// Stops and disables an older copy (a failure is ignored), writes the unit
/// file, then reloads systemd and enables and starts the service, without
/// the rest of a failed start before, and waits until it answers; a service
/// that runs without supervision is stopped first, so systemd's own copy is
/// the one that runs. Without a systemd user manager: writes the unit file,
/// enables it by hand (`wantsLink`), so the manager starts it once it runs,
/// and starts `daemonBinary` detached, unless a service answers already.
/// Throws `SystemdUnitError`, a file error, `ShellError`, the failure of
/// the detached start, or, when the service started through systemd does
/// not answer within `DetachedService::answerLimit`, why, with what to run:
/// what its failed start recorded, or the end systemd recorded.
Outcome install(const std::filesystem::path& daemonBinary, const Options& options = {});

/// Stops and disables the service (a failure is ignored) and removes the
/// unit file, `wantsLink` and the unit's `DaemonStart::restMark` (failures
/// are ignored too).
void uninstall(const Options& options = {});

/// Restarts the service through systemd, ending first a copy that runs
/// without supervision (systemd's own would leave it running); a unit file
/// that differs from `unit(daemonBinary)` is rewritten and reloaded first;
/// then waits for the service as `install` does. Without a systemd user
/// manager: stops the service that answers, writes and enables the unit file
/// and starts `daemonBinary` detached. Throws `ShellError`, the failure of
/// the detached stop or start, or why the service did not answer.
Outcome restart(const std::filesystem::path& daemonBinary, const Options& options = {});

/// The program the unit file names; nothing when there is no unit file or
/// it cannot be read.
std::optional<std::filesystem::path> unitProgram(const OrviaPaths::UserDirs& dirs);

/// What is wrong with `program` as the unit's program: "is gone", or "is no
/// program you can run"; nothing when it is an executable file.
std::optional<std::string> programFault(const std::filesystem::path& program);

/// Why the unit's program cannot run, with what to run: the program its
/// file names is gone (a build folder removed) or is there but cannot run
/// (not executable, empty, not a program for this computer: what is wrong
/// with the file, and what mends it), or the service's last run ended before
/// the program ran (systemd's statuses 200 to 245 for a start it could not
/// carry out, the loader's 127, the kernel's 126), as the user's systemd
/// manager recorded it or, while the manager rests before the next start and
/// shows no status, as the unit's mark holds it; for 127 the libraries the
/// loader cannot find are named.
/// Nothing when no unit is installed or nothing says so. The path is shown
/// with its control characters escaped.
std::optional<std::string> programProblem(const Options& options = {});

/// Whether the unit file exists.
bool isInstalled(const OrviaPaths::UserDirs& dirs = OrviaPaths::UserDirs::current());

/// Whether the process whose control groups `cgroups` lists (the text of
/// /proc/<pid>/cgroup) runs as the service's systemd unit.
bool runsUnderSystemd(std::string_view cgroups, const OrviaPaths::UserDirs& dirs = OrviaPaths::UserDirs::current());
/// The same for the process `pid`, from its control groups; false when they
/// cannot be read.
bool runsUnderSystemd(pid_t pid, const OrviaPaths::UserDirs& dirs);
/// The same for this process: its control groups name the unit, or systemd
/// started this very process as a unit's (`startedAsUnit`).
bool runsUnderSystemd(const OrviaPaths::UserDirs& dirs = OrviaPaths::UserDirs::current());

/// Whether systemd started the process `pid`, whose environment holds
/// `invocationID` and `execPid` (INVOCATION_ID and SYSTEMD_EXEC_PID, null
/// when unset), as a unit's: systemd sets both for the process it starts, the
/// latter to that process's pid. A program that a unit's process starts in
/// turn (a shell in a terminal run as a unit) inherits them with another pid.
bool startedAsUnit(const char* invocationID, const char* execPid, pid_t pid);

} // namespace DaemonInstaller

} // namespace orvia

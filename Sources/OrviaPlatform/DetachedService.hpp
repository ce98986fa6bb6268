#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/Linux/ProcessHandle.hpp"

namespace orvia {

/// The background service run without a supervisor, where no systemd user
/// manager runs: started detached from the tool, in a session of its own,
/// and stopped by a signal to the process that serves its socket.
namespace DetachedService {

/// How long a start waits for the first answer, and a stop for the end.
inline constexpr std::chrono::seconds answerLimit{30};
inline constexpr std::chrono::seconds stopLimit{30};

/// Whether a service answers a ping on the socket of `dirs`.
bool isRunning(const OrviaPaths::UserDirs& dirs);

/// The name of the service's program.
inline constexpr std::string_view serviceProgram = "orviad";

/// The process serving the socket of `dirs`, when it belongs to this user;
/// nothing when no service answers there.
std::optional<pid_t> servingProcess(const OrviaPaths::UserDirs& dirs);
/// The process listening on the socket of `dirs` (else on the state
/// folder's link), answering or not: a stopped or hung service still
/// listens. Nothing when none listens; throws when another user's does.
std::optional<pid_t> listeningProcess(const OrviaPaths::UserDirs& dirs);
/// Whether the process `pid` runs the service's program (the process table
/// read under `root`).
bool runsServiceProgram(pid_t pid, const std::filesystem::path& root = "/");

/// Starts `binary` detached (its own session, working directory "/", the
/// folders of `dirs` in its environment, its output on /dev/null, since it
/// writes its log itself) and waits until it answers a ping. Throws when it
/// cannot be started, ends first, or stays silent for `answerLimit`; the
/// text gives what this start recorded of its failure, or names the log.
void start(const std::filesystem::path& binary, const OrviaPaths::UserDirs& dirs);

/// Ends the service that answers on the socket of `dirs`: SIGTERM, so it
/// gives back what it holds, then SIGKILL after `stopLimit`. Returns once it
/// is gone and has let go of its instance lock (or, after another
/// `stopLimit`, without the lock); nothing to do when none answers. Throws
/// when a service of another user answers there.
void stop(const OrviaPaths::UserDirs& dirs);
/// The same for the service process `pid` (a `servingProcess`), held by a
/// pidfd before the first signal.
void stop(pid_t pid, const OrviaPaths::UserDirs& dirs);
/// Ends the service process `process`: SIGTERM, then SIGKILL after
/// `termLimit` (a stopped or hung process does not end on SIGTERM); returns
/// once it has ended and let go of the instance lock, as `stop` does.
void end(const ProcessHandle& process, const OrviaPaths::UserDirs& dirs, std::chrono::seconds termLimit = stopLimit);

} // namespace DetachedService

} // namespace orvia

#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// The start of the service program, up to the service running: the wait
/// for the user's folders, the log, the takeover of a copy that runs outside
/// systemd, the instance lock. A start that cannot succeed ends with what
/// whoever started it should know: a cause that lasts until the user acts
/// with what to run and a status the unit leaves stopped; any other after a
/// rest, so that systemd restarts it a few times a minute at most.
class ServiceStart {
public:
    /// How long a start waits for a service that holds the lock without
    /// answering: one that is starting answers, one that is ending lets go.
    static constexpr std::chrono::seconds handOverLimit{30};
    /// How long a copy outside systemd is asked for its status, and then given
    /// to end after SIGTERM, before it counts as not answering.
    static constexpr std::chrono::seconds statusLimit{2};
    static constexpr std::chrono::seconds takeOverLimit{10};

    /// Blocks the termination signals: from here on one ends a rest at once,
    /// and the running service takes them. Runs before any thread starts.
    ServiceStart();

    /// Starts the service, which then runs until it is ended; a start with
    /// arguments ends at once.
    [[noreturn]] void run(bool withArguments);

    /// Why a start ends for good, with what to run, and the file where that
    /// lies, when it lies at one.
    struct LastingCause {
        std::string text;
        std::optional<DaemonStart::FailedFile> at{};
    };
    /// Why `error` ends a start for good; nothing for a failure that may
    /// pass. `socket` is where the service listens.
    static std::optional<LastingCause> lastingCause(const std::exception& error, const std::string& socket);

private:
    /// Waits `time`; a termination signal meanwhile ends the process.
    void rest(std::chrono::seconds time) const;
    /// Waits while a link on the way to the user's folders leads nowhere yet
    /// (a disk mounted after log-in), saying so once.
    void waitForFolders() const;

    /// This copy holds the lock, after ending a copy outside systemd when
    /// this one is the unit's; a start that finds another copy running ends.
    std::unique_ptr<InstanceLock> takeLock();
    std::unique_ptr<InstanceLock> acquireLock() const;
    /// Ends the copy that runs outside systemd, so that this one, the
    /// unit's, runs in its place and takes up its runs. Whether it did.
    bool endUnsupervisedCopy() const;
    /// Whether the service process `pid` runs outside systemd: as its status
    /// says, or, when it does not answer (stopped, hung), as its program and
    /// control groups show.
    bool runsOutsideSystemd(pid_t pid) const;

    [[noreturn]] void serve(std::unique_ptr<InstanceLock> lock, std::optional<std::string> logProblem);

    /// Leaves `line` in the log and where whoever started the service sees
    /// it, and ends the process with `status`.
    [[noreturn]] void endStart(const std::string& line, int status) const;
    /// `endStart` for a start that failed: the line is also recorded for the
    /// status to find.
    [[noreturn]] void fail(const std::string& cause, int status,
                           const std::optional<DaemonStart::FailedFile>& at = std::nullopt) const;
    [[noreturn]] void failedToStart(const std::exception& error) const;
    [[noreturn]] void lockFailed(const std::system_error& error) const;

    sigset_t termination_;
    OrviaPaths::UserDirs dirs_;
    bool underUnit_;
    /// Where the service listens, once known.
    std::string socket_;
};

} // namespace orvia

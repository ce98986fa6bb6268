#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// What a child program left behind: its termination status (the exit code,
/// or the signal number for a child ended by a signal) and both output
/// streams, decoded as UTF-8 with invalid sequences replaced.
struct ShellResult {
    int32_t status = 0;
    std::string stdout;
    std::string stderr;

    bool ok() const { return status == 0; }
    /// `stdout` without leading and trailing white space and newlines.
    std::string trimmed() const;

    bool operator==(const ShellResult&) const = default;
};

/// A child program that ended with a non-zero status. `what()` is the
/// command, " exited ", the status, ": " and the trimmed standard error.
class ShellError : public std::runtime_error {
public:
    ShellError(std::string command, ShellResult result);

    const std::string& command() const noexcept { return command_; }
    const ShellResult& result() const noexcept { return result_; }
    std::string description() const { return what(); }

private:
    std::string command_;
    ShellResult result_;
};

/// Runs child programs by absolute path with an argument list, never through
/// a command interpreter, and waits for them with a time limit.
namespace Shell {

using Environment = std::map<std::string, std::string>;

/// Starts `executable` with `arguments`, standard input from /dev/null, and
/// collects both output streams while it runs. `environment` nil inherits
/// this process's environment unchanged; otherwise its pairs are merged over
/// it. `cwd` nil inherits the working directory. A child still running after
/// `timeout` seconds gets SIGTERM, and SIGKILL 2 seconds later if it is still
/// there; once the child has ended and the limit has passed, output pipes
/// that a grandchild still holds open are abandoned. The child starts with
/// an empty signal mask and default dispositions, whatever the caller blocks
/// or ignores, and with no descriptor of this process beyond the three
/// standard ones.
///
/// Throws std::system_error (whose what() names the executable) only when
/// the child cannot be started; a non-zero status is no error here.
ShellResult run(const std::string& executable, const std::vector<std::string>& arguments,
                const std::optional<Environment>& environment, const std::optional<std::string>& cwd,
                TimeInterval timeout);

/// `run`, then throws ShellError when the status is not 0. The command text
/// is the executable and the arguments joined with single blanks.
ShellResult check(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::optional<Environment>& environment, const std::optional<std::string>& cwd,
                  TimeInterval timeout);

} // namespace Shell

} // namespace orvia

#pragma once

#include <filesystem>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvia {

/// A unit file that could not be written as asked; `what()` says why.
class SystemdUnitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The systemd service unit under which the service or the helper runs: kept
/// alive for good (restarted `restartSec` seconds after every exit but the
/// statuses it is told to leave alone, never given up on), its output
/// appended to a log file or sent to the manager's journal.
struct SystemdUnit {
    std::string description;
    /// The program's absolute path and its arguments.
    std::vector<std::string> execStart;
    /// A command systemd runs before each start of `execStart`, automatic or
    /// asked for; none when empty. Written by the same rules as `execStart`.
    std::vector<std::string> execStartPre{};
    /// A command systemd runs after every end of `execStart`'s process (and
    /// after a start that never got to run it), before it restarts the
    /// service; none when empty. Written by the same rules as `execStart`.
    std::vector<std::string> execStopPost{};
    /// Standard output and standard error are both appended to this file;
    /// empty: both go to the manager's journal.
    std::filesystem::path log;
    /// The target that starts it: "default.target" for a user's service,
    /// "multi-user.target" for a system one.
    std::string wantedBy;
    std::string restart = "always";
    int restartSec = 10;
    /// Exit statuses after which it is not restarted, whatever `restart` says.
    std::vector<int> restartPreventExitStatus{};
    /// 0: systemd never stops restarting it, however often it exits.
    int startLimitIntervalSec = 0;

    bool operator==(const SystemdUnit&) const = default;

    /// The unit file's text. Each argument of `ExecStart=` is written as one
    /// word by systemd's command-line rules (quoted and escaped when needed,
    /// "$" doubled in the arguments, which systemd expands, but not in the
    /// program's path, which it does not); "%" is doubled everywhere, since
    /// systemd expands specifiers in every value. Throws `SystemdUnitError`
    /// for a program path systemd refuses to start (a quote, a backslash or a
    /// control character in it) and for a value holding a line break.
    std::string render() const;

    /// The program's path in the ExecStart= line of `text`, a unit file, read
    /// back by the rules `render` writes it with; nothing when there is no
    /// such line.
    static std::optional<std::string> program(std::string_view text);
};

} // namespace orvia

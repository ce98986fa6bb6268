#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OrviaCore/RunKey.hpp"
#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// Opens a command in the user's terminal: the menu's run rows use it to
/// resume a paused agent session ("Open in Terminal").
namespace TerminalLauncher {

/// The programs the launcher relies on; tests put stand-ins in their place.
struct Programs {
    /// Started as `terminal -e <script>`.
    std::filesystem::path terminal = "/usr/bin/x-terminal-emulator";
    /// Scripts run in a login zsh when this is executable, else a login bash.
    std::filesystem::path zsh = "/bin/zsh";
};

/// `name` with every character outside A-Z, a-z, 0-9, ".", "_" and "-"
/// replaced by "_", then ".command".
std::string scriptName(const std::string& name);

/// "#!/bin/zsh -l" (or "#!/bin/bash -l" without zsh), `command`, then
/// "exec $SHELL -l" so the window stays open after the command ends; one per
/// line. `command` goes in as it stands: its maker has quoted it.
std::string scriptText(const std::string& command, bool zsh);

/// Writes the script for `command` as `scriptName(name)` in `folder`
/// (created owner-only when missing, and judged as the service's folders
/// are: `OrviaPaths::privateFolder`), replacing an earlier one, a link in
/// its place included (never written through), with mode 0700 from its
/// first byte; then starts the terminal on it, detached, and returns without
/// waiting for it. The terminal gets the script's path as one argument.
/// Throws `OrviaPaths::UntrustedFolderError` for a folder that is refused,
/// before anything is written, std::system_error for a file that cannot be
/// written or a terminal that cannot be started; a script already written
/// stays in place.
void open(const std::string& command, const std::string& name,
          const std::filesystem::path& folder = OrviaPaths::resumeScripts(), const Programs& programs = {});

/// A run whose agent gives no resume command for it: no provider serves the
/// agent, or its session id is not of the agent's form; or one no script can
/// hold, `why` says.
class NoResumeCommandError : public std::runtime_error {
public:
    explicit NoResumeCommandError(const RunKey& run, std::string_view why = "its agent gives none for that session id");
};

/// Opens the resume command of `run`'s agent for its session, in `cwd` when
/// one is given, as `open` does, named after the run. Throws
/// `NoResumeCommandError` before anything is written when there is none,
/// so an id that could read as an option never reaches a command line, and
/// when `cwd` holds a NUL character, which no shell takes in a script.
void resume(const RunKey& run, const std::optional<std::string>& cwd,
            const std::filesystem::path& folder = OrviaPaths::resumeScripts(), const Programs& programs = {});

} // namespace TerminalLauncher

} // namespace orvia
